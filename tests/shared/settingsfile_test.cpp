#include "files.h"
#include "qtprint.h"
#include "settingsfixtures.h"
#include "shared/macroman.h"
#include "shared/savefile.h"
#include "shared/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelpho;
using zelpho::testing::fileBytes;
using zelpho::testing::installerSettingsFile;
using zelpho::testing::writeFile;

namespace {

// A complete file of a user with two routing rules.
QByteArray exampleFile()
{
    return QByteArray("benutzer1\r\r5104\r192.0.2.10\r192.0.2.11\rTM 201\rNein\rNein\r0\r089\r"
                      "12345\r201\r0\r7\r50\r70\rNein\r") +
           QByteArray("Ja\r").repeated(9) + "Deutsch\r\r" + QByteArray("Ja\r").repeated(8) +
           "W\rA\rT\rZ\r" + "0049=0\r00=0101300";
}

// Runs `body` as an ordinary user: in a child as nobody when the test runs as
// root, for the superuser may write any folder.
bool asOrdinaryUser(const std::function<bool()>& body)
{
    if (::geteuid() != 0)
        return body();
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                        ::setuid(nobody->pw_uid) == 0 && body();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    void put(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(writeFile(path(name), bytes));
    }
    QByteArray get(const QString& name) const { return fileBytes(path(name)); }
    Settings readFrom(const QByteArray& config)
    {
        put(kConfigFileName, config);
        Settings s;
        readConfigFile(s, dir.path());
        return s;
    }
};

} // namespace

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndSkipsScreenFile)
{
    put(kScreenFileName, "999\r888\r");
    Settings s;
    s.pub_LCRtabelle = "x=y\r";
    readConfigFile(s, dir.path());

    EXPECT_FALSE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_Port, "5104");
    EXPECT_EQ(s.pub_OSXuser, "Ja");
    EXPECT_EQ(s.pub_AnonymLogin, "");
    EXPECT_EQ(s.pub_AKZ, "0");
    EXPECT_EQ(s.pub_AKZgehend1, "0");
    EXPECT_EQ(s.pub_MinimiertStarten, "Nein");
    EXPECT_EQ(s.pub_Sprache, "Deutsch");
    for (int d = 1; d <= 9; ++d)
        EXPECT_TRUE(s.inHouseDigit(d)) << d;
    EXPECT_TRUE(s.pub_WahlCMD && s.pub_AbhebenCMD && s.pub_TrennenCMD && s.pub_ZwischenAblageCMD);
    EXPECT_TRUE(s.pub_WahlCTRL && s.pub_AbhebenCTRL && s.pub_TrennenCTRL &&
                s.pub_ZwischenAblageCTRL);
    EXPECT_EQ(s.pub_WahlTaste + s.pub_AbhebenTaste + s.pub_TrennenTaste + s.pub_ZwischenAblageTaste,
              "WATZ");
    EXPECT_EQ(s.pub_LCRtabelle, "");
    EXPECT_EQ(s.pub_ScreenLeft, "") << "the screen file must not be read";
    EXPECT_EQ(s.pub_ScreenTop, "");
}

TEST_F(SettingsFileTest, EmptyFileIsReadAndChangesOnlyTheTable)
{
    put(kScreenFileName, "120\r130\r");
    Settings s;
    s.pub_LCRtabelle = "x=y\r";
    s.pub_User = "kept";
    put(kConfigFileName, "");
    readConfigFile(s, dir.path());
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_User, "kept");
    EXPECT_EQ(s.pub_OSXuser, "Nein") << "initial value stays";
    EXPECT_EQ(s.pub_LCRtabelle, "");
    EXPECT_EQ(s.pub_ScreenLeft, "120");
    EXPECT_EQ(s.pub_ScreenTop, "130");
}

