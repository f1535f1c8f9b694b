// Where a user's settings files are read and written: beside the program when
// the user may write there, else in a folder of their own, with the
// administrator's files as the starting point.
#include "qtprint.h"

#include "shared/platform.h"
#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelpho;

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

Settings settingsWithServer(const QString& server)
{
    Settings s;
    InitConfigData(s);
    s.pub_Orbel1 = server;
    s.pub_Port = "5104";
    s.pub_User = "benutzer";
    return s;
}

} // namespace

TEST(SettingsFolders, ChoiceFollowsWhetherTheUserMayWriteTheProgramFolder)
{
    const struct
    {
        const char* name;
        bool writable;
        QString xdg;
        QString own;
    } cases[] = {
        {"writable: beside the program", true, "/x/config", "/usr/lib/zelpho"},
        {"shared, no XDG_CONFIG_HOME", false, "", "/home/anna/.config/Zelpho"},
        {"shared, XDG_CONFIG_HOME set", false, "/x/config", "/x/config/Zelpho"},
        {"shared, XDG_CONFIG_HOME with a trailing slash", false, "/x/config/", "/x/config/Zelpho"},
        {"shared, relative XDG_CONFIG_HOME is ignored", false, "config",
         "/home/anna/.config/Zelpho"},
    };
    for (const auto& c : cases) {
        const SettingsFolders f =
            chooseSettingsFolders("/usr/lib/zelpho", c.writable, "/home/anna", c.xdg);
        EXPECT_EQ(f.program, "/usr/lib/zelpho") << c.name;
        EXPECT_EQ(f.own, c.own) << c.name;
        EXPECT_EQ(f.separate(), !c.writable) << c.name;
    }
}

