#pragma once

#include "client/directory/directory.h"
#include "shared/settingsfolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <vector>

// The numbers dialled last, newest first, kept per user in the user's own
// settings folder (owner-only).
namespace zelpho::directory {

inline const QString kRecentFileName = QStringLiteral("ZelphoRecent.txt");

struct RecentCall
{
    QString number; // as it was in the number field
    QString name;   // when it came from a source
    Kind kind = Kind::Other;
    QDateTime when; // UTC
    friend bool operator==(const RecentCall&, const RecentCall&) = default;
};

// The file: one call a line, "TIME<TAB>KIND<TAB>NUMBER<TAB>NAME", UTF-8.
// Read as its kKept newest calls, each number once ("030 1234" and
// "030-1234" are one), whatever the order and number of its lines.
QByteArray recentFileBytes(const std::vector<RecentCall>& calls);
std::vector<RecentCall> parseRecentFile(QByteArrayView bytes);

class RecentNumbers
{
public:
    static constexpr int kKept = 20;

    // `folder`: the user's own settings folder. With `keep` false nothing is
    // read or recorded.
    RecentNumbers(const SettingsFolders& folders, bool keep);

    bool keep() const { return m_keep; }
    const std::vector<RecentCall>& calls() const { return m_calls; }

    // Reads the file (a missing one, or anything but a regular file, is an
    // empty list; reading never waits).
    void load();
    // Puts a call at the top (an earlier call of the same number goes, its
    // name stays when the new one has none), keeps the newest kKept and
    // saves. Another client's calls saved meanwhile are kept: the file is
    // read again, added to and replaced under a lock (a link in its place is
    // replaced, never written through). False and the reason when it cannot
    // be saved; the call is then kept here alone.
    bool add(RecentCall call, QString* error);
    // Forgets every call and removes the file.
    bool clear(QString* error);

private:
    QString path() const;

    SettingsFolders m_folders;
    bool m_keep;
    std::vector<RecentCall> m_calls;
};

// The recent numbers as a source: every call whose number or name matches,
// newest first; all of them for an empty text.
class RecentSource : public QObject, public Source
{
public:
    explicit RecentSource(const RecentNumbers& recent);
    void search(const QString& text, Done done) override;
    void cancel() override;

private:
    const RecentNumbers& m_recent;
    quint64 m_generation = 0;
};

} // namespace zelpho::directory