TEST_F(SettingsFileTest, ExampleFileReadsEveryLineAndWritesBackTheSameBytes)
{
    const Settings s = readFrom(exampleFile());
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_User, "benutzer1");
    EXPECT_EQ(s.pub_password, "");
    EXPECT_EQ(s.pub_Port, "5104");
    EXPECT_EQ(s.pub_Orbel1, "192.0.2.10");
    EXPECT_EQ(s.pub_Orbel2, "192.0.2.11");
    EXPECT_EQ(s.pub_OrbelLine, "TM 201");
    EXPECT_EQ(s.pub_AnonymLogin, "Nein");
    EXPECT_EQ(s.pub_OSXuser, "Nein");
    EXPECT_EQ(s.pub_Ortsvorwahl, "089");
    EXPECT_EQ(s.pub_AnlagenNr, "12345");
    EXPECT_EQ(s.pub_Durchwahl, "201");
    EXPECT_EQ(s.pub_AKZgehend2, "7");
    EXPECT_EQ(s.pub_ScreenLeft, "50") << "no screen file: 50";
    EXPECT_EQ(s.pub_ScreenTop, "70");
    EXPECT_EQ(s.pub_LCRtabelle, "0049=0\r00=0101300\r");

    // Written back, the table gains the line ending after its last row.
    EXPECT_EQ(configFileBytes(s, {50, 70}), exampleFile() + "\r");
}

TEST_F(SettingsFileTest, InstallerFileAndClientFileAgree)
{
    const Settings fromInstaller = readFrom(installerSettingsFile("English"));
    EXPECT_TRUE(fromInstaller.pub_ConfigReadOK);
    EXPECT_EQ(fromInstaller.pub_AnonymLogin, "Nein");
    EXPECT_EQ(fromInstaller.pub_AKZgehend1, "");
    EXPECT_EQ(fromInstaller.pub_Sprache, "English");
    EXPECT_EQ(fromInstaller.pub_LCRtabelle, "") << "40 lines leave the table empty";

    // The client writes the very same bytes for these values...
    ASSERT_EQ(configFileBytes(fromInstaller, {50, 70}), installerSettingsFile("English"));

    // ...and a file the client wrote reads back to the same settings.
    QString error;
    ASSERT_TRUE(writeConfigFile(fromInstaller, dir.path(), {50, 70}, &error))
        << error.toStdString();
    Settings again;
    readConfigFile(again, dir.path());
    EXPECT_EQ(configFileBytes(again, {50, 70}), installerSettingsFile("English"));
    EXPECT_EQ(get(kConfigFileName), installerSettingsFile("English"));
}

TEST_F(SettingsFileTest, EmptyTableGivesExactlyFortyLines)
{
    Settings s;
    InitConfigData(s);
    const QByteArray bytes = configFileBytes(s, {-12, 300});
    EXPECT_EQ(bytes.count('\r'), 40);
    EXPECT_TRUE(bytes.endsWith("Z\r"));
    EXPECT_FALSE(bytes.contains('\n'));
    const QList<QByteArray> lines = bytes.split('\r');
    EXPECT_EQ(lines[14], "-12");
    EXPECT_EQ(lines[15], "300");
}

TEST_F(SettingsFileTest, LinesFromFortyOneOnFormTheTable)
{
    const QByteArray forty = installerSettingsFile();
    EXPECT_EQ(readFrom(forty + "a=1\rb=2").pub_LCRtabelle, "a=1\rb=2\r");
    EXPECT_EQ(readFrom(forty + "a=1\r\rb=2\r").pub_LCRtabelle, "a=1\r\rb=2\r");

    // Rows without a final ending read back with one; what was read is written
    // back unchanged, and stays so on the next round.
    Settings s;
    InitConfigData(s);
    s.pub_LCRtabelle = "a\rb";
    EXPECT_TRUE(configFileBytes(s, {}).endsWith("Z\ra\rb"));
    const Settings back = readFrom(configFileBytes(s, {}));
    EXPECT_EQ(back.pub_LCRtabelle, "a\rb\r");
    EXPECT_EQ(readFrom(configFileBytes(back, {})).pub_LCRtabelle, "a\rb\r");

    // Rows typed with any line ending are stored with CR.
    s.pub_LCRtabelle = "a\nb\r\nc";
    EXPECT_TRUE(configFileBytes(s, {}).endsWith("Z\ra\rb\rc"));
}