TEST(SettingsFolders, TheSystemDecidesWritability)
{
    QTemporaryDir tmp;
    EXPECT_TRUE(userMayWrite(tmp.path()));
    EXPECT_FALSE(userMayWrite(tmp.filePath("missing")));
    const QString locked = tmp.filePath("locked");
    QDir().mkdir(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // The superuser may write a folder whatever its mode says; the files beside
    // the program are then the administrator's own.
    EXPECT_EQ(userMayWrite(locked), geteuid() == 0);
    EXPECT_EQ(SettingsFolders::forCurrentUser(locked).separate(), geteuid() != 0);
}

TEST(SettingsFolders, FilesAreReadFromTheUsersFolderFirst)
{
    enum Own { None, File, DanglingLink };
    const struct
    {
        const char* name;
        bool separate;
        Own inOwn;
        bool inProgram;
        bool fromProgram;
    } cases[] = {
        {"user's own", true, File, false, false},
        {"both: the user's wins", true, File, true, false},
        {"administrator's only", true, None, true, true},
        {"none: where it will be written", true, None, false, false},
        {"one folder", false, File, true, false},
        {"a dangling link is the user's", true, DanglingLink, true, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        const SettingsFolders f{tmp.filePath("program"),
                                c.separate ? tmp.filePath("own") : tmp.filePath("program")};
        QDir().mkpath(f.program);
        QDir().mkpath(f.own);
        if (c.inOwn == File)
            put(f.own + "/ZelphoConfig.rsd", "own");
        if (c.inOwn == DanglingLink) {
            ASSERT_TRUE(QFile::link(tmp.filePath("gone"), f.own + "/ZelphoConfig.rsd"));
        }
        if (c.inProgram)
            put(f.program + "/ZelphoConfig.rsd", "admin");
        EXPECT_EQ(f.folderToRead("ZelphoConfig.rsd"), c.fromProgram ? f.program : f.own) << c.name;
    }
}

TEST(SettingsFolders, TheUsersFolderIsMadeForTheOwnerOnly)
{
    QTemporaryDir tmp;
    const SettingsFolders f{tmp.filePath("program"), tmp.filePath("home/.config/Zelpho")};
    QDir().mkpath(f.program);
    QString error;
    ASSERT_TRUE(f.prepareOwn(&error)) << error.toStdString();
    EXPECT_EQ(modeOf(f.own), 0700);
    EXPECT_EQ(modeOf(tmp.filePath("home/.config")), 0700);
    EXPECT_EQ(modeOf(tmp.filePath("home")), 0700);

    // An existing folder keeps its mode; the program folder is never made.
    QFile::setPermissions(f.own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup);
    ASSERT_TRUE(f.prepareOwn(&error));
    EXPECT_EQ(modeOf(f.own), 0750);
    const SettingsFolders one = SettingsFolders::inProgramFolder(tmp.filePath("gone"));
    EXPECT_TRUE(one.prepareOwn(&error));
    EXPECT_FALSE(QFileInfo::exists(one.own));

    // A file where a folder belongs: refused, with the path in the reason.
    put(tmp.filePath("blocked/.config"), "a file");
    const SettingsFolders blocked{f.program, tmp.filePath("blocked/.config/Zelpho")};
    EXPECT_FALSE(blocked.prepareOwn(&error));
    EXPECT_TRUE(error.contains(tmp.filePath("blocked/.config"))) << error.toStdString();
}

TEST(SettingsFolders, AUserWithoutFilesStartsFromTheAdministratorsAndKeepsTheirPosition)
{
    QTemporaryDir tmp;
    const SettingsFolders f{tmp.filePath("program"), tmp.filePath("own")};
    QDir().mkpath(f.program);
    QString error;
    ASSERT_TRUE(writeConfigFile(settingsWithServer("admin.example"), f.program, {11, 22}, &error));
    ASSERT_TRUE(writeScreenFile(f.program, {33, 44}, &error));

    Settings s;
    readSettingsFiles(s, f);
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_Orbel1, "admin.example");
    EXPECT_EQ(s.pub_ScreenLeft, "33");

    // The user's screen file (written at the first quit) wins over the
    // administrator's, while the settings still come from the administrator.
    ASSERT_TRUE(f.prepareOwn(&error));
    ASSERT_TRUE(writeScreenFile(f.own, {300, 400}, &error));
    readSettingsFiles(s, f);
    EXPECT_EQ(s.pub_Orbel1, "admin.example");
    EXPECT_EQ(s.pub_ScreenLeft, "300");
    EXPECT_EQ(s.pub_ScreenTop, "400");

    // Once the user saved, their own file is the one read.
    ASSERT_TRUE(writeConfigFile(settingsWithServer("own.example"), f.own, {1, 2}, &error));
    readSettingsFiles(s, f);
    EXPECT_EQ(s.pub_Orbel1, "own.example");
    EXPECT_EQ(s.pub_ScreenLeft, "300");

    // No file anywhere: defaults, not read.
    QTemporaryDir empty;
    Settings none;
    readSettingsFiles(none, {empty.filePath("p"), empty.filePath("o")});
    EXPECT_FALSE(none.pub_ConfigReadOK);
}

// A new settings file is readable by all only beside the program of a shared
// installation (the superuser's folder that others enter); owner-only in the
// user's own folders. Whether a user can read the administrator's file is
// asked of the system.
TEST(SettingsFolders, NewFilesAreForAllOnlyInASharedProgramFolder)
{
    const struct
    {
        bool programFolder, superusers, othersEnter;
        FileAccess access;
    } cases[] = {
        {true, true, true, FileAccess::ReadableByAll}, {true, true, false, FileAccess::OwnerOnly},
        {true, false, true, FileAccess::OwnerOnly},    {false, true, true, FileAccess::OwnerOnly},
        {false, false, false, FileAccess::OwnerOnly},
    };
    for (const auto& c : cases)
        EXPECT_EQ(newSettingsFileAccess(c.programFolder, c.superusers, c.othersEnter), c.access)
            << c.programFolder << c.superusers << c.othersEnter;

    QTemporaryDir tmp;
    const QString program = tmp.filePath("program");
    const QString own = tmp.filePath("home/.config/Zelpho");
    QDir().mkpath(program);
    QDir().mkpath(own);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(newSettingsFileAccess(own, program), FileAccess::OwnerOnly);
    EXPECT_EQ(newSettingsFileAccess(program, program),
              getuid() == 0 ? FileAccess::ReadableByAll : FileAccess::OwnerOnly);

    // The administrator's file, readable or not; the user's own file first.
    const SettingsFolders folders{program, own};
    EXPECT_EQ(unreadableAdministratorsFile(folders), QString()); // none there
    put(program + "/ZelphoConfig.txt", "x");
    EXPECT_EQ(unreadableAdministratorsFile(folders), QString());
    if (getuid() != 0) {
        QFile::setPermissions(program + "/ZelphoConfig.txt", {});
        EXPECT_EQ(unreadableAdministratorsFile(folders), program + "/ZelphoConfig.txt");
        put(own + "/ZelphoConfig.txt", "mine");
        EXPECT_EQ(unreadableAdministratorsFile(folders), QString());
    }
}
