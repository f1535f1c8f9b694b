/*
 * Checks the installer's core steps without its window: copying a service bundle into the services
 * folder, writing the default settings file, building the shortcut commands, running the helper
 * scripts and choosing the settings folders. The copy tests build a bundle with Folders, call
 * CopyFileOrFolder and compare a snapshot, a map from relative path to contents, against
 * kBundleCopy or against a snapshot taken before the call. The settings tests call WriteConfigFile
 * with a callback that collects messages, then compare bytes and messages. Script tests point an
 * InstallContext at a temporary home and either test scripts or the build's real ones. Every case
 * makes its own temporary folders, so no state passes between tests.
 */
#include "files.h"
#include "qtprint.h"
#include "settingsfixtures.h"

#include "installer/copytree.h"
#include "installer/defaultconfig.h"
#include "installer/installcontext.h"
#include "installer/procedure.h"
#include "installer/scripts.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelpho;
using namespace zelpho::installer;
using zelpho::testing::fileBytes;
using zelpho::testing::installerSettingsFile;
using zelpho::testing::snapshot;
using zelpho::testing::writeFile;

namespace {

// A bundle with nested folders, an executable, a hidden file, links that point
// out of it, and a pipe (which would block a copy that opened it).
void makeBundle(const QString& bundle, const QString& outside)
{
    writeFile(bundle + "/Contents/service.ini", "Identifier=x\n");
    // Written with the executable flag; kBundleCopy expects this entry, and only this one, with
    // the [x] prefix before its bytes.
    writeFile(bundle + "/Contents/bin/run", "#!/bin/sh\necho run\n", true);
    writeFile(bundle + "/Contents/Resources/de.lproj/deep/a.txt", "deep");
    writeFile(bundle + "/Contents/.hidden", "h");
    // An empty folder must still appear in the copy, as Contents/empty/.
    QDir().mkpath(bundle + "/Contents/empty");
    writeFile(outside + "/secret.txt", "secret");
    // Links to a file outside, to the outside folder itself and to nothing; none of the three has
    // an entry in kBundleCopy, so the copy must leave every link out.
    QFile::link(outside + "/secret.txt", bundle + "/Contents/secret-link");
    QFile::link(outside, bundle + "/Contents/outside-dir");
    QFile::link(outside + "/nothing", bundle + "/Contents/dangling");
    // kBundleCopy has no entry for the pipe either, so the copy must skip it as well.
    mkfifo(QFile::encodeName(bundle + "/Contents/pipe").constData(), 0600);
}

// Expected snapshot of a finished copy, keyed by path relative to the copied bundle: folders end
// in a slash and map to empty contents, files map to their bytes. The links and the pipe that
// makeBundle adds are absent.
const QMap<QString, QByteArray> kBundleCopy = {
    {"Contents/", ""},
    {"Contents/service.ini", "Identifier=x\n"},
    {"Contents/bin/", ""},
    {"Contents/bin/run", "[x]#!/bin/sh\necho run\n"},
    {"Contents/Resources/", ""},
    {"Contents/Resources/de.lproj/", ""},
    {"Contents/Resources/de.lproj/deep/", ""},
    {"Contents/Resources/de.lproj/deep/a.txt", "deep"},
    {"Contents/.hidden", "h"},
    {"Contents/empty/", ""},
};

// One layout per instance: the source bundle under install/, the outside folder its links point
// to, and an empty services folder that receives the copy. QTemporaryDir removes the whole tree
// when the instance is destroyed.
struct Folders
{
    // Declared first, so it exists before the constructor body builds the bundle inside it.
    QTemporaryDir tmp;
    QString source() const { return tmp.filePath("install/ZelphoWaehlen.workflow"); }
    QString outside() const { return tmp.filePath("outside"); }
    QString services() const { return tmp.filePath("services"); }
    // Where the copy is expected to land: the services folder plus the last name of the source.
    QString target() const { return services() + "/ZelphoWaehlen.workflow"; }
    Folders()
    {
        makeBundle(source(), outside());
        QDir().mkpath(services());
    }
};

} // namespace

