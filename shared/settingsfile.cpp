#include "shared/settingsfile.h"

#include "shared/macroman.h"
#include "shared/savefile.h"
#include "shared/text.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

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
    QString Settings::* text = nullptr;
    bool Settings::* flag = nullptr;
};

constexpr LineField T(QString Settings::* m) { return {Kind::Text, m, nullptr}; }
constexpr LineField P(QString Settings::* m) { return {Kind::Password, m, nullptr}; }
constexpr LineField F(bool Settings::* m) { return {Kind::Flag, nullptr, m}; }

const LineField kLines[kStoredLines] = {
    T(&Settings::pub_User),
    P(&Settings::pub_password),
    T(&Settings::pub_Port),
    T(&Settings::pub_Orbel1),
    T(&Settings::pub_Orbel2),
    T(&Settings::pub_OrbelLine),
    T(&Settings::pub_AnonymLogin),
    T(&Settings::pub_OSXuser),
    T(&Settings::pub_AKZ),
    T(&Settings::pub_Ortsvorwahl),
    T(&Settings::pub_AnlagenNr),
    T(&Settings::pub_Durchwahl),
    T(&Settings::pub_AKZgehend1),
    T(&Settings::pub_AKZgehend2),
    {Kind::ScreenLeft, &Settings::pub_ScreenLeft, nullptr},
    {Kind::ScreenTop, &Settings::pub_ScreenTop, nullptr},
    T(&Settings::pub_MinimiertStarten),
    F(&Settings::pub_L1),
    F(&Settings::pub_L2),
    F(&Settings::pub_L3),
    F(&Settings::pub_L4),
    F(&Settings::pub_L5),
    F(&Settings::pub_L6),
    F(&Settings::pub_L7),
    F(&Settings::pub_L8),
    F(&Settings::pub_L9),
    T(&Settings::pub_Sprache),
    P(&Settings::pub_passwordConfig),
    F(&Settings::pub_WahlCMD),
    F(&Settings::pub_AbhebenCMD),
    F(&Settings::pub_TrennenCMD),
    F(&Settings::pub_ZwischenAblageCMD),
    F(&Settings::pub_WahlCTRL),
    F(&Settings::pub_AbhebenCTRL),
    F(&Settings::pub_TrennenCTRL),
    F(&Settings::pub_ZwischenAblageCTRL),
    T(&Settings::pub_WahlTaste),
    T(&Settings::pub_AbhebenTaste),
    T(&Settings::pub_TrennenTaste),
    T(&Settings::pub_ZwischenAblageTaste),
};

QString filePath(const QString& appDir, const QString& name)
{
    return QDir(appDir).filePath(name);
}

bool readWholeFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

} // namespace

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
    const auto decoded = QByteArray::fromBase64Encoding(line.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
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
    for (bool Settings::* f : {&Settings::pub_WahlCMD, &Settings::pub_AbhebenCMD,
                               &Settings::pub_TrennenCMD, &Settings::pub_ZwischenAblageCMD,
                               &Settings::pub_WahlCTRL, &Settings::pub_AbhebenCTRL,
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
    if (!readWholeFile(filePath(appDir, kConfigFileName), &bytes)) {
        s.pub_ConfigReadOK = false;
        InitConfigData(s);
        return;
    }
    readConfigBytes(s, bytes);
    s.pub_ConfigReadOK = true;

    QByteArray screen;
    if (!readWholeFile(filePath(appDir, kScreenFileName), &screen)) {
        s.pub_ScreenLeft = QStringLiteral("50");
        s.pub_ScreenTop = QStringLiteral("70");
        return;
    }
    readScreenBytes(s, screen);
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

QByteArray screenFileBytes(WindowPosition pos)
{
    return encodeLines({QString::number(pos.left), QString::number(pos.top)});
}

bool writeConfigFile(const Settings& s, const QString& appDir, WindowPosition pos,
                     QString* error)
{
    return saveFileAtomically(filePath(appDir, kConfigFileName), configFileBytes(s, pos),
                              FileAccess::OwnerOnly, error);
}

bool writeScreenFile(const QString& appDir, WindowPosition pos, QString* error)
{
    return saveFileAtomically(filePath(appDir, kScreenFileName), screenFileBytes(pos),
                              FileAccess::Default, error);
}

} // namespace zelpho
