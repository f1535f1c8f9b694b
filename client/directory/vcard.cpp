#include "client/directory/vcard.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zelpho::directory {
namespace {

constexpr qsizetype kReadPiece = 64 * 1024;
// A number longer than this is no telephone number.
constexpr qsizetype kMaxNumber = 100;
// A property's name and group end within this many bytes.
constexpr qsizetype kMaxName = 256;

bool equalsAscii(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits at `sep` outside double quotes; backslash-escaped separators stay
// when `escapes` is set.
std::vector<QByteArrayView> splitOutside(QByteArrayView text, char sep, bool escapes)
{
    std::vector<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escapes && c == '\\') {
            ++i;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (c == sep && !quoted) {
            parts.push_back(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.sliced(start));
    return parts;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '=' && i + 1 == text.size()) {
            // a soft line break left at the very end
        } else {
            out += c;
        }
    }
    return out;
}

// The text escapes of 3.0 and 4.0 (and what 2.1 exporters write anyway):
// \\ \, \; \: and \n or \N for a line break, which a name shows as a blank.
QString unescapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            out += (n == u'n' || n == u'N') ? QChar(u' ') : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Control characters (a tab, a line break from \n) become blanks, and runs of
// blanks one: a name is shown on one line.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const bool blank = c.isSpace() || c.category() == QChar::Other_Control;
        if (blank) {
            if (!out.isEmpty() && !out.endsWith(u' '))
                out += u' ';
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

struct Property
{
    QByteArray name; // upper case, without group
    QByteArray charset;
    bool quotedPrintable = false;
    bool binary = false;
    bool uri = false;
    std::vector<QByteArray> types; // lower case
    QByteArrayView value;
};

bool parseProperty(QByteArrayView line, Property& p)
{
    // The name and parameters end at the first colon outside quotes.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return false;
    const std::vector<QByteArrayView> head = splitOutside(line.first(colon), ';', false);
    QByteArrayView name = head.front().trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.sliced(dot + 1); // "item1.TEL"
    p.name = name.toByteArray().toUpper();
    p.value = line.sliced(colon + 1);
    for (size_t i = 1; i < head.size(); ++i) {
        const QByteArrayView param = head[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        const QByteArrayView key = eq < 0 ? QByteArrayView() : param.first(eq).trimmed();
        QByteArrayView value = eq < 0 ? param : param.sliced(eq + 1).trimmed();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.sliced(1, value.size() - 2);
        if (eq < 0 || equalsAscii(key, "TYPE")) {
            // 2.1 names types bare ("TEL;WORK;VOICE"), others as TYPE=a,b.
            if (eq < 0 && equalsAscii(value, "QUOTED-PRINTABLE")) {
                p.quotedPrintable = true;
                continue;
            }
            if (eq < 0 && (equalsAscii(value, "BASE64") || equalsAscii(value, "B"))) {
                p.binary = true;
                continue;
            }
            for (QByteArrayView t : splitOutside(value, ',', false))
                p.types.push_back(t.trimmed().toByteArray().toLower());
        } else if (equalsAscii(key, "ENCODING")) {
            if (equalsAscii(value, "QUOTED-PRINTABLE"))
                p.quotedPrintable = true;
            else if (equalsAscii(value, "B") || equalsAscii(value, "BASE64"))
                p.binary = true;
        } else if (equalsAscii(key, "CHARSET")) {
            p.charset = value.toByteArray();
        } else if (equalsAscii(key, "VALUE")) {
            p.uri = equalsAscii(value, "uri");
        }
    }
    return true;
}

QString decodeValue(const Property& p)
{
    const QByteArray raw =
        p.quotedPrintable ? decodeQuotedPrintable(p.value) : p.value.toByteArray();
    if (!p.charset.isEmpty() && !equalsAscii(p.charset, "UTF-8")) {
        QStringDecoder decoder(p.charset.constData());
        if (decoder.isValid())
            return decoder.decode(raw);
    }
    return QString::fromUtf8(raw);
}

Kind kindOf(const std::vector<QByteArray>& types)
{
    auto has = [&](const char* t) {
        return std::find(types.begin(), types.end(), t) != types.end();
    };
    if (has("cell") || has("mobile") || has("iphone"))
        return Kind::Mobile;
    if (has("fax") || has("pager"))
        return Kind::Other;
    if (has("work"))
        return Kind::Work;
    if (has("home"))
        return Kind::Home;
    return Kind::Other;
}

QString telNumber(const Property& p)
{
    QString value = decodeValue(p).trimmed();
    if (p.uri || value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive)) {
        if (value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
            value = value.mid(4);
        // Parameters of the URI (";ext=", ";phone-context=") are no digits to
        // dial. An extension is shown after the number, as people write it;
        // a dial sends the number before it and says it left it out.
        const qsizetype semicolon = value.indexOf(u';');
        QString extension;
        if (semicolon >= 0) {
            for (const QString& parameter : value.mid(semicolon + 1).split(u';'))
                if (parameter.startsWith(QStringLiteral("ext="), Qt::CaseInsensitive))
                    extension = QUrl::fromPercentEncoding(parameter.mid(4).toUtf8()).trimmed();
            value = value.left(semicolon);
        }
        value = QUrl::fromPercentEncoding(value.toUtf8());
        if (!extension.isEmpty())
            value = value.trimmed() + QStringLiteral(" ext. ") + extension;
    } else {
        value = unescapeText(value);
    }
    return value.trimmed();
}

} // namespace

struct VCardParser::State
{
    explicit State(VCardLimits l) : limits(l) {}

    VCardLimits limits;
    VCardResult result;

    // The property being put together from its folded lines.
    QByteArray pending;
    bool havePending = false;
    bool skipping = false;   // too long, or not wanted: its lines are dropped
    bool skipWanted = false; // the skipped property was one this reader uses
    bool decided = false;    // the property's name has been seen
    bool firstLine = true;
    // What a soft line break needs, kept also while a property is skipped:
    // whether the parameters name quoted-printable, and whether the text so
    // far ends with "=".
    QByteArray head; // the bytes before the first colon, while it is looked for
    bool headDone = false;
    bool quotedPrintable = false;
    bool endsWithEquals = false;
    // A line after a soft line break that may turn out to be a card's END or
    // BEGIN: held until that is known.
    QByteArray held;
    bool holding = false;

    // The card being read.
    bool inCard = false;
    qsizetype cardStartLine = 0;
    QString fn;
    QString n;
    QString org;
    struct Tel
    {
        QString number;
        Kind kind;
    };
    std::vector<Tel> tels;

    qsizetype line = 0;
    qsizetype withoutEnd = 0;
    qsizetype oversized = 0;
    qsizetype outside = 0;
    qsizetype unreadable = 0;
    bool full = false;

    static bool wanted(QByteArrayView name)
    {
        for (const char* n : {"BEGIN", "END", "FN", "N", "ORG", "TEL", "VERSION"})
            if (equalsAscii(name, n))
                return true;
        return false;
    }

    // The property's name, from the start of its first line.
    static QByteArrayView nameOf(QByteArrayView line)
    {
        qsizetype end = 0;
        while (end < line.size() && line[end] != ';' && line[end] != ':')
            ++end;
        QByteArrayView name = line.first(end).trimmed();
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
            name = name.sliced(dot + 1);
        return name;
    }

    void start(QByteArrayView line)
    {
        havePending = true;
        pending.clear();
        skipping = false;
        skipWanted = false;
        decided = false;
        head.clear();
        headDone = false;
        quotedPrintable = false;
        endsWithEquals = false;
        append(line);
    }

    // The parameters end at the first colon; one that is not found within
    // kMaxHead bytes names no encoding.
    static constexpr qsizetype kMaxHead = 1024;
    void scanHead(QByteArrayView piece)
    {
        if (headDone)
            return;
        const qsizetype colon = piece.indexOf(':');
        const qsizetype room = kMaxHead - head.size();
        head.append(piece.first(std::min(colon < 0 ? piece.size() : colon, room)));
        if (colon >= 0 && colon <= room)
            quotedPrintable = head.toUpper().contains("QUOTED-PRINTABLE");
        if (colon >= 0 || head.size() >= kMaxHead) {
            headDone = true;
            head = QByteArray();
        }
    }

    void append(QByteArrayView piece)
    {
        scanHead(piece);
        if (!piece.isEmpty())
            endsWithEquals = piece.back() == '=';
        if (skipping)
            return;
        if (!decided) {
            // The name ends (at a ';' or ':') within the first kMaxName
            // bytes, or this is no property: decided on those bytes alone,
            // however the line comes in.
            const qsizetype total = pending.size() + piece.size();
            const QByteArray head =
                pending +
                piece.first(std::min(piece.size(), kMaxName - pending.size())).toByteArray();
            if (head.contains(':') || head.contains(';') || total >= kMaxName)
                decide(head);
            if (skipping)
                return;
        }
        if (pending.size() + piece.size() > limits.maxProperty) {
            // Too long to be held: a property this reader uses, counted.
            skipWanted = true;
            skipping = true;
            pending = QByteArray(); // let the memory go
            return;
        }
        pending.append(piece);
    }

    // Once the name is known: properties this reader does not use are
    // stepped over from here on.
    void decide(QByteArrayView head)
    {
        decided = true;
        const bool hasEnd = head.contains(':') || head.contains(';');
        if (!hasEnd || !wanted(nameOf(head))) {
            skipping = true;
            pending = QByteArray();
        }
    }

    // A quoted-printable value that ends in "=" goes on in the next line,
    // also while it is skipped (a 2.1 NOTE's next line is no property).
    bool softBreakPending() const { return quotedPrintable && endsWithEquals; }

    // The "=" was a soft line break: what follows belongs to the value.
    void continueAfterSoftBreak(QByteArrayView text)
    {
        if (!skipping)
            pending.chop(1);
        endsWithEquals = false;
        append(text);
    }

    // True while `text` (the start of a line, or all of it when `complete`)
    // may still be a card's END or BEGIN, blanks after it allowed.
    static bool mayBeCardLine(QByteArrayView text, bool complete)
    {
        for (QByteArrayView word : {QByteArrayView("END:VCARD"), QByteArrayView("BEGIN:VCARD")}) {
            const qsizetype n = std::min(text.size(), word.size());
            if (!equalsAscii(text.first(n), word.first(n)) || (complete && n < word.size()))
                continue;
            const QByteArrayView rest = text.sliced(n);
            if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t'; }))
                return true;
        }
        return false;
    }

    // More of a held line; as soon as it cannot be a card's END or BEGIN, it
    // goes on the value.
    void hold(QByteArrayView piece)
    {
        held.append(piece);
        if (!mayBeCardLine(held, false) || held.size() > limits.maxProperty) {
            holding = false;
            continueAfterSoftBreak(held);
            held = QByteArray();
        }
    }

    // The held line is complete: a card's END or BEGIN ends the value (the
    // "=" before it was the value's last character, an exporter's slip);
    // anything else goes on it.
    void releaseHeld()
    {
        holding = false;
        const QByteArray text = std::exchange(held, QByteArray());
        if (mayBeCardLine(text, true)) {
            flushProperty();
            start(text);
        } else {
            continueAfterSoftBreak(text);
        }
    }

    void feed(QByteArrayView text, bool continued)
    {
        if (continued) {
            if (holding)
                hold(text);
            else if (havePending)
                append(text);
            return;
        }
        if (holding)
            releaseHeld();
        ++line;
        if (firstLine) {
            firstLine = false;
            if (text.startsWith("\xEF\xBB\xBF"))
                text = text.sliced(3);
        }
        if (havePending && softBreakPending()) {
            holding = true;
            hold(text);
            return;
        }
        if (havePending && !text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
            append(text.sliced(1));
            return;
        }
        flushProperty();
        if (text.isEmpty())
            return;
        start(text);
    }

    void flushProperty()
    {
        if (!havePending)
            return;
        havePending = false;
        if (!decided && pending.trimmed().isEmpty())
            return; // a line of blanks
        if (!decided)
            decide(pending);
        if (skipping) {
            if (skipWanted) {
                if (inCard)
                    ++oversized;
                else
                    ++outside;
            } else if (!inCard) {
                ++outside;
            }
            return;
        }
        Property p;
        if (!parseProperty(pending, p)) {
            if (!inCard)
                ++outside;
            return;
        }
        handle(p);
        pending = QByteArray();
    }

    void handle(const Property& p)
    {
        if (p.name == "BEGIN") {
            if (!equalsAscii(p.value.trimmed(), "VCARD"))
                return; // an embedded object of another kind
            if (inCard) {
                ++withoutEnd;
                endCard();
            }
            inCard = true;
            cardStartLine = line;
            return;
        }
        if (!inCard) {
            ++outside;
            return;
        }
        if (p.name == "END") {
            if (equalsAscii(p.value.trimmed(), "VCARD"))
                endCard();
            return;
        }
        if (p.binary)
            return;
        if (p.name == "FN")
            fn = oneLine(unescapeText(decodeValue(p)));
        else if (p.name == "N")
            n = nameFromParts(decodeValue(p));
        else if (p.name == "ORG")
            org = oneLine(unescapeText(decodeValue(p).section(u';', 0, 0)));
        else if (p.name == "TEL") {
            const QString number = telNumber(p);
            if (number.size() > kMaxNumber)
                ++unreadable;
            else if (!number.isEmpty() && tels.size() < 256)
                tels.push_back({number, kindOf(p.types)});
        }
    }

    // N: family; given; additional; prefixes; suffixes.
    static QString nameFromParts(const QString& value)
    {
        QStringList parts;
        QString current;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == u'\\' && i + 1 < value.size()) {
                current += c;
                current += value.at(++i);
            } else if (c == u';') {
                parts << current;
                current.clear();
            } else {
                current += c;
            }
        }
        parts << current;
        auto part = [&](qsizetype i) {
            return i < parts.size() ? oneLine(unescapeText(parts[i])) : QString();
        };
        QStringList words;
        for (const QString& w : {part(3), part(1), part(2), part(0), part(4)})
            if (!w.isEmpty())
                words << w;
        return words.join(u' ');
    }

