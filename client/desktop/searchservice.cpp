#include "client/desktop/searchservice.h"

#include "client/remote/channel.h"
#include "client/remote/commandline.h"
#include "shared/settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QThread>

#include <cstdio>

namespace zelpho::desktop {
namespace {

// As `zelpho --dial` waits: for a client to start, and for it to take the
// request (then the action's own limits bound the answer).
constexpr std::chrono::milliseconds kStartLimit{10000};
constexpr std::chrono::milliseconds kReplyLimit{15000};

// KRunner's kinds of match (Plasma::QueryMatch::Type).
constexpr int kPossibleMatch = 20;
constexpr int kExactMatch = 100;

void say(const QString& line)
{
    std::fputs(("zelpho: " + remote::printable(line, -1) + '\n').toLocal8Bit().constData(), stderr);
}

QString dialIcon()
{
    return QStringLiteral("call-start");
}

QString personIcon()
{
    return QStringLiteral("avatar-default");
}

std::chrono::milliseconds idleTime()
{
    // For tests only: a shorter wait before the process ends.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZELPHO_SEARCH_IDLE_MS", &ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : kSearchIdle;
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& out, const RunnerMatch& m)
{
    out.beginStructure();
    out << m.id << m.text << m.icon << m.type << m.relevance << m.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, RunnerMatch& m)
{
    in.beginStructure();
    in >> m.id >> m.text >> m.icon >> m.type >> m.relevance >> m.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const RunnerAction& a)
{
    out.beginStructure();
    out << a.id << a.text << a.icon;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, RunnerAction& a)
{
    in.beginStructure();
    in >> a.id >> a.text >> a.icon;
    in.endStructure();
    return in;
}

SearchService::SearchService(const SettingsFolders& folders, bool english, QByteArray program,
                             std::chrono::milliseconds idle)
    : m_answers(folders, english), m_program(std::move(program))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idle);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // A dial on its way keeps the process until it is answered.
        if (m_forwarding > 0)
            m_idle.start();
        else
            emit this->idle();
    });
    m_idle.start();
}

void SearchService::touch()
{
    m_idle.start();
}

void SearchService::dial(const QString& text, const QString& name)
{
    forward(QStringLiteral("dial"), int(remote::Request::Kind::Dial), text, name);
}

void SearchService::show(const QString& text)
{
    forward(QStringLiteral("show"), int(remote::Request::Kind::Show), text);
}

