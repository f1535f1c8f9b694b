#include "client/desktop/portalshortcuts.h"
#include "shared/coredumps.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcPortal, "zelpho.hotkeys", QtWarningMsg)

namespace zelpho {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// How long a call may take to be accepted; the answer itself (Response) may
// wait for the user as long as the desktop's dialog is open.
constexpr int kCallTimeoutMs = 10000;

struct Named
{
    Action action;
    const char* id;
    const char* english;
    const char* german;
};

constexpr Named kNames[] = {
    {Action::Dial, "dial-selection", "Zelpho: dial the selected number",
     "Zelpho: markierte Nummer wählen"},
    {Action::DialClipboard, "dial-clipboard", "Zelpho: dial the number on the clipboard",
     "Zelpho: Nummer aus der Zwischenablage wählen"},
    {Action::Answer, "answer", "Zelpho: answer the call", "Zelpho: Anruf annehmen (abheben)"},
    {Action::HangUp, "hangup", "Zelpho: hang up", "Zelpho: Gespräch trennen (auflegen)"},
};

const Named& named(Action action)
{
    for (const Named& n : kNames)
        if (n.action == action)
            return n;
    return kNames[0];
}

// The keysym names of the printable characters that are not letters or
// digits (X11 keysymdef.h, Latin-1 part).
QString keysymName(char32_t key)
{
    if ((key >= U'a' && key <= U'z') || (key >= U'0' && key <= U'9'))
        return QString(QChar(char16_t(key)));
    static const std::map<char32_t, const char*> names = {
        {U'!', "exclam"},       {U'"', "quotedbl"},    {U'#', "numbersign"},  {U'$', "dollar"},
        {U'%', "percent"},      {U'&', "ampersand"},   {U'\'', "apostrophe"}, {U'(', "parenleft"},
        {U')', "parenright"},   {U'*', "asterisk"},    {U'+', "plus"},        {U',', "comma"},
        {U'-', "minus"},        {U'.', "period"},      {U'/', "slash"},       {U':', "colon"},
        {U';', "semicolon"},    {U'<', "less"},        {U'=', "equal"},       {U'>', "greater"},
        {U'?', "question"},     {U'@', "at"},          {U'[', "bracketleft"}, {U'\\', "backslash"},
        {U']', "bracketright"}, {U'^', "asciicircum"}, {U'_', "underscore"},  {U'`', "grave"},
        {U'{', "braceleft"},    {U'|', "bar"},         {U'}', "braceright"},  {U'~', "asciitilde"},
        {U'ä', "adiaeresis"},   {U'ö', "odiaeresis"},  {U'ü', "udiaeresis"},  {U'ß', "ssharp"},
    };
    const auto it = names.find(key);
    return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

char32_t lower(char32_t key)
{
    if ((key >= U'A' && key <= U'Z') || key == U'Ä' || key == U'Ö' || key == U'Ü')
        return key + 0x20;
    return key;
}

// A dictionary argument as QtDBus hands it over: already a map, or still
// marshalled when it sits inside a variant.
QVariantMap mapOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QString pathOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QList<PortalShortcut> shortcutsOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QList<PortalShortcut>>(value.value<QDBusArgument>());
    return value.value<QList<PortalShortcut>>();
}

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString portalShortcutId(Action action)
{
    return QString::fromLatin1(named(action).id);
}

std::optional<Action> actionOfPortalShortcut(const QString& id)
{
    for (const Named& n : kNames)
        if (id == QLatin1String(n.id))
            return n.action;
    return std::nullopt;
}

QString portalShortcutDescription(Action action, bool english)
{
    return QString::fromUtf8(english ? named(action).english : named(action).german);
}

QString portalTrigger(const KeyEquivalent& keys)
{
    const QString key = keysymName(lower(keys.key));
    if (key.isEmpty())
        return {};
    QStringList parts;
    if (keys.modifiers & ModShift)
        parts << QStringLiteral("SHIFT");
    if (keys.modifiers & ModControl)
        parts << QStringLiteral("CTRL");
    if (keys.modifiers & ModAlt)
        parts << QStringLiteral("ALT");
    if (keys.modifiers & ModSuper)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

namespace {
QString senderPart(const QString& uniqueName)
{
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}
} // namespace

QString portalRequestPath(const QString& uniqueName, const QString& token)
{
    return kPortalPath + QStringLiteral("/request/") + senderPart(uniqueName) + QLatin1Char('/') +
           token;
}

QString portalSessionPath(const QString& uniqueName, const QString& token)
{
    return kPortalPath + QStringLiteral("/session/") + senderPart(uniqueName) + QLatin1Char('/') +
           token;
}

QList<PortalShortcut> portalShortcutsFor(const std::vector<GlobalShortcut>& shortcuts, bool english)
{
    QList<PortalShortcut> out;
    for (const GlobalShortcut& shortcut : shortcuts) {
        if (!mayHoldSystemWide(shortcut.keys))
            continue;
        PortalShortcut p{
            portalShortcutId(shortcut.action),
            {{QStringLiteral("description"), portalShortcutDescription(shortcut.action, english)}}};
        if (const QString trigger = portalTrigger(shortcut.keys); !trigger.isEmpty())
            p.properties.insert(QStringLiteral("preferred_trigger"), trigger);
        out << p;
    }
    return out;
}

bool PressTracker::press(const QString& id, qint64 nowMs)
{
    const auto it = m_down.find(id);
    const bool repeat = it != m_down.end() && nowMs - it->second <= kStalePressMs;
    m_down[id] = nowMs;
    return !repeat;
}

void PressTracker::release(const QString& id)
{
    m_down.erase(id);
}

void probeGlobalShortcutsPortal(const QDBusConnection& bus, int timeoutMs, QObject* context,
                                std::function<void(uint version)> done)
{
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [done] { done(0); });
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kShortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         uint version = 0;
                         if (reply.isError())
                             qCInfo(lcPortal).noquote()
                                 << "no GlobalShortcuts portal:" << reply.error().message();
                         else
                             version = reply.value().variant().toUInt();
                         done(version);
                     });
}

