#include "client/directory/recent.h"

#include "client/directory/match.h"
#include "shared/savefile.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace zelpho::directory {
namespace {

constexpr qint64 kMaxFile = 64 * 1024;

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
        if (int(calls.size()) >= RecentNumbers::kKept)
            break;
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
    return calls;
}

RecentNumbers::RecentNumbers(const SettingsFolders& folders, bool keep)
    : m_folders(folders), m_keep(keep)
{
}

void RecentNumbers::load()
{
    m_calls.clear();
    if (!m_keep)
        return;
    QFile file(QDir(m_folders.own).filePath(kRecentFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_calls = parseRecentFile(file.read(kMaxFile));
}

bool RecentNumbers::add(RecentCall call, QString* error)
{
    if (!m_keep)
        return true;
    call.number = field(call.number.trimmed());
    call.name = field(call.name.trimmed());
    if (call.number.isEmpty())
        return true;
    std::erase_if(m_calls, [&](const RecentCall& c) { return c.number == call.number; });
    m_calls.insert(m_calls.begin(), std::move(call));
    if (int(m_calls.size()) > kKept)
        m_calls.resize(kKept);
    return m_folders.prepareOwn(error) &&
           saveFileAtomically(QDir(m_folders.own).filePath(kRecentFileName),
                              recentFileBytes(m_calls), FileAccess::OwnerOnly, error);
}

bool RecentNumbers::clear(QString* error)
{
    m_calls.clear();
    QFile file(QDir(m_folders.own).filePath(kRecentFileName));
    if (file.exists() && !file.remove()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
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