// The second argument is the folder that receives the item, not the item's new path; the copy
// keeps the source's name.
TEST(CopyFileOrFolder, ReproducesTheTreeWithoutItsLinks)
{
    Folders f;
    ASSERT_TRUE(CopyFileOrFolder(f.source(), f.services()));
    EXPECT_EQ(snapshot(f.target()), kBundleCopy);
    // Hidden entries are listed too, so a leftover staging folder whose name starts with a dot
    // would also show.
    EXPECT_EQ(QDir(f.services()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ZelphoWaehlen.workflow"})
        << "no staging folder may stay behind";
    // The file behind the link must be neither changed nor removed by the copy.
    EXPECT_EQ(fileBytes(f.outside() + "/secret.txt"), "secret");
}

// Each case puts something at the target name first; the copy must replace it whole, drop files
// only the older bundle had, and leave the folder any link points to unchanged.
TEST(CopyFileOrFolder, ReplacesWhatHadTheNameWithoutTouchingWhatALinkPointsTo)
{
    const struct
    {
        const char* name;
        // The captureless lambdas below convert to this plain function pointer.
        void (*prepare)(const Folders&);
    } cases[] = {
        {"an older bundle with an extra file",
         [](const Folders& f) {
             writeFile(f.target() + "/Contents/old.txt", "old");
             writeFile(f.target() + "/Contents/service.ini", "Identifier=old\n");
         }},
        {"a file of that name", [](const Folders& f) { writeFile(f.target(), "plain file"); }},
        {"a link to a folder outside",
         [](const Folders& f) { QFile::link(f.outside(), f.target()); }},
        {"a dangling link",
         [](const Folders& f) { QFile::link(f.tmp.filePath("gone"), f.target()); }},
    };
    for (const auto& c : cases) {
        // A new Folders per case, so no case sees another's leftovers.
        Folders f;
        c.prepare(f);
        // Taken before the copy to prove afterwards that a link at the target name was replaced
        // rather than written through.
        const auto outsideBefore = snapshot(f.outside());
        EXPECT_TRUE(CopyFileOrFolder(f.source(), f.services())) << c.name;
        // The link itself must be gone, with a real folder in its place.
        EXPECT_FALSE(QFileInfo(f.target()).isSymLink()) << c.name;
        EXPECT_EQ(snapshot(f.target()), kBundleCopy) << c.name;
        EXPECT_EQ(snapshot(f.outside()), outsideBefore) << c.name;
        // System is included so a leftover special file or dangling link in the services folder
        // would also show.
        EXPECT_EQ(
            QDir(f.services())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"ZelphoWaehlen.workflow"})
            << c.name;
    }
}

// When the new copy fails part-way, the old bundle at the target must stay as it was and no
// partial copy or staging folder may remain.
TEST(CopyFileOrFolder, AFailedCopyLeavesTheOldBundleAndNoHalfCopy)
{
    Folders f;
    writeFile(f.target() + "/Contents/service.ini", "Identifier=old\n");
    // 256 KiB, four times the 64 KiB limit set below, so writing this file cannot finish.
    writeFile(f.source() + "/Contents/Resources/big.bin", QByteArray(256 * 1024, 'x'));
    const auto before = snapshot(f.target());

    // A file-size limit makes the copy of the big file fail part-way.
    struct rlimit old
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so setrlimit can raise it back afterwards without
    // privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = CopyFileOrFolder(f.source(), f.services());
    // The limit and the handler apply to the whole process, so both are restored right after the
    // one call they are meant for.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(copied);
    // The target must still hold the old service.ini and nothing from the new source.
    EXPECT_EQ(snapshot(f.target()), before);
    EXPECT_EQ(QDir(f.services())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"ZelphoWaehlen.workflow"});
}

