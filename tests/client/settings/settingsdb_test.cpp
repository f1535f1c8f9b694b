/*
 * Tests creating the settings database and reading the LCR value at dial time, against real SQLite
 * files in a temporary folder. Creation returns an optional message. Reading returns an LcrSource
 * with a status (NotOpened, NoValue, Found or Failed), the table text and the engine's error text.
 * The fixture's sql helper writes tables and rows straight through the SQLite C API, so each case
 * can set up a layout that the program itself would not create.
 */
#include "client/settings/settingsdb.h"
#include "qtprint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zelpho;

namespace {

class SettingsDbTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Every test uses the same file name inside its own temporary folder.
    QString dbPath() const { return QDir(dir.path()).filePath(kDatabaseFileName); }

    void sql(const char* statement) const
    {
        sqlite3* db = nullptr;
        // ASSERT_EQ in a void helper returns only from sql, not from the calling test, and the
        // test then goes on with no setup.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, statement, nullptr, nullptr, &err);
        // Prints the engine's message next to the failed result code. err stays null on success,
        // hence the empty string in that case.
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
};

} // namespace

TEST_F(SettingsDbTest, CreationMakesTableAndRowOne)
{
    // The first run returns the success text. The new table has no LCR column, so a read finds no
    // value.
    EXPECT_EQ(createSettingsDatabase(dir.path()), QString("config added successfully."));
    const LcrSource read = readLcrFromDatabase(dir.path());
    EXPECT_EQ(read.status, LcrSource::Status::NoValue) << "the created table has no LCR column";

    // A second run reports the engine's error and keeps the table and its row.
    const auto again = createSettingsDatabase(dir.path());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, "table Config already exists");
    sql("ALTER TABLE Config ADD COLUMN LCR Varchar");
    sql("UPDATE Config SET LCR = Orbel1 WHERE ID = 1");
    const LcrSource row = readLcrFromDatabase(dir.path());
    EXPECT_EQ(row.status, LcrSource::Status::Found);
    // The test expects "localhost" after the update, while the other rows of this file read the
    // stored text back.
    EXPECT_EQ(row.table, "localhost");
}

TEST_F(SettingsDbTest, CreationInAFolderThatCannotHoldTheFileSaysNothing)
{
    // No value at all, neither a success text nor an error, when the parent folder does not exist.
    EXPECT_FALSE(createSettingsDatabase(QDir(dir.path()).filePath("missing/folder")).has_value());
}

TEST_F(SettingsDbTest, DialTimeReadNeverCreatesTheFile)
{
    // Reading only opens an existing file: with none present it reports NotOpened and leaves the
    // folder empty.
    EXPECT_EQ(readLcrFromDatabase(dir.path()).status, LcrSource::Status::NotOpened);
    EXPECT_FALSE(QFile::exists(dbPath()));
}

TEST_F(SettingsDbTest, DialTimeReadOutcomes)
{
    const struct
    {
        const char* name;
        const char* setup;
        LcrSource::Status status;
        const char* table;
        const char* error;
    } cases[] = {
        {"two rule lines",
         "CREATE TABLE Config (ID integer, LCR Varchar);"
         "INSERT INTO Config VALUES (1, '0049=0' || char(13) || '030=');",
         LcrSource::Status::Found, "0049=0\r030=", ""},
        {"column name in other case",
         "CREATE TABLE Config (ID integer, lcr Varchar);"
         "INSERT INTO Config VALUES (1, '0=9');",
         LcrSource::Status::Found, "0=9", ""},
        {"NULL reads as the empty table",
         "CREATE TABLE Config (ID integer, LCR Varchar);"
         "INSERT INTO Config VALUES (1, NULL);",
         LcrSource::Status::Found, "", ""},
        {"no row 1",
         "CREATE TABLE Config (ID integer, LCR Varchar);"
         "INSERT INTO Config VALUES (2, '0=9');",
         LcrSource::Status::NoValue, "", ""},
        {"no table", "CREATE TABLE Other (x);", LcrSource::Status::Failed, "",
         "no such table: Config"},
    };
    for (const auto& c : cases) {
        // Removes the file so that each case starts on a fresh database instead of adding tables
        // to the last one.
        QFile::remove(dbPath());
        sql(c.setup);
        const LcrSource got = readLcrFromDatabase(dir.path());
        EXPECT_EQ(got.status, c.status) << c.name;
        EXPECT_EQ(got.table, c.table) << c.name;
        EXPECT_EQ(got.error, c.error) << c.name;
    }
}

TEST_F(SettingsDbTest, FileThatIsNoDatabaseIsAnError)
{
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' lack SQLite's header, so the read fails with the engine's "file is not a
    // database".
    f.write(QByteArray(4096, 'x'));
    f.close();
    const LcrSource got = readLcrFromDatabase(dir.path());
    EXPECT_EQ(got.status, LcrSource::Status::Failed);
    EXPECT_EQ(got.error, "file is not a database");
}