    void endCard()
    {
        ++result.cards;
        inCard = false;
        QString name = fn;
        if (name.isEmpty())
            name = n;
        if (name.isEmpty())
            name = org;
        for (const Tel& tel : tels) {
            if (qsizetype(result.entries.size()) >= limits.maxEntries) {
                full = true;
                break;
            }
            result.entries.push_back(Entry{name, tel.number, tel.kind, Origin::VCard});
        }
        fn.clear();
        n.clear();
        org.clear();
        tels.clear();
    }

    VCardResult finish()
    {
        if (holding)
            releaseHeld();
        flushProperty();
        if (inCard) {
            ++withoutEnd;
            endCard();
        }
        QStringList said;
        auto count = [](qsizetype n, const char* one, const char* many) {
            return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(n);
        };
        if (withoutEnd)
            said << count(withoutEnd, "1 card without END (read as far as it goes)",
                          "%1 cards without END (read as far as they go)");
        if (oversized)
            said << count(oversized, "1 overlong name or number skipped",
                          "%1 overlong names or numbers skipped");
        if (unreadable)
            said << count(unreadable, "1 number too long to dial skipped",
                          "%1 numbers too long to dial skipped");
        if (outside)
            said << count(outside, "1 line outside any card skipped",
                          "%1 lines outside any card skipped");
        if (full)
            said
                << QStringLiteral("more than %1 numbers, the rest left out").arg(limits.maxEntries);
        result.problems = said.join(QStringLiteral("; "));
        return std::move(result);
    }
};