// Three refusals: a source that is itself a link, a missing source, and a missing destination
// folder; none may leave anything in the services folder, and the last must not create the folder
// it was given.
TEST(CopyFileOrFolder, RefusesWhatItMustNotCopy)
{
    Folders f;
    // A link named like a bundle, pointing at the outside folder.
    QFile::link(f.outside(), f.tmp.filePath("install/ZelphoAbheben.workflow"));
    EXPECT_FALSE(CopyFileOrFolder(f.tmp.filePath("install/ZelphoAbheben.workflow"), f.services()))
        << "a bundle that is a link";
    EXPECT_FALSE(CopyFileOrFolder(f.tmp.filePath("install/Missing.workflow"), f.services()));
    EXPECT_FALSE(CopyFileOrFolder(f.source(), f.tmp.filePath("no-such-folder")));
    EXPECT_TRUE(
        QDir(f.services())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(f.tmp.filePath("no-such-folder")));

    // A single file is copied as well.
    EXPECT_TRUE(CopyFileOrFolder(f.outside() + "/secret.txt", f.services()));
    EXPECT_EQ(fileBytes(f.services() + "/secret.txt"), "secret");
}

namespace {

// What one WriteConfigFile call left behind: the file's bytes and the messages it reported, in
// order.
struct Written
{
    QByteArray bytes;
    QStringList messages;
};

// Collects messages through the callback instead of showing them; when no file is there, fileBytes
// returns its missing marker, as the shared-folder test below relies on.
Written writeInto(const QString& dir, const QString& language)
{
    Written w;
    WriteConfigFile(dir, language, [&](const QString& text) { w.messages << text; });
    w.bytes = fileBytes(dir + "/ZelphoConfig.txt");
    return w;
}

} // namespace

// Writes into an empty folder for each language; the bytes must equal the fixture's settings file,
// with forty carriage returns, no message, and no other file, hidden or not, left beside it.
TEST(WriteConfigFile, FortyLinesOfDefaultsInMacRoman)
{
    for (const char* language : {"Deutsch", "English"}) {
        QTemporaryDir dir;
        const Written w = writeInto(dir.path(), language);
        EXPECT_EQ(w.bytes, installerSettingsFile(language));
        EXPECT_EQ(w.bytes.count('\r'), 40);
        EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join("|").toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"ZelphoConfig.txt"});
    }
    // The unencoded line list has the same forty entries.
    EXPECT_EQ(defaultConfigLines("Deutsch").size(), 40);
}

TEST(WriteConfigFile, AnExistingItemKeepsItsBytesAndGetsTheMessageInTheChosenLanguage)
{
    const QString german = "Vorhandene Zelpho Konfigurations-Datei wurde nicht überschrieben!";
    const QString english = "Existing Zelpho config. file was not replaced";
    // Language matching, by these cases: Deutsch in any case gives the German message, any other
    // value, even one the window does not offer, gives the English one.
    const struct
    {
        const char* name;
        QByteArray existing; // empty: an empty file
        const char* language;
        QString message;
    } cases[] = {
        {"empty file, German", "", "Deutsch", german},
        {"empty file, English", "", "English", english},
        {"user's file, German in lower case", "benutzer1\r\r5104\r", "deutsch", german},
        {"user's file, other language", "x\r", "Français", english},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeFile(dir.filePath("ZelphoConfig.txt"), c.existing);
        const Written w = writeInto(dir.path(), c.language);
        // The existing bytes must stay, even when empty: an empty file counts as present.
        EXPECT_EQ(w.bytes, c.existing) << c.name;
        EXPECT_EQ(w.messages, QStringList{c.message}) << c.name;
    }

    // A folder or a dangling link of that name is an existing item too.
    QTemporaryDir dir;
    // mkpath makes ZelphoConfig.txt a folder; it must be reported as kept, not replaced.
    QDir().mkpath(dir.filePath("sub/ZelphoConfig.txt"));
    EXPECT_EQ(writeInto(dir.filePath("sub"), "Deutsch").messages, QStringList{german});
    QDir().mkpath(dir.filePath("linked"));
    // A dangling link: writing through it would create elsewhere.txt, which the check below
    // forbids.
    QFile::link(dir.filePath("elsewhere.txt"), dir.filePath("linked/ZelphoConfig.txt"));
    EXPECT_EQ(writeInto(dir.filePath("linked"), "English").messages, QStringList{english});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere.txt")))
        << "the link must not be written through";
}

