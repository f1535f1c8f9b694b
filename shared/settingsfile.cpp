#include "shared/settingsfile.h"

#include "shared/macroman.h"
#include "shared/savefile.h"
#include "shared/text.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelpho {
namespace {

constexpr QChar CR = u'\r';
constexpr int kFirstLcrLine = 41;

// The settings of lines 1-40 in file order; booleans and passwords are marked
// so reading and writing share one table.
enum class Kind { Text, Password, Flag, ScreenLeft, ScreenTop };

struct LineField
{
    Kind kind;
    const char* name; // the member's name, so tools can name a line
    QString Settings::*text = nullptr;
    bool Settings::*flag = nullptr;
};

#define T(m)                                                                                       \
    LineField                                                                                      \
    {                                                                                              \
        Kind::Text, #m, &Settings::m, nullptr                                                      \
    }
#define P(m)                                                                                       \
    LineField                                                                                      \
    {                                                                                              \
        Kind::Password, #m, &Settings::m, nullptr                                                  \
    }
#define F(m)                                                                                       \
    LineField                                                                                      \
    {                                                                                              \
        Kind::Flag, #m, nullptr, &Settings::m                                                      \
    }
#define S(kind, m)                                                                                 \
    LineField                                                                                      \
    {                                                                                              \
        Kind::kind, #m, &Settings::m, nullptr                                                      \
    }

const LineField kLines[kStoredLines] = {
    T(pub_User),
    P(pub_password),
    T(pub_Port),
    T(pub_Orbel1),
    T(pub_Orbel2),
    T(pub_OrbelLine),
    T(pub_AnonymLogin),
    T(pub_OSXuser),
    T(pub_AKZ),
    T(pub_Ortsvorwahl),
    T(pub_AnlagenNr),
    T(pub_Durchwahl),
    T(pub_AKZgehend1),
    T(pub_AKZgehend2),
    S(ScreenLeft, pub_ScreenLeft),
    S(ScreenTop, pub_ScreenTop),
    T(pub_MinimiertStarten),
    F(pub_L1),
    F(pub_L2),
    F(pub_L3),
    F(pub_L4),
    F(pub_L5),
    F(pub_L6),
    F(pub_L7),
    F(pub_L8),
    F(pub_L9),
    T(pub_Sprache),
    P(pub_passwordConfig),
    F(pub_WahlCMD),
    F(pub_AbhebenCMD),
    F(pub_TrennenCMD),
    F(pub_ZwischenAblageCMD),
    F(pub_WahlCTRL),
    F(pub_AbhebenCTRL),
    F(pub_TrennenCTRL),
    F(pub_ZwischenAblageCTRL),
    T(pub_WahlTaste),
    T(pub_AbhebenTaste),
    T(pub_TrennenTaste),
    T(pub_ZwischenAblageTaste),
};
#undef T
#undef P
#undef F
#undef S

QString filePath(const QString& appDir, const QString& name)
{
    return QDir(appDir).filePath(name);
}

} // namespace

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    // Devices are not even opened (opening some has effects of its own), and
    // O_NONBLOCK keeps a FIFO put in place meanwhile from waiting for a writer.
    if (!isRegularFileWithin(path, maxBytes))
        return false;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes;
    QByteArray content;
    if (ok) {
        // The file may grow while it is read: never read more than one byte
        // beyond the bound, and refuse it then.
        content.resize(qsizetype(info.st_size) + 1);
        qsizetype got = 0;
        for (;;) {
            if (got == content.size()) {
                if (got > maxBytes)
                    break;
                content.resize(qsizetype(qMin<qint64>(qint64(got) * 2, maxBytes + 1)));
            }
            const ssize_t n = ::read(fd, content.data() + got, size_t(content.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        ok = ok && got <= maxBytes;
        content.truncate(got);
    }
    ::close(fd);
    if (ok)
        *bytes = content;
    return ok;
}

bool isRegularFileWithin(const QString& path, qint64 maxBytes)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= maxBytes;
}

QString encodePassword(const QString& password)
{
    // One line, never wrapped, whatever the length.
    return QString::fromLatin1(password.toUtf8().toBase64());
}

QString decodePassword(const QString& line)
{
    // A line that is not valid Base64 gives no password rather than garbage
    // that would be sent to the server. Non-Latin-1 characters become '?',
    // which is no Base64 character either.
    const auto decoded =
        QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const QByteArray& bytes = decoded.decoded;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return macroman::decode(bytes);
    return text;
}

void InitConfigData(Settings& s)
{
    s.pub_User.clear();
    s.pub_password.clear();
    s.pub_Port = QStringLiteral("5104");
    s.pub_Orbel1.clear();
    s.pub_Orbel2.clear();
    s.pub_OrbelLine.clear();
    s.pub_AnonymLogin.clear();
    s.pub_OSXuser = QStringLiteral("Ja");
    s.pub_AKZ = QStringLiteral("0");
    s.pub_Ortsvorwahl.clear();
    s.pub_AnlagenNr.clear();
    s.pub_Durchwahl.clear();
    s.pub_AKZgehend1 = QStringLiteral("0");
    s.pub_AKZgehend2.clear();
    s.pub_MinimiertStarten = QStringLiteral("Nein");
    for (int d = 1; d <= 9; ++d)
        s.inHouseDigit(d) = true;
    s.pub_Sprache = QStringLiteral("Deutsch");
    s.pub_passwordConfig.clear();
    for (bool Settings::*f :
         {&Settings::pub_WahlCMD, &Settings::pub_AbhebenCMD, &Settings::pub_TrennenCMD,
          &Settings::pub_ZwischenAblageCMD, &Settings::pub_WahlCTRL, &Settings::pub_AbhebenCTRL,
          &Settings::pub_TrennenCTRL, &Settings::pub_ZwischenAblageCTRL})
        s.*f = true;
    s.pub_WahlTaste = QStringLiteral("W");
    s.pub_AbhebenTaste = QStringLiteral("A");
    s.pub_TrennenTaste = QStringLiteral("T");
    s.pub_ZwischenAblageTaste = QStringLiteral("Z");
    s.pub_LCRtabelle.clear();
}

void readConfigBytes(Settings& s, const QByteArray& bytes)
{
    s.pub_LCRtabelle.clear();
    const QStringList lines = splitLines(macroman::decode(bytes));
    int number = 1;
    for (const QString& line : lines) {
        if (number >= kFirstLcrLine) {
            s.pub_LCRtabelle += line;
            s.pub_LCRtabelle += CR;
            continue;
        }
        const LineField& field = kLines[number - 1];
        switch (field.kind) {
        case Kind::Password:
            s.*field.text = decodePassword(line);
            break;
        case Kind::Flag:
            s.*field.flag = isJa(line);
            break;
        default:
            s.*field.text = line;
            break;
        }
        ++number;
    }
}

void readScreenBytes(Settings& s, const QByteArray& bytes)
{
    const QStringList lines = splitLines(macroman::decode(bytes));
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        s.pub_ScreenLeft = lines[i];
        s.pub_ScreenTop = i + 1 < lines.size() ? lines[i + 1] : QString();
    }
}