VCardParser::VCardParser(VCardLimits limits) : d(new State(limits)) {}

VCardParser::~VCardParser()
{
    delete d;
}

void VCardParser::feed(QByteArrayView line, bool continued)
{
    d->feed(line, continued);
}

VCardResult VCardParser::finish()
{
    return d->finish();
}

VCardResult parseVCard(QByteArrayView bytes, VCardLimits limits)
{
    VCardParser parser(limits);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        parser.feed(line);
        start = end + 1;
    }
    return parser.finish();
}

VCardResult readVCardFile(const QString& path, VCardLimits limits, const std::atomic<bool>* stop)
{
    auto problem = [](const QString& text) {
        VCardResult r;
        r.problems = text;
        return r;
    };
    const QString notRegular = QStringLiteral("not a regular file, not read");
    // A FIFO would never end and a link to a device would never stop giving
    // bytes: only regular files are read. Devices are not even opened;
    // O_NONBLOCK keeps a FIFO put in place after that look from waiting for
    // a writer, and what was opened is looked at again.
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return problem(notRegular);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return problem(QStringLiteral("cannot be read (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return problem(notRegular);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return problem(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    }
    VCardParser parser(limits);
    QByteArray buffer(kReadPiece + 1, Qt::Uninitialized);
    bool continued = false;
    // A CR that ended a piece of a line: the line's end when "\n" follows.
    bool heldCr = false;
    qint64 total = 0;
    bool cut = false;
    while (true) {
        if (total >= limits.maxFileBytes) {
            cut = !file.atEnd();
            break;
        }
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const qint64 got = file.readLine(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        total += got;
        QByteArrayView piece(buffer.constData(), got);
        const bool complete = piece.endsWith('\n');
        if (complete)
            piece.chop(1);
        // The CR held back was the line's own when its "\n" follows at once.
        if (std::exchange(heldCr, false) && !(complete && piece.isEmpty()))
            parser.feed("\r", true);
        if (piece.endsWith('\r') && (complete || piece.size() > 1)) {
            piece.chop(1);
            heldCr = !complete;
        }
        parser.feed(piece, continued);
        continued = !complete;
    }
    // A CR held at the end of the file ended its last line.
    VCardResult r = parser.finish();
    if (cut) {
        const QString rest = QStringLiteral("the file is larger than %1 MiB, the rest left out")
                                 .arg(limits.maxFileBytes / (1024 * 1024));
        r.problems = r.problems.isEmpty() ? rest : r.problems + QStringLiteral("; ") + rest;
    }
    return r;
}

} // namespace zelpho::directory
