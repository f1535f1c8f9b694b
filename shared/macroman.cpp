#include "shared/macroman.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace zelpho::macroman {
namespace {

// glibc and macOS's libiconv both know the charset under this name.
constexpr const char* kCharset = "MACINTOSH";

class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; an input unit that cannot be converted is
    // skipped (`inputUnit` bytes) and `replacement` written in its place.
    QByteArray run(const QByteArray& input, qsizetype inputUnit, const QByteArray& replacement)
    {
        QByteArray out;
        out.reserve(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.constData());
        size_t inLeft = static_cast<size_t>(input.size());
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: drop one unit and go on.
            const size_t skip = std::min(inLeft, static_cast<size_t>(inputUnit));
            in += skip;
            inLeft -= skip;
            out.append(replacement);
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QString decode(const QByteArray& bytes)
{
    Converter conv("UTF-16LE", kCharset);
    if (!conv.valid())
        return QString::fromLatin1(bytes);
    const QByteArray utf16 = conv.run(bytes, 1, QByteArray("\xfd\xff", 2));
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray encode(const QString& text)
{
    Converter conv(kCharset, "UTF-16LE");
    if (!conv.valid())
        return text.toLatin1();
    // Nothing outside the Basic Multilingual Plane exists in Mac OS Roman: one
    // '?' for each such character, not one for each half of its surrogate pair.
    QString bmp;
    bmp.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bmp.append(u'?');
            ++i;
        } else {
            bmp.append(text[i]);
        }
    }
    const QByteArray utf16(reinterpret_cast<const char*>(bmp.utf16()), bmp.size() * 2);
    return conv.run(utf16, 2, QByteArray("?"));
}

} // namespace zelpho::macroman