namespace {
// Live sessions with the portal: the process stays open to its own user's
// /proc reads while any is (one may still be closing when the next starts),
// and goes back to what it was after the last.
int livePortalClients = 0;
bool inspectableBefore = true;
} // namespace

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus, bool english, QObject* parent)
    : QObject(parent), m_bus(bus), m_english(english)
{
    // The portal refuses a caller whose /proc/PID/root it cannot open, which
    // is every non-dumpable one when it runs as an ordinary user.
    if (livePortalClients++ == 0)
        inspectableBefore = allowInspectionBySameUser(true);
    registerTypes();
    // Only the portal's own signals count: QtDBus drops those of any other
    // sender, so another program cannot press the shortcuts.
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                  this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Deactivated"),
                  this, SLOT(onDeactivated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts()
{
    unsubscribeResponse();
    if (!m_session.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kPortalService, m_session, kSessionInterface, QStringLiteral("Close"));
        m_bus.send(close);
    }
    if (--livePortalClients == 0)
        allowInspectionBySameUser(inspectableBefore);
}

void PortalShortcuts::setShortcuts(const std::vector<GlobalShortcut>& shortcuts)
{
    m_wanted.clear();
    for (const GlobalShortcut& shortcut : shortcuts)
        if (mayHoldSystemWide(shortcut.keys))
            m_wanted.push_back(shortcut);
    advance();
}

void PortalShortcuts::advance()
{
    if (m_busy)
        return;
    if (m_session.isEmpty()) {
        createSession();
        return;
    }
    if (!m_bound || *m_bound != m_wanted)
        bind();
}

QString PortalShortcuts::nextToken()
{
    return QStringLiteral("zelpho_%1_%2")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
        .arg(++m_tokens);
}

void PortalShortcuts::createSession()
{
    const QString token = nextToken();
    const QString sessionToken = nextToken();
    call(Pending::CreateSession, QStringLiteral("CreateSession"),
         {QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), sessionToken}}},
         token);
}

void PortalShortcuts::bind()
{
    m_binding = m_wanted;
    const QString token = nextToken();
    call(Pending::Bind, QStringLiteral("BindShortcuts"),
         {QVariant::fromValue(QDBusObjectPath(m_session)),
          QVariant::fromValue(portalShortcutsFor(m_binding, m_english)), QString(),
          QVariantMap{{QStringLiteral("handle_token"), token}}},
         token);
}

