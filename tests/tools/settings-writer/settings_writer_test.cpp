// zelpho-settings, run as scripts run it: a real process writing real files.

#include "process.h"
#include "qtprint.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

// Runs the tool built at SETTINGS_TOOL with `args` and hands back its exit code, stdout and stderr
// as ProcessRun, so each test drives a real process.
zelpho::testing::ProcessRun tool(const QStringList& args)
{
    return zelpho::testing::runProcess(QStringLiteral(SETTINGS_TOOL), args);
}

// An unreadable or absent file yields the text "<missing>" instead of empty bytes, so the failure
// message shows that no file was written.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The settings file ends its lines with a bare CR, so splitting on '\r' puts line N at index N-1;
// text after the last CR becomes one more element.
QByteArrayList lines(const QByteArray& bytes)
{
    return bytes.split('\r');
}

class SettingsWriter : public ::testing::Test
{
protected:
    // A new empty folder for each test, removed with the fixture, so tests never see each other's
    // files.
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("ZelphoConfig.txt")); }
};

} // namespace

TEST_F(SettingsWriter, InstallerDefaultsAreTheGoldenFile)
{
    // Both languages write to the same path; each run replaces the file and must match
    // ZelphoConfig-<language>.txt from ZELPHO_GOLDEN_DIR byte for byte.
    for (const char* language : {"Deutsch", "English"}) {
        const zelpho::testing::ProcessRun run =
            tool({"write", file(), "--installer-defaults", language});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(fileBytes(file()),
                  fileBytes(QStringLiteral(ZELPHO_GOLDEN_DIR "/ZelphoConfig-%1.txt").arg(language)))
            << language;
    }
}

TEST_F(SettingsWriter, StartsFromTheClientsDefaults)
{
    const zelpho::testing::ProcessRun run = tool({"write", file()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = fileBytes(file());
    EXPECT_EQ(bytes.count('\r'), 40);
    const QByteArrayList l = lines(bytes);
    EXPECT_EQ(l[6], "") << "line 7: the client leaves the anonymous login empty";
    EXPECT_EQ(l[12], "0") << "line 13: the client's first outgoing rule";
    EXPECT_EQ(l[14] + "," + l[15], "50,70");
    EXPECT_EQ(l[26], "Deutsch");
    EXPECT_EQ(l[39], "Z");
    // Only the nine owner, group and other bits are compared; the User flags describe the running
    // user and would make the mask depend on who runs the test.
    const QFile::Permissions ownerGroupOther =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
        QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
        QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(file()) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner)
        << "the settings file may hold passwords";
}

TEST_F(SettingsWriter, KeysByNameOrLineNumberAsTheClientReadsThem)
{
    // Keys may be names or line numbers ("3=6000" is pub_Port, "6=201" pub_OrbelLine, "16=33"
    // pub_ScreenTop, "40=Q" pub_ZwischenAblageTaste); a value is split at its first '=' only, so
    // "pub_password=gé=heim" keeps "gé=heim".
    const zelpho::testing::ProcessRun run = tool(
        {"write", file(), "--installer-defaults", "English", "pub_User=demo", "3=6000",
         "pub_Orbel1=127.0.0.1", "6=201", "pub_OSXuser=Nein", "pub_password=gé=heim", "pub_L3=nein",
         "pub_ScreenLeft=120", "16=33", "40=Q", "pub_LCRtabelle=0049=0\n00=0101300"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = fileBytes(file());
    EXPECT_TRUE(bytes.endsWith("Q\r0049=0\r00=0101300")) << bytes.right(30).toStdString();

    Settings s;
    readConfigBytes(s, bytes);
    EXPECT_EQ(s.pub_User, "demo");
    EXPECT_EQ(s.pub_Port, "6000");
    EXPECT_EQ(s.pub_Orbel1, "127.0.0.1");
    EXPECT_EQ(s.pub_OrbelLine, "201");
    EXPECT_EQ(s.pub_AnonymLogin, "Nein") << "kept from the installer's defaults";
    EXPECT_EQ(s.pub_OSXuser, "Nein");
    EXPECT_EQ(s.pub_password, QString::fromUtf8("gé=heim"));
    EXPECT_EQ(lines(bytes)[1], QByteArray("gé=heim").toBase64());
    // Lowercase "nein" is accepted; pub_L4, never given, keeps its value from the English
    // defaults.
    EXPECT_FALSE(s.pub_L3);
    EXPECT_TRUE(s.pub_L4);
    EXPECT_EQ(s.pub_ScreenLeft, "120");
    EXPECT_EQ(s.pub_ScreenTop, "33");
    EXPECT_EQ(s.pub_Sprache, "English");
    EXPECT_EQ(s.pub_ZwischenAblageTaste, "Q");
    EXPECT_EQ(s.pub_LCRtabelle, "0049=0\r00=0101300\r");
}

TEST_F(SettingsWriter, RefusesWhatItCannotWriteAndLeavesTheFileAlone)
{
    const struct
    {
        const char* name;
        QStringList args; // after "write FILE"
        const char* says;
    } cases[] = {
        {"unknown setting", {"pub_Nothing=1"}, "no such setting: pub_Nothing"},
        {"line 0", {"0=x"}, "no such setting: 0"},
        {"line 41", {"41=x"}, "no such setting: 41"},
        {"flag neither Ja nor Nein", {"pub_WahlCMD=yes"}, "pub_WahlCMD takes Ja or Nein"},
        {"no KEY=VALUE", {"demo"}, "not KEY=VALUE: demo"},
        {"unknown option", {"--force"}, "not KEY=VALUE: --force"},
        {"language missing", {"--installer-defaults"}, "usage:"},
    };
    for (const auto& c : cases) {
        // Removed before each case, so the existence check below shows that this case alone
        // created no file.
        QFile::remove(file());
        const zelpho::testing::ProcessRun run = tool(QStringList{"write", file()} + c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.contains(c.says)) << c.name << ": " << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(file())) << c.name;
    }
    // No subcommand, "write" without a file, and "read" all end with the usage text and exit code
    // 2, the same code as a refused argument.
    for (const QStringList& args : {QStringList{}, QStringList{"write"}, QStringList{"read"}}) {
        const zelpho::testing::ProcessRun run = tool(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("usage:")) << run.err.toStdString();
    }

    // A write that fails names the file and leaves the earlier one whole.
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/ZelphoConfig.txt"));
    zelpho::testing::ProcessRun run = tool({"write", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(missing)) << run.err.toStdString();
    // A failed write exits 1, a refused argument 2; here a good file is written first so that the
    // refused write below can be checked against it.
    ASSERT_EQ(tool({"write", file(), "pub_User=first"}).exitCode, 0);
    const QByteArray first = fileBytes(file());
    // pub_User=second is valid, but pub_L1=maybe makes the tool refuse the whole write, so the
    // first file must stay byte for byte as it was.
    EXPECT_EQ(tool({"write", file(), "pub_User=second", "pub_L1=maybe"}).exitCode, 2);
    EXPECT_EQ(fileBytes(file()), first);
}

TEST_F(SettingsWriter, KeysListsEveryLineWithItsSetting)
{
    const zelpho::testing::ProcessRun run = tool({"keys"});
    ASSERT_EQ(run.exitCode, 0);
    const QStringList out = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 41);
    EXPECT_EQ(out[0], "1 pub_User");
    EXPECT_EQ(out[14], "15 pub_ScreenLeft");
    EXPECT_EQ(out[27], "28 pub_passwordConfig");
    EXPECT_EQ(out[39], "40 pub_ZwischenAblageTaste");
    EXPECT_EQ(out[40], "41- pub_LCRtabelle");
}
