#include "client/directory/recent.h"

#include "client/directory/match.h"
#include "shared/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zelpho::directory {
namespace {

// 20 lines of at most 2 x 200 characters and a time: a larger file is not
// one this program wrote, and is read as empty (and replaced at the next call).
constexpr qint64 kMaxFile = 64 * 1024;
// How long a call waits for another client's change of the list: that takes
// a read and a write of a few kilobytes.
constexpr int kLockWaitMs = 1000;

// One field of a line: no tab, no line break, nothing that moves the cursor.
QString field(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return out.left(200);
}

Kind kindFromName(QStringView name)
{
    for (Kind k : {Kind::Work, Kind::Mobile, Kind::Home})
        if (name == kindName(k))
            return k;
    return Kind::Other;
}

// A number as it is compared: "030 1234", "030-1234" and "030/1234" are one.
QString sameNumberKey(const QString& number)
{
    QString key;
    key.reserve(number.size());
    for (QChar c : number)
        if (!c.isSpace() && c != u'-' && c != u'/' && c != u'.' && c != u'(' && c != u')')
            key += c;
    return key;
}

// Newest first, each number once (its newest call), at most kKept.
void keepNewestOnce(std::vector<RecentCall>& calls)
{
    std::stable_sort(calls.begin(), calls.end(), [](const RecentCall& a, const RecentCall& b) {
        // A line without a readable time counts as the oldest.
        if (a.when.isValid() != b.when.isValid())
            return a.when.isValid();
        return a.when > b.when;
    });
    std::vector<QString> seen;
    std::erase_if(calls, [&](const RecentCall& c) {
        QString key = sameNumberKey(c.number);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return true;
        seen.push_back(std::move(key));
        return false;
    });
    if (int(calls.size()) > RecentNumbers::kKept)
        calls.resize(RecentNumbers::kKept);
}

// The file as it is now: never waits (a FIFO put in its place), never takes
// more than kMaxFile; anything but a regular file is an empty list.
std::vector<RecentCall> readRecent(const QString& path)
{
    QByteArray bytes;
    if (!readRegularFile(path, kMaxFile, &bytes))
        return {};
    return parseRecentFile(bytes);
}

// Puts `bytes` in place of the file in one step. A link there is replaced,
// never written through: the new file is renamed over the name itself.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    // Made owner-only (0600) from the start.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return true;
}

} // namespace

QByteArray recentFileBytes(const std::vector<RecentCall>& calls)
{
    QByteArray out;
    for (const RecentCall& c : calls) {
        out += c.when.toUTC().toString(Qt::ISODate).toUtf8() + '\t' + kindName(c.kind).toUtf8() +
               '\t' + field(c.number).toUtf8() + '\t' + field(c.name).toUtf8() + '\n';
    }
    return out;
}

std::vector<RecentCall> parseRecentFile(QByteArrayView bytes)
{
    std::vector<RecentCall> calls;
    for (const QByteArray& line : bytes.toByteArray().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3)
            continue;
        RecentCall c;
        c.when = QDateTime::fromString(QString::fromUtf8(parts[0]), Qt::ISODate);
        c.kind = kindFromName(QString::fromUtf8(parts[1]));
        c.number = field(QString::fromUtf8(parts[2]).trimmed());
        c.name = parts.size() > 3 ? field(QString::fromUtf8(parts[3]).trimmed()) : QString();
        if (c.number.isEmpty())
            continue;
        calls.push_back(std::move(c));
    }
    keepNewestOnce(calls);
    return calls;
}

RecentNumbers::RecentNumbers(const SettingsFolders& folders, bool keep)
    : m_folders(folders), m_keep(keep)
{
}

QString RecentNumbers::path() const
{
    return QDir(m_folders.own).filePath(kRecentFileName);
}

void RecentNumbers::load()
{
    m_calls.clear();
    if (!m_keep)
        return;
    m_calls = readRecent(path());
}

bool RecentNumbers::add(RecentCall call, QString* error)
{
    if (!m_keep)
        return true;
    call.number = field(call.number.trimmed());
    call.name = field(call.name.trimmed());
    if (call.number.isEmpty())
        return true;
    auto put = [&](std::vector<RecentCall> calls) {
        // Dialled again without a name: the name it had.
        const QString key = sameNumberKey(call.number);
        for (const RecentCall& c : calls)
            if (call.name.isEmpty() && sameNumberKey(c.number) == key) {
                call.name = c.name;
                call.kind = c.kind;
                break;
            }
        std::erase_if(calls, [&](const RecentCall& c) { return sameNumberKey(c.number) == key; });
        calls.insert(calls.begin(), call);
        if (int(calls.size()) > kKept)
            calls.resize(kKept);
        m_calls = std::move(calls);
    };
    if (!m_folders.prepareOwn(error)) {
        put(m_calls);
        return false;
    }
    // Another client of the same user (a second session, a shared home)
    // keeps the same file: the list is read, added to and written as one
    // step under a lock, so neither one's calls are lost.
    const QString file = path();
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        put(m_calls);
        if (error)
            *error = QStringLiteral("%1: in use by another program, the number is not kept there")
                         .arg(file);
        return false;
    }
    put(readRecent(file));
    return replaceFile(file, recentFileBytes(m_calls), error);
}

bool RecentNumbers::clear(QString* error)
{
    m_calls.clear();
    const QString file = path();
    QLockFile lock(file + QStringLiteral(".lock"));
    // Removing needs no lock to be safe; it waits only so as not to come
    // between another client's reading and writing.
    lock.tryLock(kLockWaitMs);
    QFile item(file);
    if (QFileInfo(file).exists() || QFileInfo(file).isSymLink()) {
        if (!item.remove()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(file, item.errorString());
            return false;
        }
    }
    return true;
}

RecentSource::RecentSource(const RecentNumbers& recent) : m_recent(recent) {}

void RecentSource::search(const QString& text, Done done)
{
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation, text, done = std::move(done)] {
        if (generation != m_generation)
            return;
        const Query query = Query::parse(text);
        SearchResult result;
        for (const RecentCall& c : m_recent.calls()) {
            if (query.empty() ||
                matchScore(query, foldForSearch(c.name), numberDigits(c.number)) > 0)
                result.entries.push_back(Entry{c.name, c.number, c.kind, Origin::Recent});
        }
        done(result);
    });
}

void RecentSource::cancel()
{
    ++m_generation;
}

} // namespace zelpho::directory
