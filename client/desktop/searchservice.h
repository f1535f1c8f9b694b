#pragma once

#include "client/desktop/searchprovider.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

// `zelpho --search-provider`: the desktop's search on the session bus,
// under one name, as GNOME Shell's search provider and as a KRunner runner.
// Activating a result dials it through the running client, as
// `zelpho --dial` does; the process ends after a while without questions.
namespace zelpho::desktop {

inline const QString kSearchBusName = QStringLiteral("org.zelpho.Zelpho.SearchProvider");
inline const QString kGnomeSearchPath = QStringLiteral("/org/zelpho/Zelpho/SearchProvider");
inline const QString kRunnerPath = QStringLiteral("/org/zelpho/Zelpho/Runner");
// How long the process waits for the next question before it ends. Tests
// shorten it with ZELPHO_SEARCH_IDLE_MS (milliseconds; for tests only).
inline constexpr std::chrono::milliseconds kSearchIdle{60000};

// KRunner's match: id, text, icon name, type, relevance, properties.
struct RunnerMatch
{
    QString id;
    QString text;
    QString icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
using RunnerMatches = QList<RunnerMatch>;
// KRunner's action: id, text, icon name.
struct RunnerAction
{
    QString id;
    QString text;
    QString icon;
};
using RunnerActions = QList<RunnerAction>;
using ResultMetas = QList<QVariantMap>;

QDBusArgument& operator<<(QDBusArgument& out, const RunnerMatch& m);
const QDBusArgument& operator>>(const QDBusArgument& in, RunnerMatch& m);
QDBusArgument& operator<<(QDBusArgument& out, const RunnerAction& a);
const QDBusArgument& operator>>(const QDBusArgument& in, RunnerAction& a);

// What the two interfaces share: the answers, the dials and the idle time.
class SearchService : public QObject
{
    Q_OBJECT
public:
    // `program`: this program's file, started as the client when none runs.
    SearchService(const SettingsFolders& folders, bool english, QByteArray program,
                  std::chrono::milliseconds idle);

    SearchAnswers& answers() { return m_answers; }
    // Every question and activation keeps the process for another idle time.
    void touch();
    // Dials `text` through the running client (started if need be), off
    // this thread; the outcome goes to stderr, as `zelpho --dial` says it.
    // `name`: the result's name, for the client's notice and recent numbers.
    void dial(const QString& text, const QString& name = {});
    // Brings the client's window up with `text` in the number field.
    void show(const QString& text);

signals:
    void idle();

private:
    void forward(const QString& what, int kind, const QString& text, const QString& name = {});

    SearchAnswers m_answers;
    QByteArray m_program;
    QTimer m_idle;
    int m_forwarding = 0;
};

// org.gnome.Shell.SearchProvider2 at kGnomeSearchPath.
class GnomeSearchProvider : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit GnomeSearchProvider(SearchService& service) : m_service(service) {}

public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    zelpho::desktop::ResultMetas GetResultMetas(const QStringList& ids);
    void ActivateResult(const QString& id, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    QStringList search(const QStringList& terms);
    SearchService& m_service;
};

// org.kde.krunner1 at kRunnerPath.
class KRunnerProvider : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit KRunnerProvider(SearchService& service) : m_service(service) {}

public slots:
    zelpho::desktop::RunnerActions Actions();
    zelpho::desktop::RunnerMatches Match(const QString& query);
    void Run(const QString& matchId, const QString& actionId);
    // Called by KRunner when its window closes: nothing is held per session.
    void Teardown();

private:
    SearchService& m_service;
};

// Registers the types, the objects and the name on the session bus and
// runs until idle. The exit status: 0 after the idle time, 1 when the bus
// or the name cannot be had (the reason on stderr).
int runSearchProvider(const SettingsFolders& folders, const QByteArray& program);

} // namespace zelpho::desktop

Q_DECLARE_METATYPE(zelpho::desktop::RunnerMatch)
Q_DECLARE_METATYPE(zelpho::desktop::RunnerAction)
