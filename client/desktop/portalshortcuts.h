#pragma once

#include "client/desktop/registeredshortcuts.h"
#include "shared/services.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusPendingCallWatcher;

// System-wide shortcuts through the desktop portal's GlobalShortcuts
// interface (Wayland desktops: KDE Plasma 5.27+, GNOME 48+, Hyprland). The
// client only proposes a trigger; the desktop decides the binding and lets
// the user change it in its own settings.
namespace zelpho {

// One shortcut as the portal takes and reports it: D-Bus `(sa{sv})`.
struct PortalShortcut
{
    QString id;
    QVariantMap
        properties; // "description", "preferred_trigger"; the portal adds "trigger_description"
    friend bool operator==(const PortalShortcut&, const PortalShortcut&) = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The portal's names of the four services' shortcuts ("dial-selection",
// "dial-clipboard", "answer", "hangup") and back.
QString portalShortcutId(Action action);
std::optional<Action> actionOfPortalShortcut(const QString& id);

// What the desktop's shortcut settings show for a service, in the client's
// language ("Zelpho: dial the selected number").
QString portalShortcutDescription(Action action, bool english);

// The keys in the shortcuts format of the XDG portals: modifiers SHIFT, CTRL,
// ALT, LOGO, then the key's keysym name ("CTRL+LOGO+w"). Empty when the key
// has no name there; the desktop then lets the user choose the keys.
QString portalTrigger(const KeyEquivalent& keys);

// The object paths the portal gives a request or a session that the caller
// (`uniqueName`, the bus name ":1.42") named by `token`.
QString portalRequestPath(const QString& uniqueName, const QString& token);
QString portalSessionPath(const QString& uniqueName, const QString& token);

// What is bound for the registrations: those that may be held system-wide,
// each with its id, description and preferred trigger.
QList<PortalShortcut> portalShortcutsFor(const std::vector<GlobalShortcut>& shortcuts,
                                         bool english);

// A key held down is one press. A press of a shortcut that is still down
// (pressed, not yet released) belongs to the press before, unless the last
// signal for it came more than `kStalePressMs` ago: a desktop that repeats a
// held key repeats far more often, so the release was lost.
class PressTracker
{
public:
    static constexpr qint64 kStalePressMs = 1000;
    // True when this is a new press; `nowMs` from a monotonic clock.
    bool press(const QString& id, qint64 nowMs);
    void release(const QString& id);

private:
    std::map<QString, qint64> m_down; // id -> time of its last press or repeat
};

// Asks the session bus's portal whether it offers GlobalShortcuts. `done` runs
// once, from the event loop, with the interface's version (0: not offered, no
// portal, no session bus), at the latest after `timeoutMs`. Never blocks.
void probeGlobalShortcutsPortal(const QDBusConnection& bus, int timeoutMs, QObject* context,
                                std::function<void(uint version)> done);

// One portal session holding the four services' shortcuts.
class PortalShortcuts : public QObject
{
    Q_OBJECT
public:
    // `english`: the language of the descriptions the desktop shows.
    PortalShortcuts(const QDBusConnection& bus, bool english, QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // Binds the shortcuts that may be held system-wide, creating the session
    // first. Registrations equal to those already bound bind nothing again,
    // so a trigger the user changed in the desktop's settings stays.
    void setShortcuts(const std::vector<GlobalShortcut>& shortcuts);

    bool isBound() const { return m_bound.has_value() && !m_busy; }
    // The portal gave a session (and has not closed it).
    bool hasSession() const { return !m_session.isEmpty(); }

signals:
    // A bound shortcut was pressed (once per press, however long it is held).
    void activated(zelpho::Action action);
    // The portal bound the shortcuts: "dial-selection: Ctrl+Meta+W", ... as the
    // desktop reports them.
    void bound(const QStringList& shortcuts);
    // The session or a bind failed, or the user declined it.
    void failed(const QString& why);

private slots:
    // QtDBus delivers signals of other processes to slots named by signature.
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    enum class Pending { None, CreateSession, Bind };

    void advance();
    void createSession();
    void bind();
    bool call(Pending what, const QString& method, const QVariantList& arguments,
              const QString& token);
    void callFinished(QDBusPendingCallWatcher* watcher);
    void subscribeResponse(const QString& path);
    void unsubscribeResponse();
    void finishRequest();
    QString nextToken();

    QDBusConnection m_bus;
    bool m_english;
    std::vector<GlobalShortcut> m_wanted;
    std::optional<std::vector<GlobalShortcut>> m_bound; // what the last bind was given
    std::vector<GlobalShortcut> m_binding;              // what the bind in flight was given
    QString m_session;
    bool m_busy = false;
    bool m_broken = false; // the portal refused the session: no further tries
    Pending m_pending = Pending::None;
    QString m_requestPath;
    PressTracker m_presses;
    int m_tokens = 0;
};

} // namespace zelpho

Q_DECLARE_METATYPE(zelpho::PortalShortcut)