void SearchService::forward(const QString& what, int kind, const QString& text, const QString& name)
{
    touch();
    ++m_forwarding;
    const remote::Request request{remote::Request::Kind(kind), text, 0, name};
    const QByteArray program = m_program;
    // The way `zelpho --dial` goes, waits included, on a thread of its own:
    // the next question is answered meanwhile.
    QThread* worker = QThread::create([this, request, program, what] {
        QString error;
        remote::RequestOutcome outcome;
        if (const std::optional<remote::ChannelPaths> paths =
                remote::channelPathsForThisUser(&error)) {
            remote::ForwardResult r =
                remote::forwardOrStart(*paths, request, program, false, kStartLimit, kReplyLimit);
            // A client from before names in requests refuses one with a
            // name and sends nothing: the number alone, then.
            if (!request.name.isEmpty() && r.kind == remote::ForwardResult::Kind::Replied &&
                r.reply.status == remote::Status::Refused) {
                remote::Request numberOnly = request;
                numberOnly.name.clear();
                r = remote::forwardOrStart(*paths, numberOnly, program, false, kStartLimit,
                                           kReplyLimit);
            }
            outcome = remote::requestOutcome(r, false, false);
        } else {
            outcome = {1, QStringLiteral("nothing was sent: %1").arg(error)};
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome, what] {
                --m_forwarding;
                touch();
                if (!outcome.message.isEmpty())
                    say(QStringLiteral("%1: %2").arg(what, outcome.message));
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

QStringList GnomeSearchProvider::search(const QStringList& terms)
{
    m_service.touch();
    setDelayedReply(true);
    const QDBusMessage call = message();
    const QDBusConnection bus = connection();
    m_service.answers().ask(searchText(terms), [call, bus](const std::vector<SearchOffer>& offers) {
        QStringList ids;
        for (const SearchOffer& offer : offers)
            ids << offer.id;
        bus.send(call.createReply(ids));
    });
    return {};
}

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList& terms)
{
    return search(terms);
}

QStringList GnomeSearchProvider::GetSubsearchResultSet(const QStringList& previousResults,
                                                       const QStringList& terms)
{
    // Asked again: a slower source may have answered since the last time.
    (void)previousResults;
    return search(terms);
}

ResultMetas GnomeSearchProvider::GetResultMetas(const QStringList& ids)
{
    m_service.touch();
    ResultMetas metas;
    for (const QString& id : ids) {
        const std::optional<SearchOffer> offer = offerFromId(id, m_service.answers().english());
        if (!offer)
            continue;
        QVariantMap meta;
        meta.insert(QStringLiteral("id"), offer->id);
        meta.insert(QStringLiteral("name"), offer->name);
        meta.insert(QStringLiteral("description"), offer->description);
        meta.insert(QStringLiteral("gicon"), offer->typed ? dialIcon() : personIcon());
        meta.insert(QStringLiteral("clipboardText"), offer->number);
        metas << meta;
    }
    return metas;
}

void GnomeSearchProvider::ActivateResult(const QString& id, const QStringList& terms,
                                         uint timestamp)
{
    (void)terms;
    (void)timestamp;
    const std::optional<SearchOffer> offer = offerFromId(id, m_service.answers().english());
    if (!offer) {
        m_service.touch();
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("not a result of this provider"));
        return;
    }
    m_service.dial(offer->number, offer->typed ? QString() : offer->name);
}

void GnomeSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    (void)timestamp;
    m_service.show(searchText(terms));
}

RunnerActions KRunnerProvider::Actions()
{
    m_service.touch();
    return {};
}

RunnerMatches KRunnerProvider::Match(const QString& query)
{
    m_service.touch();
    setDelayedReply(true);
    const QDBusMessage call = message();
    const QDBusConnection bus = connection();
    m_service.answers().ask(query, [call, bus](const std::vector<SearchOffer>& offers) {
        RunnerMatches matches;
        for (size_t i = 0; i < offers.size(); ++i) {
            const SearchOffer& offer = offers[i];
            RunnerMatch m;
            m.id = offer.id;
            m.text = offer.name;
            // A query of digits is a number to dial: on top, not buried
            // under what the desktop's file search finds.
            m.icon = offer.typed ? dialIcon() : personIcon();
            m.type = offer.typed ? kExactMatch : kPossibleMatch;
            m.relevance = offer.typed ? 1.0 : std::max(0.1, 0.9 - 0.02 * double(i));
            if (!offer.description.isEmpty())
                m.properties.insert(QStringLiteral("subtext"), offer.description);
            m.properties.insert(QStringLiteral("category"), QStringLiteral("Zelpho"));
            matches << m;
        }
        bus.send(call.createReply(QVariant::fromValue(matches)));
    });
    return {};
}

void KRunnerProvider::Run(const QString& matchId, const QString& actionId)
{
    (void)actionId;
    const std::optional<SearchOffer> offer = offerFromId(matchId, m_service.answers().english());
    if (!offer) {
        m_service.touch();
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("not a match of this runner"));
        return;
    }
    m_service.dial(offer->number, offer->typed ? QString() : offer->name);
}

void KRunnerProvider::Teardown()
{
    m_service.touch();
}

int runSearchProvider(const SettingsFolders& folders, const QByteArray& program)
{
    qDBusRegisterMetaType<RunnerMatch>();
    qDBusRegisterMetaType<RunnerMatches>();
    qDBusRegisterMetaType<RunnerAction>();
    qDBusRegisterMetaType<RunnerActions>();
    qDBusRegisterMetaType<ResultMetas>();

    // The sources first: the address books are read on threads of their own
    // while this one waits for the bus, so the first question, which comes
    // as soon as the name is ours, finds them read.
    Settings settings;
    readSettingsFiles(settings, folders);
    SearchService service(folders, settings.isEnglish(), program, idleTime());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        return 1;
    }
    GnomeSearchProvider gnome(service);
    KRunnerProvider runner(service);
    // The objects first: a caller that started us by asking finds them there
    // as soon as the name is ours.
    const auto exported = QDBusConnection::ExportAllSlots;
    if (!bus.registerObject(kGnomeSearchPath, &gnome, exported) ||
        !bus.registerObject(kRunnerPath, &runner, exported)) {
        say(QStringLiteral("cannot register the search objects: %1")
                .arg(bus.lastError().message()));
        return 1;
    }
    if (!bus.registerService(kSearchBusName)) {
        say(QStringLiteral("cannot take the name %1 on the session bus: %2")
                .arg(kSearchBusName, bus.lastError().message()));
        return 1;
    }
    QObject::connect(&service, &SearchService::idle, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace zelpho::desktop
