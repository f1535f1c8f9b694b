// The autostart entry of "Start with the session": its text, the quoting of
// the program's path in its Exec line, its place, and writing and removing it
// among other programs' entries.
#include "client/desktop/autostart.h"
#include "files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

// The value of `key` in the entry's [Desktop Entry] group, null when missing.
QString value(const QByteArray& entry, const QString& key)
{
    // Any group header resets inGroup, so a key in a later group such as a [Desktop Action …]
    // group is never returned in place of the [Desktop Entry] value.
    bool inGroup = false;
    // Lines are split on '\n' only; the empty piece after the entry's final newline matches no key
    // and is skipped.
    for (const QString& line : QString::fromUtf8(entry).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    // A missing key gives a null QString, which compares unequal to any expected non-empty text,
    // so an absent key fails the test.
    return {};
}

} // namespace

// The name autostart/org.zelpho.Zelpho.desktop is appended to the given folder; the second case
// shows a trailing slash there is not doubled.
TEST(Autostart, EntryPathIsInTheAutostartFolderOfTheConfigurationFolder)
{
    EXPECT_EQ(autostart::entryPath("/home/anna/.config"),
              "/home/anna/.config/autostart/org.zelpho.Zelpho.desktop");
    EXPECT_EQ(autostart::entryPath("/xdg/conf/"), "/xdg/conf/autostart/org.zelpho.Zelpho.desktop");
}

TEST(Autostart, EntryPathFollowsXdgConfigHome)
{
    QTemporaryDir dir;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    // With no argument entryPath takes the folder from XDG_CONFIG_HOME, so the variable is pointed
    // at a temporary folder and put back afterwards for the later tests.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(autostart::entryPath(), dir.path() + "/autostart/org.zelpho.Zelpho.desktop");
    qputenv("XDG_CONFIG_HOME", before);
}

TEST(Autostart, EntryRunsTheProgramHiddenWithTheDesktopEntrysIcon)
{
    const QByteArray entry = autostart::entryText("/usr/lib/zelpho/zelpho");
    ASSERT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_EQ(value(entry, "Type"), "Application");
    EXPECT_EQ(value(entry, "Name"), "Zelpho");
    // A plain path needs no quoting, so Exec is the path, one space and --hidden.
    EXPECT_EQ(value(entry, "Exec"), "/usr/lib/zelpho/zelpho --hidden");
    EXPECT_EQ(value(entry, "X-GNOME-Autostart-enabled"), "true");
    EXPECT_EQ(value(entry, "Terminal"), "false");
    // The icon the package's desktop entry names.
    const QByteArray packaged =
        fileBytes(QStringLiteral(ZELPHO_SOURCE_DIR "/packaging/org.zelpho.Zelpho.desktop"));
    // Checked first so that two missing icons, both null and so equal, cannot pass the comparison
    // below.
    ASSERT_FALSE(value(packaged, "Icon").isEmpty());
    EXPECT_EQ(value(entry, "Icon"), value(packaged, "Icon"));
    EXPECT_TRUE(entry.endsWith('\n'));
}

