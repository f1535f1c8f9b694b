// ZelphoDesktop.conf: the client's own settings for the desktop around it,
// read and written beside the settings file without touching it.
#include "files.h"
#include "qtprint.h"

#include "shared/desktopsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelpho;
using zelpho::testing::fileBytes;
using zelpho::testing::writeFile;

namespace {

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

TEST(DesktopSettings, ParsesWhatPeopleWrite)
{
    const struct
    {
        const char* file;
        bool notifications;
    } cases[] = {
        {"", true},
        {"[Notifications]\nEnabled=false\n", false},
        {"[notifications]\nenabled = no\n", false},
        {"\xEF\xBB\xBF[Notifications]\r\nEnabled=0\r\n", false},
        {"[Notifications]\nEnabled=Nein\n", false},
        {"[Notifications]\nEnabled=off\n", false},
        {"[Notifications]\nEnabled=true\n", true},
        {"[Notifications]\nEnabled=perhaps\n", true}, // not a yes or no: the default
        {"[Notifications]\n;Enabled=false\n", true},
        {"[Notifications]\n#Enabled=false\n", true},
        {"[Tray]\nEnabled=false\n", true}, // another group's key
        {"Enabled=false\n", true},         // no group
        {"[Notifications]\nEnabled=false\n[Notifications]\nEnabled=true\n", true},
        {"[ Notifications ]\nEnabled=false", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDesktopSettings(c.file).notifications, c.notifications) << c.file;
}

TEST(DesktopSettings, WritingKeepsTheRestOfTheFile)
{
    const struct
    {
        const char* previous;
        bool notifications;
        const char* written;
    } cases[] = {
        {"", false, "[Notifications]\nEnabled=false\n"},
        {"", true, "[Notifications]\nEnabled=true\n"},
        {"[Notifications]\nEnabled=true\n", false, "[Notifications]\nEnabled=false\n"},
        {"; mine\n[Tray]\nX=1\n", false, "; mine\n[Tray]\nX=1\n[Notifications]\nEnabled=false\n"},
        {"[Notifications]\nSound=yes\n[Tray]\nX=1\n", false,
         "[Notifications]\nSound=yes\nEnabled=false\n[Tray]\nX=1\n"},
        {"[Notifications]\nSound=yes", true, "[Notifications]\nSound=yes\nEnabled=true\n"},
        {"[Notifications]\n;Enabled=true\nenabled = true\nEnabled=false\n", false,
         "[Notifications]\n;Enabled=true\nEnabled=false\n"},
        {"[Tray]\nEnabled=true\n", false, "[Tray]\nEnabled=true\n[Notifications]\nEnabled=false\n"},
    };
    for (const auto& c : cases) {
        DesktopSettings s;
        s.notifications = c.notifications;
        const QByteArray bytes = desktopSettingsBytes(s, c.previous);
        EXPECT_EQ(bytes, QByteArray(c.written)) << c.previous;
        EXPECT_EQ(parseDesktopSettings(bytes), s) << c.previous;
    }
}

TEST(DesktopSettings, ReadFromTheUsersFolderElseTheAdministrators)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const SettingsFolders folders{root.filePath("program"), root.filePath("own")};
    ASSERT_TRUE(QDir().mkpath(folders.program));
    EXPECT_TRUE(readDesktopSettings(folders).notifications) << "no file anywhere";

    ASSERT_TRUE(writeFile(QDir(folders.program).filePath(kDesktopFileName),
                          "[Notifications]\nEnabled=false\n"));
    EXPECT_FALSE(readDesktopSettings(folders).notifications) << "the administrator's";

    ASSERT_TRUE(writeFile(QDir(folders.own).filePath(kDesktopFileName), "[Notifications]\n"));
    EXPECT_TRUE(readDesktopSettings(folders).notifications) << "the user's own, without the key";
}

TEST(DesktopSettings, WrittenIntoTheUsersOwnFolderOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const SettingsFolders folders{root.filePath("program"), root.filePath("home/.config/Zelpho")};
    ASSERT_TRUE(QDir().mkpath(folders.program));
    const QString admins = QDir(folders.program).filePath(kDesktopFileName);
    ASSERT_TRUE(writeFile(admins, "[Notifications]\nEnabled=true\n"));

    QString error;
    ASSERT_TRUE(writeDesktopSettings(DesktopSettings{false}, folders, &error))
        << error.toStdString();
    const QString own = QDir(folders.own).filePath(kDesktopFileName);
    EXPECT_EQ(fileBytes(own), QByteArray("[Notifications]\nEnabled=false\n"));
    EXPECT_EQ(modeOf(own), 0600);
    EXPECT_EQ(modeOf(folders.own), 0700) << "the folder made for it is private";
    EXPECT_EQ(fileBytes(admins), QByteArray("[Notifications]\nEnabled=true\n"));
    EXPECT_FALSE(readDesktopSettings(folders).notifications);

    // What else the user's file holds stays.
    ASSERT_TRUE(writeFile(own, "[Tray]\nX=1\n[Notifications]\nEnabled=false\n"));
    ASSERT_TRUE(writeDesktopSettings(DesktopSettings{true}, folders, &error))
        << error.toStdString();
    EXPECT_EQ(fileBytes(own), QByteArray("[Tray]\nX=1\n[Notifications]\nEnabled=true\n"));
}

TEST(DesktopSettings, AFolderThatCannotBeWrittenIsSaid)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A file where the folder would have to be.
    ASSERT_TRUE(writeFile(root.filePath("blocked"), "x"));
    const SettingsFolders folders{root.path(), root.filePath("blocked/Zelpho")};
    QString error;
    EXPECT_FALSE(writeDesktopSettings(DesktopSettings{false}, folders, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