void readConfigFile(Settings& s, const QString& appDir)
{
    s.pub_LCRtabelle.clear();
    QByteArray bytes;
    if (!readRegularFile(filePath(appDir, kConfigFileName), kMaxConfigFileBytes, &bytes)) {
        s.pub_ConfigReadOK = false;
        InitConfigData(s);
        return;
    }
    readConfigBytes(s, bytes);
    s.pub_ConfigReadOK = true;

    if (!readScreenFile(s, appDir)) {
        s.pub_ScreenLeft = QStringLiteral("50");
        s.pub_ScreenTop = QStringLiteral("70");
    }
}

bool readScreenFile(Settings& s, const QString& appDir)
{
    QByteArray screen;
    if (!readRegularFile(filePath(appDir, kScreenFileName), kMaxScreenFileBytes, &screen))
        return false;
    readScreenBytes(s, screen);
    return true;
}

QByteArray encodeLines(const QStringList& values)
{
    QString text;
    for (const QString& value : values) {
        text += value;
        text += CR;
    }
    return macroman::encode(text);
}

QByteArray configFileBytes(const Settings& s, WindowPosition pos)
{
    QStringList values;
    values.reserve(kStoredLines);
    for (const LineField& field : kLines) {
        switch (field.kind) {
        case Kind::Text:
            // A value of lines 1-40 must stay on its line: a break inside it
            // would shift every following line of the file.
            values.append(oneLine(s.*field.text));
            break;
        case Kind::Password:
            values.append(encodePassword(s.*field.text));
            break;
        case Kind::Flag:
            values.append(BoollnText(s.*field.flag));
            break;
        case Kind::ScreenLeft:
            values.append(QString::number(pos.left));
            break;
        case Kind::ScreenTop:
            values.append(QString::number(pos.top));
            break;
        }
    }
    // The table's rows are separated by CR like the lines above them, so the
    // file reads the same on every system.
    QString table = s.pub_LCRtabelle;
    table.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    table.replace(u'\n', CR);
    return encodeLines(values) + macroman::encode(table);
}

QString storedSettingName(int line)
{
    if (line < 1 || line > kStoredLines)
        return QString();
    return QLatin1String(kLines[line - 1].name);
}

int storedSettingLine(const QString& name)
{
    for (int line = 1; line <= kStoredLines; ++line)
        if (name == QLatin1String(kLines[line - 1].name))
            return line;
    return 0;
}

bool setStoredSetting(Settings& s, WindowPosition& pos, int line, const QString& value)
{
    if (line < 1 || line > kStoredLines)
        return false;
    const LineField& field = kLines[line - 1];
    switch (field.kind) {
    case Kind::Flag:
        if (!isJa(value) && !isNein(value))
            return false;
        s.*field.flag = isJa(value);
        return true;
    case Kind::ScreenLeft:
        pos.left = int(numericValue(value));
        break;
    case Kind::ScreenTop:
        pos.top = int(numericValue(value));
        break;
    case Kind::Text:
    case Kind::Password:
        break;
    }
    s.*field.text = value;
    return true;
}

QByteArray screenFileBytes(WindowPosition pos)
{
    return encodeLines({QString::number(pos.left), QString::number(pos.top)});
}

bool writeConfigFile(const Settings& s, const QString& appDir, WindowPosition pos, QString* error,
                     FileAccess newFile)
{
    return saveFileAtomically(filePath(appDir, kConfigFileName), configFileBytes(s, pos), newFile,
                              error);
}

bool writeScreenFile(const QString& appDir, WindowPosition pos, QString* error)
{
    return saveFileAtomically(filePath(appDir, kScreenFileName), screenFileBytes(pos),
                              FileAccess::Default, error);
}

} // namespace zelpho