// An Exec argument as the desktop entry format has it: reserved
// characters quoted, and inside quotes ", `, $ and \ escaped; % doubled; the
// whole escaped once more as a string value (a backslash written twice).
TEST(Autostart, ExecArgumentsAreQuotedAsTheDesktopEntryFormatSays)
{
    const struct
    {
        QString argument, exec;
    } cases[] = {
        {"/usr/bin/zelpho", "/usr/bin/zelpho"},
        {"/opt/Zelpho Büro/zelpho", "\"/opt/Zelpho Büro/zelpho\""},
        {"/opt/a'b/zelpho", "\"/opt/a'b/zelpho\""},
        {"/opt/a\"b/zelpho", "\"/opt/a\\\\\"b/zelpho\""},
        {"/opt/$HOME/zelpho", "\"/opt/\\\\$HOME/zelpho\""},
        {"/opt/a`id`/zelpho", "\"/opt/a\\\\`id\\\\`/zelpho\""},
        {"/opt/a\\b/zelpho", "\"/opt/a\\\\\\\\b/zelpho\""},
        {"/opt/100%/zelpho", "/opt/100%%/zelpho"},
        {"/opt/a;b&c|d/zelpho", "\"/opt/a;b&c|d/zelpho\""},
        {"", "\"\""},
        {"/opt/a\nb/zelpho", ""},
        {"/opt/a\tb/zelpho", ""},
        {QString("/opt/a") + QChar(0x7f) + "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart::execArgument(c.argument), c.exec) << c.argument.toStdString();
}

TEST(Autostart, AProgramPathThatCannotStandInAnExecLineGivesNoEntry)
{
    // A newline in the path would start a second Exec line in the entry, so entryText gives
    // nothing at all.
    EXPECT_TRUE(autostart::entryText("/opt/a\nExec=rm -rf ~/zelpho").isEmpty());
    QTemporaryDir dir;
    const QString path = autostart::entryPath(dir.path());
    QString error;
    // enable then fails, names the entry's path in its error and creates no file.
    EXPECT_FALSE(autostart::enable(path, "/opt/a\nb/zelpho", &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesOnlyIt)
{
    QTemporaryDir dir;
    const QString path = autostart::entryPath(dir.path());
    const QString folder = QFileInfo(path).path();
    // Neighbours, including one whose name starts with the entry's name, must survive both enable
    // and disable.
    ASSERT_TRUE(writeFile(folder + "/other.desktop", "[Desktop Entry]\nExec=other\n"));
    ASSERT_TRUE(writeFile(folder + "/org.zelpho.Zelpho.desktop.bak", "kept"));
    EXPECT_FALSE(autostart::isEnabled(path));

    QString error;
    ASSERT_TRUE(autostart::enable(path, "/usr/lib/zelpho/zelpho", &error)) << error.toStdString();
    EXPECT_TRUE(autostart::isEnabled(path));
    // The file holds exactly what entryText produces for the same program path.
    EXPECT_EQ(fileBytes(path), autostart::entryText("/usr/lib/zelpho/zelpho"));
    // Written in one step: no temporary file is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList(
                  {"org.zelpho.Zelpho.desktop", "org.zelpho.Zelpho.desktop.bak", "other.desktop"}));

    // Again with another path: replaced whole.
    ASSERT_TRUE(autostart::enable(path, "/opt/zelpho/zelpho", &error));
    // A second enable overwrites the first entry rather than appending to it.
    EXPECT_EQ(value(fileBytes(path), "Exec"), "/opt/zelpho/zelpho --hidden");

    // disable removes only the entry; calling it again with no file present still succeeds.
    ASSERT_TRUE(autostart::disable(path, &error)) << error.toStdString();
    EXPECT_FALSE(autostart::isEnabled(path));
    EXPECT_EQ(fileBytes(folder + "/other.desktop"), "[Desktop Entry]\nExec=other\n");
    EXPECT_EQ(fileBytes(folder + "/org.zelpho.Zelpho.desktop.bak"), "kept");
    // Nothing to remove: done.
    EXPECT_TRUE(autostart::disable(path, &error));
}

TEST(Autostart, EnableMakesTheAutostartFolder)
{
    QTemporaryDir dir;
    // The autostart folder is several levels below folders that do not exist yet, so enable has to
    // create all of them.
    const QString path = autostart::entryPath(dir.path() + "/fresh/.config");
    QString error;
    ASSERT_TRUE(autostart::enable(path, "/usr/bin/zelpho", &error)) << error.toStdString();
    EXPECT_TRUE(autostart::isEnabled(path));
}

TEST(Autostart, ALinkInTheEntrysPlaceIsReplacedNotWrittenThrough)
{
    QTemporaryDir dir;
    const QString path = autostart::entryPath(dir.path());
    const QString target = dir.filePath("elsewhere.desktop");
    ASSERT_TRUE(writeFile(target, "someone else's"));
    QDir().mkpath(QFileInfo(path).path());
    // The entry's place is a symbolic link to another program's file.
    ASSERT_TRUE(QFile::link(target, path));
    QString error;
    ASSERT_TRUE(autostart::enable(path, "/usr/bin/zelpho", &error)) << error.toStdString();
    // The target keeps its bytes and the path is now a regular file, so the link was replaced, not
    // followed.
    EXPECT_EQ(fileBytes(target), "someone else's");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // A link left dangling there is removed as the entry.
    ASSERT_TRUE(QFile::remove(path));
    // A link to a missing file does not count as enabled, yet disable removes the link itself.
    ASSERT_TRUE(QFile::link(dir.filePath("gone.desktop"), path));
    EXPECT_FALSE(autostart::isEnabled(path));
    ASSERT_TRUE(autostart::disable(path, &error));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

TEST(Autostart, AFolderThatCannotBeWrittenIsSaidWithItsName)
{
    // Permission bits do not stop root, so the failure cannot be produced then.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes any folder";
    QTemporaryDir dir;
    const QString path = autostart::entryPath(dir.path());
    QDir().mkpath(QFileInfo(path).path());
    // Mode 0500 leaves read and search but no write, so no file can be created in the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0500), 0);
    QString error;
    EXPECT_FALSE(autostart::enable(path, "/usr/bin/zelpho", &error));
    // The error may name either the entry or its folder, depending on which step failed.
    EXPECT_TRUE(error.contains(path) || error.contains(QFileInfo(path).path()))
        << error.toStdString();
    ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0700);
}

// The portal only for a sandboxed client whose portal has Background: an
// unsandboxed program has no application id there and would start nothing.
TEST(Autostart, ThePortalIsTheWayOnlyInASandboxWithBackground)
{
    // version is the Background interface version the portal reports; 0 stands for a portal
    // without Background.
    const struct
    {
        bool sandboxed;
        uint version;
        autostart::Way way;
    } cases[] = {
        {false, 0, autostart::Way::Entry}, {false, 1, autostart::Way::Entry},
        {false, 2, autostart::Way::Entry}, {true, 0, autostart::Way::Entry},
        {true, 1, autostart::Way::Portal}, {true, 2, autostart::Way::Portal},
    };
    // Only the two sandboxed cases with version 1 or 2 choose the portal; every other case writes
    // an entry.
    for (const auto& c : cases)
        EXPECT_EQ(autostart::chooseWay(c.sandboxed, c.version), c.way)
            << c.sandboxed << " " << c.version;
}