TEST_F(SettingsFileTest, ShortFileKeepsInitialValuesOfMissingLines)
{
    const Settings s = readFrom("u\r\r7\rhost\r\r\r\r\r\r\r");
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_Port, "7");
    EXPECT_EQ(s.pub_Orbel1, "host");
    EXPECT_EQ(s.pub_Sprache, "Deutsch");
    EXPECT_FALSE(s.pub_L1);
    EXPECT_FALSE(s.pub_L9);
    EXPECT_EQ(s.pub_WahlTaste, "");
}

TEST_F(SettingsFileTest, BooleanLinesAreTrueOnlyForJa)
{
    const struct
    {
        const char* line;
        bool expected;
    } cases[] = {{"Ja", true},   {"ja", true}, {"JA", true}, {"Nein", false},
                 {"Yes", false}, {"1", false}, {"", false},  {"Ja ", false}};
    for (const auto& c : cases) {
        QByteArray file = installerSettingsFile();
        QList<QByteArray> lines = file.split('\r');
        lines[17] = c.line; // line 18: pub_L1
        const Settings s = readFrom(lines.join('\r'));
        EXPECT_EQ(s.pub_L1, c.expected) << "line 18 = '" << c.line << "'";
        EXPECT_TRUE(s.pub_L2);
    }
    EXPECT_EQ(BoollnText(true), "Ja");
    EXPECT_EQ(BoolInText(false), "Nein");
}

TEST_F(SettingsFileTest, ScreenFileOverridesLinesFifteenAndSixteen)
{
    const struct
    {
        const char* name;
        const char* screen; // nullptr: no screen file
        const char* left;
        const char* top;
    } cases[] = {
        {"missing file", nullptr, "50", "70"},
        {"two lines", "120\r140\r", "120", "140"},
        {"one line", "120\r", "120", ""},
        {"four lines: the last pair wins", "1\r2\r3\r4\r", "3", "4"},
        {"empty file keeps the settings file's values", "", "11", "22"},
        {"LF endings", "5\n6\n", "5", "6"},
    };
    QList<QByteArray> lines = installerSettingsFile().split('\r');
    lines[14] = "11";
    lines[15] = "22";
    const QByteArray config = lines.join('\r');
    for (const auto& c : cases) {
        QFile::remove(path(kScreenFileName));
        if (c.screen)
            put(kScreenFileName, c.screen);
        const Settings s = readFrom(config);
        EXPECT_EQ(s.pub_ScreenLeft, c.left) << c.name;
        EXPECT_EQ(s.pub_ScreenTop, c.top) << c.name;
    }
}

TEST_F(SettingsFileTest, ScreenFileBytes)
{
    QString error;
    ASSERT_TRUE(writeScreenFile(dir.path(), {-5, 70}, &error));
    EXPECT_EQ(get(kScreenFileName), "-5\r70\r");
}

TEST_F(SettingsFileTest, PasswordsAreBase64OnOneLine)
{
    const struct
    {
        const char* name;
        QString password;
        QByteArray line;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "geheim", "Z2VoZWlt"},
        {"umlauts as UTF-8", QString::fromUtf8("pässwort"), "cMOkc3N3b3J0"},
        {"longer than 57 bytes", QString(100, u'x'), QByteArray(100, 'x').toBase64()},
    };
    for (const auto& c : cases) {
        Settings s;
        InitConfigData(s);
        s.pub_password = c.password;
        s.pub_passwordConfig = c.password;
        const QByteArray bytes = configFileBytes(s, {});
        const QList<QByteArray> lines = bytes.split('\r');
        ASSERT_EQ(lines.size(), 41) << c.name;
        EXPECT_EQ(lines[1], c.line) << c.name;
        EXPECT_EQ(lines[27], c.line) << c.name;
        const Settings back = readFrom(bytes);
        EXPECT_EQ(back.pub_password, c.password) << c.name;
        EXPECT_EQ(back.pub_passwordConfig, c.password) << c.name;
        EXPECT_EQ(back.pub_Port, "5104") << c.name << ": no line may shift";
    }
}

