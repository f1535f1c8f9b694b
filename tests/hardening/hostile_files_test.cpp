// The client's files as an attacker or bad luck may leave them in the
// application folder: links to devices, FIFOs, folders, files far too large,
// a settings database whose query never ends. Each case runs in a child
// process with a deadline, so a regression fails instead of hanging, and with
// its memory bounded.
#include "childprocess.h"
#include "client/dialling/dialplan.h"
#include "client/settings/settingsdb.h"
#include "qtprint.h"
#include "shared/coredumps.h"
#include "shared/settingsfile.h"
#include "shared/shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace zelpho;
using zelpho::testing::inChildWithin;

namespace {

constexpr int kDeadlineMs = 5000;

enum class Kind { Absent, Regular, LinkToRegular, Fifo, LinkToDevZero, Folder, Sparse };

// Puts `kind` at `path`; `bytes` is the content of a regular file, `size` the
// length of a sparse one.
void place(const QString& path, Kind kind, const QByteArray& bytes = {}, qint64 size = 0)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::Absent:
        return;
    case Kind::Regular: {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return;
    }
    case Kind::LinkToRegular: {
        place(path + ".target", Kind::Regular, bytes);
        ASSERT_TRUE(QFile::link(path + ".target", path));
        return;
    }
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        return;
    case Kind::LinkToDevZero:
        ASSERT_TRUE(QFile::link("/dev/zero", path));
        return;
    case Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        return;
    case Kind::Sparse: {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        return;
    }
    }
}

QByteArray configWithUser(const char* user)
{
    Settings s;
    InitConfigData(s);
    s.pub_User = user;
    s.pub_Orbel1 = "192.0.2.10";
    return configFileBytes(s, {123, 456});
}

} // namespace

