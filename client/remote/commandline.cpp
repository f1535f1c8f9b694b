#include "client/remote/commandline.h"

#include "client/remote/links.h"

namespace zelpho::remote {
namespace {

Invocation usageError(const QString& why)
{
    Invocation inv;
    inv.mode = Invocation::Mode::UsageError;
    inv.error = why;
    return inv;
}

bool hidesOrMoves(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

RequestOutcome requestOutcome(const ForwardResult& result, bool noStart, bool toTerminal)
{
    switch (result.kind) {
    case ForwardResult::Kind::Replied:
        if (result.reply.status == Status::Sent)
            return {0, {}};
        if (isRepeatedPress(result.reply))
            return {static_cast<int>(result.reply.status),
                    toTerminal ? QStringLiteral("nothing was sent: the same request came just "
                                                "before and this one counts as that key press "
                                                "repeated; ask again after a pause")
                               : QString()};
        return {static_cast<int>(result.reply.status),
                (result.reply.status == Status::Refused ? QStringLiteral("refused: ")
                                                        : QStringLiteral("nothing was sent: ")) +
                    result.reply.message};
    case ForwardResult::Kind::NoClient:
        return {kNoClientRunning, QStringLiteral("no client runs")};
    case ForwardResult::Kind::Failed:
        // Something in the socket's place: no client can be reached, which
        // is what --no-start's callers take as their cue for their own way
        // (the service bundles' clipboard command still reaches a client).
        return {result.blocked && noStart ? kNoClientRunning : 1,
                QStringLiteral("nothing was sent: %1").arg(result.error)};
    case ForwardResult::Kind::Unknown:
        return {kOutcomeUnknown,
                QStringLiteral("not known whether a line was sent: %1").arg(result.error)};
    }
    return {1, {}};
}

QString printable(const QString& text, qsizetype limit)
{
    QString out;
    for (QChar c : text) {
        if (!hidesOrMoves(c.unicode()))
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return limit >= 0 && out.size() > limit ? out.left(limit) + QStringLiteral("…") : out;
}

Invocation parseCommandLine(const QStringList& arguments)
{
    Invocation inv;
    bool haveRequest = false;
    auto setRequest = [&](Request::Kind kind, const QString& text = {}) {
        if (haveRequest)
            return false;
        haveRequest = true;
        inv.mode = Invocation::Mode::Request;
        inv.request = Request{kind, text};
        return true;
    };
    const QString twoRequests = QStringLiteral("one request at a time");

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--help" || arg == u"-h") {
            Invocation help;
            help.mode = Invocation::Mode::Help;
            return help;
        }
        if (arg == u"--version") {
            Invocation version;
            version.mode = Invocation::Mode::Version;
            return version;
        }
        if (arg == u"--forget-shortcuts") {
            if (arguments.size() != 1)
                return usageError(QStringLiteral("--forget-shortcuts goes alone"));
            Invocation forget;
            forget.mode = Invocation::Mode::ForgetShortcuts;
            return forget;
        }
        if (arg == u"--search-provider") {
            if (arguments.size() != 1)
                return usageError(QStringLiteral("--search-provider goes alone"));
            Invocation provider;
            provider.mode = Invocation::Mode::SearchProvider;
            return provider;
        }
        bool ok = true;
        if (arg == u"--find" || arg.startsWith(QStringLiteral("--find="))) {
            // Answered by this process alone: no request, no client.
            if (arg == u"--find" && i + 1 >= arguments.size())
                return usageError(QStringLiteral("--find needs the text to find"));
            const QString text = arg == u"--find" ? arguments[++i] : arg.mid(7);
            if (text.trimmed().isEmpty())
                return usageError(QStringLiteral("--find needs the text to find"));
            if (inv.mode == Invocation::Mode::Find || haveRequest)
                return usageError(twoRequests);
            inv.mode = Invocation::Mode::Find;
            inv.findText = text;
            continue;
        }
        if (inv.mode == Invocation::Mode::Find)
            return usageError(QStringLiteral("--find takes no other argument"));
        if (arg == u"--dial") {
            if (i + 1 >= arguments.size())
                return usageError(QStringLiteral("--dial needs the text to dial"));
            ok = setRequest(Request::Kind::Dial, arguments[++i]);
        } else if (arg.startsWith(QStringLiteral("--dial="))) {
            ok = setRequest(Request::Kind::Dial, arg.mid(7));
        } else if (arg == u"--dial-clipboard") {
            ok = setRequest(Request::Kind::DialClipboard);
        } else if (arg == u"--dial-selection") {
            ok = setRequest(Request::Kind::DialSelection);
        } else if (arg == u"--answer") {
            ok = setRequest(Request::Kind::Answer);
        } else if (arg == u"--hangup") {
            ok = setRequest(Request::Kind::HangUp);
        } else if (arg == u"--no-start") {
            inv.noStart = true;
        } else if (arg == u"--hidden") {
            inv.hidden = true;
        } else if (isLink(arg)) {
            const LinkNumber link = parseLink(arg);
            if (!link.ok)
                return usageError(
                    QStringLiteral("refused link \"%1\": %2").arg(printable(arg), link.error));
            ok = setRequest(Request::Kind::Dial, link.number);
        } else {
            return usageError(QStringLiteral("unknown argument \"%1\"").arg(printable(arg)));
        }
        if (!ok)
            return usageError(twoRequests);
    }
    if (inv.mode == Invocation::Mode::Request && inv.request.kind == Request::Kind::Dial &&
        inv.request.text.toUtf8().size() > kMaxDialText)
        return usageError(
            QStringLiteral("the text to dial is longer than %1 bytes").arg(kMaxDialText));
    if (inv.noStart && !haveRequest)
        return usageError(QStringLiteral("--no-start needs a request"));
    if (inv.hidden && haveRequest)
        return usageError(QStringLiteral("--hidden starts the client and takes no request"));
    return inv;
}

QString usageText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [REQUEST]\n"
               "Without a request: starts the client, or brings the running one to the front.\n"
               "\n"
               "Requests go to the running client (started first when none runs):\n"
               "  --dial TEXT        puts TEXT in the number field and dials\n"
               "  --dial-selection   dials the selected text (else the clipboard's)\n"
               "  --dial-clipboard   presses the clipboard button\n"
               "  --answer           answers\n"
               "  --hangup           hangs up\n"
               "  tel:N | callto:N | sip:N@host   dials the link's number\n"
               "  --no-start         only when a client runs and can be reached (exit 3\n"
               "                     otherwise)\n"
               "  --hidden           starts the client with its window hidden in the tray (or\n"
               "                     minimised where the desktop shows no tray); does\n"
               "                     nothing to a client that already runs\n"
               "  --forget-shortcuts takes the shortcuts this client wrote into GNOME's\n"
               "                     keyboard settings out again (run before removing it)\n"
               "  --search-provider  answers the desktop's search (GNOME's overview, KRunner)\n"
               "                     on the session bus; D-Bus starts it when first asked\n"
               "  --help, --version\n"
               "\n"
               "Exit status: 0 the command line left for the server; 1 nothing was sent\n"
               "(no connection, nothing to dial, the button not usable now, the same request\n"
               "right behind the one before: a key held down); 2 usage error or refused link;\n"
               "3 --no-start and no client can be reached; 4 the client took the request\n"
               "but gave no answer, so a line may have left.\n"
               "\n"
               "  --find TEXT        prints up to 20 numbers whose name or number matches,\n"
               "                     NAME<TAB>NUMBER<TAB>KIND<TAB>SOURCE, best first; needs no\n"
               "                     client. Exit status 0 with a match, 1 without, 2 usage\n"
               "                     error, 3 a source failed or did not answer within 8 s\n"
               "                     (its line on stderr; the matches that came are printed).\n")
        .arg(program);
}

} // namespace zelpho::remote