TEST_F(SettingsFileTest, InvalidBase64GivesNoPassword)
{
    const struct
    {
        const char* line;
        QString expected;
    } cases[] = {
        {"!!!!", ""},
        {"Z2Vo ZWlt", ""},
        {"Z2VoZWlt", "geheim"},
        {"/w==", QString(QChar(0x02C7))}, // not UTF-8: read as Mac OS Roman
    };
    for (const auto& c : cases) {
        QList<QByteArray> lines = installerSettingsFile().split('\r');
        lines[1] = c.line;
        const Settings s = readFrom(lines.join('\r'));
        EXPECT_EQ(s.pub_password, c.expected) << c.line;
        EXPECT_EQ(s.pub_Port, "5104");
    }
}

TEST_F(SettingsFileTest, EveryHighByteOfMacRomanRoundTrips)
{
    QByteArray high;
    for (int b = 0x80; b <= 0xff; ++b)
        high.append(static_cast<char>(b));
    QList<QByteArray> lines = installerSettingsFile().split('\r');
    lines[0] = high;
    const Settings s = readFrom(lines.join('\r'));
    EXPECT_EQ(s.pub_User.size(), 128);
    EXPECT_EQ(s.pub_User.at(0), QChar(0x00C4)) << "0x80 is A with diaeresis";
    EXPECT_EQ(configFileBytes(s, {50, 70}).split('\r')[0], high);
}

TEST_F(SettingsFileTest, CharactersMacRomanLacksBecomeQuestionMarks)
{
    EXPECT_EQ(macroman::encode(QString::fromUtf8("a\u4e2db\U0001F600c")), "a?b?c");
    EXPECT_EQ(macroman::encode(QString::fromUtf8("Müller €")), "M\x9fller \xdb");
}

TEST_F(SettingsFileTest, LineBreaksInsideAValueCannotShiftLines)
{
    Settings s;
    InitConfigData(s);
    s.pub_User = "ben\nutzer\r1";
    const QByteArray bytes = configFileBytes(s, {});
    EXPECT_EQ(bytes.count('\r'), 40);
    const Settings back = readFrom(bytes);
    EXPECT_EQ(back.pub_User, "benutzer1");
    EXPECT_EQ(back.pub_Port, "5104");
}

TEST_F(SettingsFileTest, ForeignLineEndingsAndBrokenFilesReadSensibly)
{
    const Settings cr = readFrom(exampleFile());
    QByteArray lf = exampleFile();
    lf.replace('\r', '\n');
    QByteArray crlf = exampleFile();
    crlf.replace("\r", "\r\n");
    for (const QByteArray& variant : {lf, crlf}) {
        const Settings s = readFrom(variant);
        EXPECT_EQ(configFileBytes(s, {}), configFileBytes(cr, {}));
    }

    const Settings noEnding = readFrom("benutzer1");
    EXPECT_TRUE(noEnding.pub_ConfigReadOK);
    EXPECT_EQ(noEnding.pub_User, "benutzer1");
    EXPECT_EQ(noEnding.pub_Port, "");

    const Settings cutOff = readFrom("u\r\r51");
    EXPECT_EQ(cutOff.pub_Port, "51") << "a last line without ending still counts";

    const Settings nul = readFrom(QByteArray("a\0b\r", 4));
    EXPECT_EQ(nul.pub_User, QString::fromUtf8("a\0b", 3));
    EXPECT_EQ(configFileBytes(nul, {}).left(4), QByteArray("a\0b\r", 4));
}

TEST_F(SettingsFileTest, TenMegabyteFileIsRead)
{
    QByteArray big = installerSettingsFile();
    const QByteArray row = QByteArray(98, '1') + "=\n";
    while (big.size() < 10 * 1024 * 1024)
        big += row;
    const Settings s = readFrom(big);
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_Port, "5104");
    EXPECT_EQ(s.pub_LCRtabelle.size(), big.size() - installerSettingsFile().size());
}