TEST(WriteConfigFile, AFailedWriteSaysWhichFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("no-such-folder");
    // The target folder does not exist, so the write fails; the one message must name the full
    // path of the file.
    const Written de = writeInto(missing, "Deutsch");
    ASSERT_EQ(de.messages.size(), 1);
    EXPECT_TRUE(de.messages[0].startsWith("Die Zelpho Konfigurations-Datei konnte nicht"));
    EXPECT_TRUE(de.messages[0].contains(missing + "/ZelphoConfig.txt"))
        << de.messages[0].toStdString();
    const Written en = writeInto(missing, "English");
    ASSERT_EQ(en.messages.size(), 1);
    EXPECT_TRUE(en.messages[0].startsWith("Could not write the Zelpho config. file"));
    // The writer must not create the missing folder in order to succeed.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The client's reader must accept the freshly written file, report success and set each setting
// from it.
TEST(WriteConfigFile, TheClientReadsEveryLineOfIt)
{
    QTemporaryDir dir;
    writeInto(dir.path(), "English");

    Settings s;
    // Values set beforehand must be overwritten: LCRtabelle and AKZgehend1 both come out empty, so
    // these lines were read rather than left over.
    s.pub_LCRtabelle = "stale\r";
    s.pub_AKZgehend1 = "9";
    readConfigFile(s, dir.path());
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_LCRtabelle, "");

    const QString texts[] = {s.pub_User,
                             s.pub_password,
                             s.pub_Port,
                             s.pub_Orbel1,
                             s.pub_Orbel2,
                             s.pub_OrbelLine,
                             s.pub_AnonymLogin,
                             s.pub_OSXuser,
                             s.pub_AKZ,
                             s.pub_Ortsvorwahl,
                             s.pub_AnlagenNr,
                             s.pub_Durchwahl,
                             s.pub_AKZgehend1,
                             s.pub_AKZgehend2,
                             s.pub_ScreenLeft,
                             s.pub_ScreenTop,
                             s.pub_MinimiertStarten,
                             s.pub_Sprache,
                             s.pub_passwordConfig,
                             s.pub_WahlTaste,
                             s.pub_AbhebenTaste,
                             s.pub_TrennenTaste,
                             s.pub_ZwischenAblageTaste};
    // Paired by index with texts; for example index 14 is ScreenLeft with 50 and index 17 is
    // Sprache with English. The static_assert keeps both arrays the same length.
    const QString expected[] = {"",     "",        "5104", "",  "",  "",  "Nein", "Ja",
                                "0",    "",        "",     "",  "",  "",  "50",   "70",
                                "Nein", "English", "",     "W", "A", "T", "Z"};
    static_assert(std::size(texts) == std::size(expected));
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(texts[i], expected[i]) << "text setting #" << i;

    // All seventeen flags must come out true from the defaults.
    const bool flags[] = {s.pub_L1,
                          s.pub_L2,
                          s.pub_L3,
                          s.pub_L4,
                          s.pub_L5,
                          s.pub_L6,
                          s.pub_L7,
                          s.pub_L8,
                          s.pub_L9,
                          s.pub_WahlCMD,
                          s.pub_AbhebenCMD,
                          s.pub_TrennenCMD,
                          s.pub_ZwischenAblageCMD,
                          s.pub_WahlCTRL,
                          s.pub_AbhebenCTRL,
                          s.pub_TrennenCTRL,
                          s.pub_ZwischenAblageCTRL};
    for (size_t i = 0; i < std::size(flags); ++i)
        EXPECT_TRUE(flags[i]) << "flag #" << i;
}

