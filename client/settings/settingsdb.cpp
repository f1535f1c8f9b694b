#include "client/settings/settingsdb.h"

#include "shared/settingsfile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace zelpho {
namespace {

// A database that waits on another writer longer than this is reported as busy
// rather than freezing the dial.
constexpr int kBusyTimeoutMs = 250;

// The dial-time read gives up after as long again: a query that runs away (a
// view over an endless recursive query) must not freeze the dial.
constexpr int kReadDeadlineMs = 250;
// Virtual machine steps between two looks at the clock.
constexpr int kProgressSteps = 1000;

// A database file larger than this is not read; nor is a text longer than
// the limit below built, however the query composes it.
constexpr qint64 kMaxDatabaseBytes = 64 * 1024 * 1024;
constexpr int kMaxTextBytes = 64 * 1024 * 1024;

class Database
{
public:
    Database(const QString& path, int flags)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        } else {
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        }
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    QString errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // Runs one statement; returns false with the engine's message on error.
    bool exec(const QString& sql, QString* error)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        if (error)
            *error = message ? QString::fromUtf8(message) : errorMessage();
        sqlite3_free(message);
        return false;
    }

private:
    sqlite3* m_db = nullptr;
};

class Statement
{
public:
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        m_ok = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt,
                                  nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_ok; }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

QString databasePath(const QString& appDir)
{
    return QDir(appDir).filePath(kDatabaseFileName);
}

} // namespace

std::optional<QString> createSettingsDatabase(const QString& appDir)
{
    Database db(databasePath(appDir), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.isOpen())
        return std::nullopt;
    QString message;
    if (db.exec(kCreateConfigTable, &message))
        message = QStringLiteral("config added successfully.");
    // Row 1 is added either way; a row that exists already is no news.
    db.exec(kInsertSettingsRow, nullptr);
    return message;
}

LcrSource readLcrFromDatabase(const QString& appDir)
{
    LcrSource source;
    // Only a regular file of sane size is a database (a link to one is fine):
    // a FIFO would block the open, a device would be read without end.
    // Anything else reads as no database at all.
    const QString path = databasePath(appDir);
    if (!isRegularFileWithin(path, kMaxDatabaseBytes))
        return source; // NotOpened
    Database db(path, SQLITE_OPEN_READONLY);
    if (!db.isOpen())
        return source; // NotOpened
    sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, kMaxTextBytes);
    QDeadlineTimer deadline(kReadDeadlineMs);
    sqlite3_progress_handler(
        db.handle(), kProgressSteps,
        [](void* timer) { return static_cast<QDeadlineTimer*>(timer)->hasExpired() ? 1 : 0; },
        &deadline);

    Statement query(db.handle(), kSelectSettingsRow);
    if (!query.ok()) {
        source.status = LcrSource::Status::Failed;
        source.error = db.errorMessage();
        return source;
    }
    const int rc = sqlite3_step(query.get());
    if (rc == SQLITE_INTERRUPT) {
        source.status = LcrSource::Status::Failed;
        source.error = QStringLiteral("%1: %2 (after %3 ms)")
                           .arg(kDatabaseFileName, db.errorMessage())
                           .arg(kReadDeadlineMs);
        return source;
    }
    if (rc == SQLITE_DONE) {
        source.status = LcrSource::Status::NoValue;
        return source;
    }
    if (rc != SQLITE_ROW) {
        source.status = LcrSource::Status::Failed;
        source.error = db.errorMessage();
        return source;
    }
    const int columns = sqlite3_column_count(query.get());
    for (int i = 0; i < columns; ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(query.get(), i), "LCR") != 0)
            continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), i));
        const int size = sqlite3_column_bytes(query.get(), i);
        source.status = LcrSource::Status::Found;
        source.table = text ? QString::fromUtf8(text, size) : QString();
        return source;
    }
    source.status = LcrSource::Status::NoValue;
    return source;
}

} // namespace zelpho