TEST(HostileFiles, SettingsAndScreenFilesAreReadOnlyWhenRegularAndOfSaneSize)
{
    const struct
    {
        const char* name;
        Kind config;
        qint64 configSize; // for a sparse file
        Kind screen;
        bool configRead;  // pub_ConfigReadOK
        const char* user; // pub_User afterwards
        const char* left; // pub_ScreenLeft afterwards
    } cases[] = {
        {"regular files", Kind::Regular, 0, Kind::Regular, true, "benutzer1", "77"},
        {"links to regular files", Kind::LinkToRegular, 0, Kind::LinkToRegular, true, "benutzer1",
         "77"},
        {"settings file a FIFO", Kind::Fifo, 0, Kind::Regular, false, "", "-"},
        {"settings file a link to /dev/zero", Kind::LinkToDevZero, 0, Kind::Regular, false, "",
         "-"},
        {"settings file a folder", Kind::Folder, 0, Kind::Regular, false, "", "-"},
        {"settings file over the bound", Kind::Sparse, kMaxConfigFileBytes + 1, Kind::Regular,
         false, "", "-"},
        {"screen file a link to /dev/zero", Kind::Regular, 0, Kind::LinkToDevZero, true,
         "benutzer1", "50"},
        {"screen file a FIFO", Kind::Regular, 0, Kind::Fifo, true, "benutzer1", "50"},
        {"screen file over 4 KB", Kind::Regular, 0, Kind::Sparse, true, "benutzer1", "50"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        place(dir.filePath(kConfigFileName), c.config, configWithUser("benutzer1"), c.configSize);
        place(dir.filePath(kScreenFileName), c.screen, screenFileBytes({77, 88}),
              kMaxScreenFileBytes + 1);
        EXPECT_TRUE(inChildWithin(kDeadlineMs, [&] {
            Settings s;
            s.pub_ScreenLeft = "-";
            readConfigFile(s, dir.path());
            const bool ok = s.pub_ConfigReadOK == c.configRead && s.pub_User == c.user &&
                            s.pub_ScreenLeft == c.left;
            if (!ok)
                std::fprintf(stderr, "%s: read %d user \"%s\" left \"%s\"\n", c.name,
                             s.pub_ConfigReadOK, qPrintable(s.pub_User),
                             qPrintable(s.pub_ScreenLeft));
            return ok;
        })) << c.name;
    }
}

TEST(HostileFiles, TheBoundHoldsAHundredThousandRoutingRows)
{
    QTemporaryDir dir;
    QByteArray bytes = configWithUser("benutzer1");
    const QByteArray row = QByteArray(150, '1') + "=0\r";
    for (int i = 0; i < 100000; ++i)
        bytes += row;
    ASSERT_LE(bytes.size(), kMaxConfigFileBytes);
    place(dir.filePath(kConfigFileName), Kind::Regular, bytes);
    Settings s;
    readConfigFile(s, dir.path());
    EXPECT_TRUE(s.pub_ConfigReadOK);
    EXPECT_EQ(s.pub_LCRtabelle.size(), 100000 * row.size());
}

TEST(HostileFiles, ReadRegularFileNeverTakesMoreThanItsBound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    place(path, Kind::Regular, QByteArray(100, 'x'));
    QByteArray bytes = "untouched";
    EXPECT_TRUE(readRegularFile(path, 100, &bytes));
    EXPECT_EQ(bytes, QByteArray(100, 'x'));
    bytes = "untouched";
    EXPECT_FALSE(readRegularFile(path, 99, &bytes));
    EXPECT_EQ(bytes, "untouched");
    EXPECT_FALSE(readRegularFile(dir.filePath("missing"), 100, &bytes));
    EXPECT_FALSE(isRegularFileWithin("/dev/null", 100));
    EXPECT_TRUE(isRegularFileWithin(path, 100));
}

namespace {

void sql(const QString& path, const char* statement)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

} // namespace

TEST(HostileFiles, TheDialTimeDatabaseReadNeverBlocksSpinsOrGrows)
{
    using S = LcrSource::Status;
    const struct
    {
        const char* name;
        Kind kind;
        const char* schema; // for a regular database
        S status;
    } cases[] = {
        {"a table with LCR", Kind::Regular,
         "CREATE TABLE Config (ID integer, LCR); INSERT INTO Config VALUES (1, '0049=0')",
         S::Found},
        {"a link to a database", Kind::LinkToRegular,
         "CREATE TABLE Config (ID integer, LCR); INSERT INTO Config VALUES (1, '0049=0')",
         S::Found},
        {"a FIFO", Kind::Fifo, nullptr, S::NotOpened},
        {"a link to /dev/zero", Kind::LinkToDevZero, nullptr, S::NotOpened},
        {"a folder", Kind::Folder, nullptr, S::NotOpened},
        {"larger than 64 MB", Kind::Sparse, nullptr, S::NotOpened},
        {"a view over an endless recursive query", Kind::Regular,
         "CREATE VIEW Config AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
         "SELECT '1' AS ID, 'a' AS LCR FROM n WHERE abs(x) < 1",
         S::Failed},
        {"a view that builds an endless text", Kind::Regular,
         "CREATE VIEW Config AS WITH RECURSIVE n(x, t) AS (SELECT 1, 'ab' UNION ALL "
         "SELECT x + 1, t || t FROM n) SELECT '1' AS ID, t AS LCR FROM n WHERE length(t) < 1",
         S::Failed},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(kDatabaseFileName);
        if (c.schema) {
            const QString real = c.kind == Kind::LinkToRegular ? path + ".target" : path;
            sql(real, c.schema);
            if (c.kind == Kind::LinkToRegular) {
                ASSERT_TRUE(QFile::link(real, path));
            }
        } else {
            place(path, c.kind, {}, 65 * 1024 * 1024);
        }
        // The read gives up after 250 ms (plus the open): the test's deadline
        // is far beyond that, on a busy machine too, and far below "never".
        EXPECT_TRUE(inChildWithin(
            kDeadlineMs,
            [&] {
                const LcrSource read = readLcrFromDatabase(dir.path());
                if (read.status != c.status) {
                    std::fprintf(stderr, "%s: status %d, error \"%s\"\n", c.name, int(read.status),
                                 qPrintable(read.error));
                    return false;
                }
                if (c.status != S::Failed)
                    return true;
                // Past the deadline the dial goes on with the settings' table, as
                // for a locked database, and the caller shows the error.
                Settings s;
                InitConfigData(s);
                s.pub_LCRtabelle = "0049=0\r";
                const DialPlan plan = planDial("0049301234", s, [&] { return read; });
                return !read.error.isEmpty() && plan.lcr.status == S::Failed &&
                       plan.afterLcr == "0301234";
            },
            256 * 1024))
            << c.name;
    }
}

// PATH splits at ':', and an empty piece is the current folder: a folder with
// such a name must not change which `defaults` a shortcut line runs.
TEST(HostileFiles, ShellLinesReachTheProgramsOfTheirFolderWhateverItsName)
{
    for (const char* folderName : {"plain", "a:b", "ends:", ":starts", "sp ace"}) {
        QTemporaryDir dir;
        const QString record = dir.filePath("ran");
        auto tool = [&](const QString& folder, const char* who) {
            QDir().mkpath(folder);
            QFile f(folder + "/defaults");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("#!/bin/sh\necho ") + who + " \"$@\" > '" +
                    QFile::encodeName(record) + "'\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const QString folder = dir.path() + "/" + folderName;
        tool(folder, "right");
        // The programs PATH would find in the pieces of the name: relative and
        // empty pieces count from the current folder.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        for (const QString& piece : folder.split(':')) {
            const QString at =
                piece.isEmpty() ? dir.path() : QDir(dir.path()).absoluteFilePath(piece);
            if (at != folder)
                tool(at, "wrong");
        }
        const ShellResult result = runShellLine("defaults write pbs x", {folder});
        QDir::setCurrent(cwd);
        EXPECT_TRUE(result.finished) << folderName;
        QFile ran(record);
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << folderName;
        EXPECT_EQ(ran.readAll(), "right write pbs x\n") << folderName;
    }
}

TEST(HostileFiles, CoreDumpsAreOffAfterTheCall)
{
    EXPECT_TRUE(inChildWithin(kDeadlineMs, [] {
        disableCoreDumps();
        struct rlimit limit = {1, 1};
        return ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 &&
               limit.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE) == 0;
    }));
}