// The four commands must come in the order Waehlen, Abheben, Trennen, Clipboard, each adding one
// service's key equivalent through defaults write; the strings, down to the double space after
// -dict-add, are compared exactly.
TEST(InstallerShortcuts, FourCommandsInTheInstallersOrder)
{
    const QString head = "defaults write pbs NSServicesStatus -dict-add  '\"(null) - ";
    EXPECT_EQ(
        installerShortcutCommands(),
        (QStringList{
            head +
                "ZelphoWaehlen - runWorkflowAsService\"' '{ \"key_equivalent\" =\"^@\\U0057\"; }'",
            head +
                "ZelphoAbheben - runWorkflowAsService\"' '{ \"key_equivalent\" =\"^@\\U0041\"; }'",
            head +
                "ZelphoTrennen - runWorkflowAsService\"' '{ \"key_equivalent\" =\"^@\\U0054\"; }'",
            head + "ZelphoClipboard - runWorkflowAsService\"' '{ \"key_equivalent\" "
                   "=\"^@\\U005A\"; }'",
        }));
}

namespace {

// Minimal context inside a temporary root: home and the Resources folder, where the script runners
// look for their scripts, exist; the other fields keep their defaults.
InstallContext contextIn(const QTemporaryDir& tmp)
{
    InstallContext ctx;
    ctx.home = tmp.filePath("home");
    ctx.installDir = tmp.filePath("install");
    ctx.resourcesDir = tmp.filePath("install/Resources");
    QDir().mkpath(ctx.home);
    QDir().mkpath(ctx.resourcesDir);
    return ctx;
}

} // namespace

TEST(InstallerScripts, ResultIsTheTrimmedOutputOfAScriptThatSucceeded)
{
    // A script's output counts only when it exits with status zero; it is then trimmed. A failing,
    // killed, non-executable or missing script gives an empty result.
    const struct
    {
        const char* name;
        const char* body; // nullptr: no script
        bool executable;
        const char* result;
    } cases[] = {
        {"prints PASS", "echo PASS", true, "PASS"},
        {"blanks around", "printf '  pass \\n\\n'", true, "pass"},
        {"prints nothing", "true", true, ""},
        {"prints PASS but fails", "echo PASS; exit 1", true, ""},
        {"killed", "echo PASS; kill -9 $$", true, ""},
        {"not executable", "echo PASS", false, ""},
        {"missing", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        const InstallContext ctx = contextIn(tmp);
        // The shebang makes it a shell script; the executable flag varies by case.
        if (c.body)
            writeFile(ctx.resourcesDir + "/AdminRight", QByteArray("#!/bin/sh\n") + c.body + "\n",
                      c.executable);
        EXPECT_EQ(AdminRight(ctx), c.result) << c.name;
    }
}

// The script must get the three folders through environment variables and no arguments, so $#
// prints 0.
TEST(InstallerScripts, ScriptsLearnTheFoldersOfThisInstallation)
{
    QTemporaryDir tmp;
    const InstallContext ctx = contextIn(tmp);
    writeFile(ctx.resourcesDir + "/DateienLoeschenScript",
              "#!/bin/sh\necho "
              "\"$ZELPHO_SERVICES_DIR|$ZELPHO_APPLICATIONS_DIR|$ZELPHO_INSTALL_DIR|$#\"\n",
              true);
    EXPECT_EQ(DateienLoeschenScript(ctx),
              ctx.servicesFolder() + "|" + ctx.applicationsFolder() + "|" + ctx.installDir + "|0");
    // The services folder lies inside the context's home.
    EXPECT_TRUE(ctx.servicesFolder().startsWith(ctx.home + "/"));
}

namespace {

// The real scripts, as the build lays them out.
InstallContext realScripts(const QTemporaryDir& tmp)
{
    InstallContext ctx = contextIn(tmp);
    // Only the resources folder points at the build output, so the real scripts act on folders
    // under the temporary home.
    ctx.resourcesDir = QStringLiteral(ZELPHO_BIN_DIR "/Resources");
    return ctx;
}

// Decides the expected AdminRight answer: root, or a member of sudo, admin or wheel by
// supplementary or effective group. At most 256 supplementary groups are read; with more,
// getgroups returns -1 and the loop is skipped, leaving only the effective-group check.
bool userIsAdministrator()
{
    if (geteuid() == 0)
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i) {
        const group* g = getgrgid(groups[i]);
        if (g && (QByteArray(g->gr_name) == "sudo" || QByteArray(g->gr_name) == "admin" ||
                  QByteArray(g->gr_name) == "wheel"))
            return true;
    }
    // getgroups need not list the effective group, so it is checked on its own.
    const group* g = getgrgid(getegid());
    return g && (QByteArray(g->gr_name) == "sudo" || QByteArray(g->gr_name) == "admin" ||
                 QByteArray(g->gr_name) == "wheel");
}

} // namespace

