#include "client/remote/request.h"

#include <QStringDecoder>

#include <array>

namespace zelpho::remote {
namespace {

constexpr QByteArrayView kMagic = "zelpho1 ";
constexpr QByteArrayView kUntil = " until=";
constexpr QByteArrayView kName = " name=";

struct Verb
{
    Request::Kind kind;
    const char* word;
};
constexpr std::array<Verb, 6> kVerbs{{
    {Request::Kind::Show, "show"},
    {Request::Kind::Dial, "dial"},
    {Request::Kind::DialClipboard, "clipboard"},
    {Request::Kind::DialSelection, "selection"},
    {Request::Kind::Answer, "answer"},
    {Request::Kind::HangUp, "hangup"},
}};

const char* wordOf(Request::Kind kind)
{
    for (const Verb& v : kVerbs)
        if (v.kind == kind)
            return v.word;
    return "show";
}

// What toPercentEncoding leaves as it is: everything else arrives escaped.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool decodeText(QByteArrayView encoded, QString* text)
{
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            if (i + 2 >= encoded.size() || !isHex(encoded[i + 1]) || !isHex(encoded[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c)) {
            return false;
        }
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toByteArray());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(bytes);
    return !utf8.hasError();
}

QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

} // namespace

QByteArray encodeRequest(const Request& request)
{
    QByteArray line = kMagic.toByteArray() + wordOf(request.kind);
    // An empty text to dial still needs its field: "dial " and nothing; a
    // show carries a text only when it has one.
    if (request.kind == Request::Kind::Dial ||
        (request.kind == Request::Kind::Show && !request.text.isEmpty())) {
        const QByteArray utf8 = request.text.toUtf8();
        if (utf8.size() > kMaxDialText)
            return {};
        line += ' ' + utf8.toPercentEncoding();
        const QByteArray name = request.name.toUtf8();
        if (request.kind == Request::Kind::Dial && !name.isEmpty() && name.size() <= kMaxDialName)
            line += kName.toByteArray() + name.toPercentEncoding();
    }
    if (request.deadline > 0)
        line += kUntil.toByteArray() + QByteArray::number(request.deadline);
    return line + '\n';
}

QByteArray encodeReply(const Reply& reply)
{
    QByteArray line = QByteArray::number(static_cast<int>(reply.status)) + ' ';
    QByteArray message = oneLine(reply.message).toUtf8();
    const qsizetype room = kMaxReplyLine - line.size() - 1;
    if (message.size() > room) {
        message.truncate(room);
        // Never end on half a character.
        while (!message.isEmpty() && (static_cast<unsigned char>(message.back()) & 0xC0) == 0x80)
            message.chop(1);
        if (!message.isEmpty() && static_cast<unsigned char>(message.back()) >= 0xC0)
            message.chop(1);
    }
    return line + message + '\n';
}

LineReader::State LineReader::feed(QByteArrayView bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    const qsizetype lf = bytes.indexOf('\n');
    const QByteArrayView part = lf < 0 ? bytes : bytes.first(lf);
    // The limit counts the LF, so a line of limit - 1 bytes still fits.
    if (m_buffer.size() + part.size() + 1 > m_limit) {
        m_buffer.clear();
        m_buffer.squeeze();
        return m_state = State::Bad;
    }
    m_buffer.append(part);
    if (lf >= 0)
        m_state = State::Done;
    return m_state;
}

bool parseRequest(QByteArrayView line, Request* request, QString* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (!line.startsWith(kMagic))
        return fail("not a Zelpho request");
    QByteArrayView rest = line.sliced(kMagic.size());
    // The deadline at the end; the text before it holds no blank.
    qint64 deadline = 0;
    if (const qsizetype until = rest.lastIndexOf(kUntil); until >= 0) {
        const QByteArrayView digits = rest.sliced(until + kUntil.size());
        bool ok = !digits.isEmpty() && digits.size() <= 18 && digits[0] != '0';
        for (char c : digits)
            ok = ok && c >= '0' && c <= '9';
        if (!ok)
            return fail("the deadline is not well-formed");
        deadline = digits.toByteArray().toLongLong();
        rest = rest.first(until);
    }
    const qsizetype blank = rest.indexOf(' ');
    const QByteArrayView word = blank < 0 ? rest : rest.first(blank);
    for (const Verb& v : kVerbs) {
        if (word != QByteArrayView(v.word))
            continue;
        Request parsed;
        parsed.kind = v.kind;
        parsed.deadline = deadline;
        if (v.kind == Request::Kind::Dial) {
            if (blank < 0)
                return fail("dial without its text");
            // The text holds no blank, so a blank after it starts the name.
            QByteArrayView text = rest.sliced(blank + 1);
            if (const qsizetype name = text.indexOf(kName); name >= 0) {
                if (!decodeText(text.sliced(name + kName.size()), &parsed.name) ||
                    parsed.name.isEmpty() || parsed.name.toUtf8().size() > kMaxDialName)
                    return fail("the name is not well-formed");
                text = text.first(name);
            }
            if (!decodeText(text, &parsed.text))
                return fail("the text to dial is not well-formed");
        } else if (v.kind == Request::Kind::Show && blank >= 0) {
            // The text for the number field, which the window shows undialled.
            if (!decodeText(rest.sliced(blank + 1), &parsed.text) || parsed.text.isEmpty())
                return fail("the text to show is not well-formed");
        } else if (blank >= 0) {
            return fail("a request that takes no text carries one");
        }
        *request = parsed;
        return true;
    }
    return fail("unknown request");
}

bool parseReply(QByteArrayView line, Reply* reply)
{
    if (line.size() < 2 || line[1] != ' ' || line[0] < '0' || line[0] > '2')
        return false;
    reply->status = static_cast<Status>(line[0] - '0');
    reply->message = QString::fromUtf8(line.sliced(2));
    return true;
}

Reply repeatedPressReply()
{
    return {Status::NotSent, QStringLiteral("the same key press again (a key held down)")};
}

bool isRepeatedPress(const Reply& reply)
{
    return reply == repeatedPressReply();
}

} // namespace zelpho::remote