TEST_F(SettingsFileTest, SettingsFileIsPrivateToItsOwner)
{
    Settings s;
    InitConfigData(s);
    s.pub_password = "geheim";
    QString error;
    ASSERT_TRUE(writeConfigFile(s, dir.path(), {}, &error));
    const QFileDevice::Permissions p = QFile::permissions(path(kConfigFileName));
    EXPECT_TRUE(p.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther))
        << std::hex << p.toInt();

    // Already private while the secret goes in, whatever the umask allows.
    int modeAtWrite = -1;
    const mode_t oldMask = ::umask(0);
    const bool saved =
        saveFileAtomically(path("secret"), "geheim", FileAccess::OwnerOnly, &error, [&](int fd) {
            struct stat st = {};
            if (::fstat(fd, &st) == 0)
                modeAtWrite = int(st.st_mode & 0777);
        });
    ::umask(oldMask);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(modeAtWrite, 0600) << std::oct << modeAtWrite;
}

// A save replaces the content, never the mode someone gave the file: the
// administrator's file made readable for all stays so. A new file gets the
// mode asked for.
TEST_F(SettingsFileTest, AnExistingFileKeepsItsModeANewOneGetsTheOneAskedFor)
{
    Settings s;
    InitConfigData(s);
    QString error;
    const QString file = path(kConfigFileName);
    const auto mode = [](const QString& f) { return int(QFile::permissions(f)) & 0x7077; };
    const int rw_r__r__ = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(writeConfigFile(s, dir.path(), {}, &error, FileAccess::ReadableByAll));
    EXPECT_EQ(mode(file), rw_r__r__);
    // Kept, whatever the next writer asks for a new file.
    ASSERT_TRUE(writeConfigFile(s, dir.path(), {}, &error, FileAccess::OwnerOnly));
    EXPECT_EQ(mode(file), rw_r__r__);
    const auto rw_r_____ =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(file, rw_r_____);
    ASSERT_TRUE(writeConfigFile(s, dir.path(), {}, &error));
    EXPECT_EQ(mode(file), int(rw_r_____));
}

TEST_F(SettingsFileTest, FailedWriteReportsTheFileAndKeepsTheOldOne)
{
    Settings s;
    InitConfigData(s);
    QString error;
    EXPECT_FALSE(writeConfigFile(s, path("no-such-folder"), {}, &error));
    EXPECT_TRUE(error.contains(kConfigFileName)) << error.toStdString();

    // A disk that fills up in the middle of the write: the file size limit
    // makes the write itself fail after the temporary file was created.
    put(kConfigFileName, exampleFile());
    s.pub_LCRtabelle = QString(64 * 1024, u'9');
    struct rlimit old
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    error.clear();
    const bool ok = writeConfigFile(s, dir.path(), {}, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(kConfigFileName)) << error.toStdString();
    EXPECT_EQ(get(kConfigFileName), exampleFile()) << "the old file must stay whole";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{kConfigFileName})
        << "no temporary file may be left behind";

    // A folder the user may not write, with a file in it that they may: the
    // save fails rather than overwriting the old file in place.
    const QString locked = path("locked");
    const QString lockedFile = locked + "/" + kConfigFileName;
    ASSERT_TRUE(QDir().mkdir(locked));
    put("locked/" + kConfigFileName, exampleFile());
    const auto readAll = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto enterAll = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const auto writeAll = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(lockedFile, readAll | writeAll));
    ASSERT_TRUE(QFile::setPermissions(locked, readAll | enterAll));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::WriteOwner | readAll | enterAll));
    s.pub_LCRtabelle.clear();
    EXPECT_TRUE(asOrdinaryUser([&] {
        const bool fileWritable = ::access(QFile::encodeName(lockedFile).constData(), W_OK) == 0;
        const bool folderWritable = ::access(QFile::encodeName(locked).constData(), W_OK) == 0;
        return fileWritable && !folderWritable && !writeConfigFile(s, locked, {}, nullptr);
    })) << "the save into a folder the user may not write must fail";
    EXPECT_EQ(fileBytes(lockedFile), exampleFile());
    EXPECT_EQ(QDir(locked).entryList(QDir::Files), QStringList{kConfigFileName});
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