bool PortalShortcuts::call(Pending what, const QString& method, const QVariantList& arguments,
                           const QString& token)
{
    if (!m_bus.isConnected()) {
        emit failed(QStringLiteral("no session bus"));
        return false;
    }
    // The answer comes as a signal on the request's path; listen before
    // asking, or a quick portal answers before anyone listens.
    subscribeResponse(portalRequestPath(m_bus.baseService(), token));
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    message.setArguments(arguments);
    m_busy = true;
    m_pending = what;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalShortcuts::callFinished);
    return true;
}

void PortalShortcuts::callFinished(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QString why = reply.error().message();
        qCWarning(lcPortal).noquote() << "desktop portal:" << why;
        if (m_pending == Pending::Bind)
            m_bound = m_binding; // the same shortcuts would fail the same way
        finishRequest();
        emit failed(why);
        return;
    }
    // Portals before 0.9 chose the path themselves.
    if (const QString path = reply.value().path(); path != m_requestPath) {
        unsubscribeResponse();
        subscribeResponse(path);
    }
}

void PortalShortcuts::onResponse(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (message.path() != m_requestPath || m_pending == Pending::None || args.size() < 2)
        return;
    const uint response = args[0].toUInt();
    const QVariantMap results = mapOf(args[1]);
    const Pending what = m_pending;
    finishRequest();

    if (what == Pending::CreateSession) {
        m_session = pathOf(results.value(QStringLiteral("session_handle")));
        if (response != 0 || m_session.isEmpty()) {
            m_session.clear();
            emit failed(QStringLiteral("the desktop portal refused a session (%1)").arg(response));
            return;
        }
        m_bus.connect(kPortalService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed(QDBusMessage)));
        qCInfo(lcPortal).noquote() << "portal session" << m_session;
        advance();
        return;
    }

    m_bound = m_binding;
    if (response != 0) {
        // 1: the user declined in the desktop's dialog. Asked again only
        // when the registrations change.
        emit failed(
            QStringLiteral("the desktop portal did not bind the shortcuts (%1)").arg(response));
    } else {
        QStringList names;
        for (const PortalShortcut& s : shortcutsOf(results.value(QStringLiteral("shortcuts")))) {
            const QString trigger =
                s.properties.value(QStringLiteral("trigger_description")).toString();
            names << (trigger.isEmpty() ? s.id : s.id + QStringLiteral(": ") + trigger);
        }
        qCInfo(lcPortal).noquote() << "portal bound" << names.join(QStringLiteral(", "));
        emit bound(names);
    }
    advance();
}

void PortalShortcuts::onActivated(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || m_session.isEmpty() || pathOf(args[0]) != m_session)
        return;
    const QString id = args[1].toString();
    const std::optional<Action> action = actionOfPortalShortcut(id);
    // Only what this client bound: a registration left out (a typed key)
    // stays out, whatever the desktop remembers from earlier.
    const bool isBound = action && m_bound &&
                         std::any_of(m_bound->begin(), m_bound->end(),
                                     [&](const GlobalShortcut& s) { return s.action == *action; });
    if (!isBound || !m_presses.press(id, monotonicMs()))
        return;
    emit activated(*action);
}

void PortalShortcuts::onDeactivated(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || m_session.isEmpty() || pathOf(args[0]) != m_session)
        return;
    m_presses.release(args[1].toString());
}

void PortalShortcuts::onSessionClosed(const QDBusMessage& message)
{
    if (message.path() != m_session)
        return;
    m_bus.disconnect(kPortalService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
    m_bound.reset();
    // The desktop ended it; the next reload of the registrations asks again.
    emit failed(QStringLiteral("the desktop portal closed the session"));
}

void PortalShortcuts::subscribeResponse(const QString& path)
{
    m_requestPath = path;
    m_bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

void PortalShortcuts::unsubscribeResponse()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kPortalService, m_requestPath, kRequestInterface, QStringLiteral("Response"),
                     this, SLOT(onResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalShortcuts::finishRequest()
{
    unsubscribeResponse();
    m_busy = false;
    m_pending = Pending::None;
}

} // namespace zelpho