// Runs the real AdminRight script and expects PASS only when the current user counts as an
// administrator by the rule above, FAIL otherwise.
TEST(InstallerScripts, AdminRightAnswersPassForAdministratorsOnly)
{
    QTemporaryDir tmp;
    EXPECT_EQ(AdminRight(realScripts(tmp)), userIsAdministrator() ? "PASS" : "FAIL");
}

// Fills the services and applications folders with Zelpho items, items of other names, and links
// to an outside folder; only the exact Zelpho items may go.
TEST(InstallerScripts, CleanUpRemovesOnlyEarlierZelphoItemsAndFollowsNoLink)
{
    QTemporaryDir tmp;
    const InstallContext ctx = realScripts(tmp);
    const QString services = ctx.servicesFolder();
    const QString apps = ctx.applicationsFolder();
    const QString outside = tmp.filePath("outside");

    writeFile(outside + "/keep.txt", "keep");
    writeFile(outside + "/Zelpho.app/Contents/keep.txt", "keep");
    writeFile(services + "/ZelphoWaehlen.workflow/Contents/bin/run", "old", true);
    writeFile(services + "/ZelphoAbheben.workflow/Contents/service.ini", "old");
    QFile::link(outside, services + "/ZelphoAbheben.workflow/Contents/outside");
    QFile::link(outside, services + "/ZelphoTrennen.workflow"); // a link itself
    writeFile(services + "/Other.workflow/Contents/service.ini", "someone else's");
    writeFile(services + "/ZelphoWaehlen.workflow.txt", "similar name");
    writeFile(apps + "/Zelpho.app/Contents/zelpho", "old client", true);
    QFile::link(outside, apps + "/Zelpho.app/Contents/outside");
    writeFile(apps + "/Other.app/Contents/other", "other");
    writeFile(apps + "/zelpho-notes.txt", "notes");
    const auto outsideBefore = snapshot(outside);

    // The scripts print how many items they removed: three workflows (Waehlen, Abheben and the
    // Trennen link) and one app.
    EXPECT_EQ(DateienLoeschenScript(ctx), "3");
    EXPECT_EQ(LoescheZelphoAppScript(ctx), "1");

    // The links inside the removed items were deleted as links; nothing behind them changed.
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(QDir(services).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot),
              (QStringList{"Other.workflow", "ZelphoWaehlen.workflow.txt"}));
    EXPECT_EQ(
        QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{"Other.app", "zelpho-notes.txt"}));

    // Nothing there: nothing removed, no failure.
    EXPECT_EQ(DateienLoeschenScript(ctx), "0");
    QTemporaryDir empty;
    // A fresh home with nothing in it also gives 0.
    EXPECT_EQ(LoescheZelphoAppScript(realScripts(empty)), "0");
}

// An installer running from inside an old Zelpho.app must not delete itself: the script leaves
// that app and prints 0.
TEST(InstallerScripts, CleanUpKeepsTheFolderTheInstallerRunsFrom)
{
    QTemporaryDir tmp;
    InstallContext ctx = realScripts(tmp);
    ctx.installDir = ctx.applicationsFolder() + "/Zelpho.app/Contents/Installer";
    writeFile(ctx.installDir + "/zelpho-installer", "me", true);
    EXPECT_EQ(LoescheZelphoAppScript(ctx), "0");
    EXPECT_EQ(fileBytes(ctx.installDir + "/zelpho-installer"), "me");
}

// With separate program and own folders, defaults go to the own folder only when neither holds a
// settings file; a file in either is kept and reported, and the program folder is left unchanged
// in every case.
TEST(WriteConfigFileShared, DefaultsGoToTheUsersFolderUnlessTheAdministratorLeftAFile)
{
    const struct
    {
        const char* name;
        bool adminFile;
        bool ownFile;
        bool written;
    } cases[] = {
        {"nothing there: the user's folder gets the defaults", false, false, true},
        {"administrator's file: every user's starting point, kept", true, false, false},
        {"user's own file: kept", false, true, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        // The own folder sits under a home/.config that does not exist yet, so the writer has to
        // create the folders.
        const SettingsFolders folders{tmp.filePath("install"), tmp.filePath("home/.config/Zelpho")};
        QDir().mkpath(folders.program);
        if (c.adminFile)
            writeFile(folders.program + "/ZelphoConfig.txt", "admin");
        if (c.ownFile)
            writeFile(folders.own + "/ZelphoConfig.txt", "own");
        const auto programBefore = snapshot(folders.program);
        QStringList messages;
        WriteConfigFile(folders, "English", [&](const QString& m) { messages << m; });

        EXPECT_EQ(snapshot(folders.program), programBefore) << c.name;
        if (c.written) {
            EXPECT_EQ(messages, QStringList{}) << c.name;
            EXPECT_EQ(fileBytes(folders.own + "/ZelphoConfig.txt"),
                      encodeLines(defaultConfigLines("English")))
                << c.name;
            struct stat st
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(folders.own).constData(), &st), 0);
            // The created own folder must be private to the user: mode 0700, and the 07777 mask
            // also rules out set-id and sticky bits.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        } else {
            EXPECT_EQ(messages, QStringList{keptConfigMessage("English")}) << c.name;
            EXPECT_EQ(fileBytes(folders.own + "/ZelphoConfig.txt"),
                      c.ownFile ? QByteArray("own") : QByteArray("<missing>"))
                << c.name;
        }
    }
}

// A plain file where home/.config should be blocks the folder creation; exactly one message must
// come, containing that path.
TEST(WriteConfigFileShared, AUserFolderThatCannotBeMadeIsReported)
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("home/.config"), "a file in the way");
    const SettingsFolders folders{tmp.filePath("install"), tmp.filePath("home/.config/Zelpho")};
    QStringList messages;
    WriteConfigFile(folders, "Deutsch", [&](const QString& m) { messages << m; });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(tmp.filePath("home/.config"))) << messages[0].toStdString();
}

// forProgram keeps the settings in the installation folder when the test can write there; the xdg
// argument is the base of the user's folder otherwise.
TEST(InstallContextFolders, ASharedInstallationFolderSendsTheSettingsHome)
{
    QTemporaryDir tmp;
    const InstallContext writable =
        InstallContext::forProgram(tmp.path(), tmp.filePath("home"), tmp.filePath("xdg"));
    EXPECT_EQ(writable.settingsFolders().own, writable.installDir);

    // The rule behind forProgram, for a folder the user cannot write.
    InstallContext shared = writable;
    // With writable false, chooseSettingsFolders gives the own folder xdg/Zelpho, while program
    // stays the installation folder.
    shared.settingsDir =
        chooseSettingsFolders(shared.installDir, false, shared.home, tmp.filePath("xdg")).own;
    EXPECT_EQ(shared.settingsFolders().own, tmp.filePath("xdg/Zelpho"));
    EXPECT_EQ(shared.settingsFolders().program, shared.installDir);
    // A context made by hand without it keeps the settings in the installation.
    EXPECT_EQ(InstallContext{}.settingsFolders().separate(), false);
}
