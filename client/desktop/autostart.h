#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// "Start with the session": the client started by the desktop when the user
// logs in, as `zelpho --hidden`. Outside a sandbox that is an XDG autostart
// entry of the client's own, $XDG_CONFIG_HOME/autostart/org.zelpho.Zelpho.desktop
// (written whole in one step, removed to turn it off; no other file there is
// ever touched). A sandboxed client (Flatpak, Snap) cannot write there; it asks
// the desktop portal's Background interface instead. The setting's state is
// whether the entry exists: nothing of it goes into the settings file.
namespace zelpho::autostart {

inline constexpr char kDesktopId[] = "org.zelpho.Zelpho";
inline constexpr char kIcon[] = "org.zelpho.Zelpho";

// $XDG_CONFIG_HOME/autostart/org.zelpho.Zelpho.desktop, for the folder the
// user's configuration lives in (`configHome`: $XDG_CONFIG_HOME, else
// ~/.config).
QString entryPath(const QString& configHome);
// The same for the running user (QStandardPaths' generic configuration folder).
QString entryPath();

// One argument of an Exec line as the desktop entry format wants it:
// quoted where it holds a reserved character, `%` doubled, and escaped once
// more as a string value. Empty when it cannot stand in an Exec line (a line
// break or another control character).
QString execArgument(const QString& argument);
// The entry's text: runs `program --hidden`. Empty when the program's path
// cannot stand in an Exec line.
QByteArray entryText(const QString& program);

// Whether the entry is there (a file of that name, ours or another's put there
// by hand: either way the desktop starts the client).
bool isEnabled(const QString& path);
// Writes the entry (with its folder) or removes it. False with a reason that
// names the file.
bool enable(const QString& path, const QString& program, QString* error);
bool disable(const QString& path, QString* error);

// The way to take: the portal where the client runs in a sandbox and the
// portal offers Background (version 1 and later), else the entry. A client
// outside a sandbox writes its entry itself: the portal names an unsandboxed
// program by no application id and would start nothing.
enum class Way { Entry, Portal };
Way chooseWay(bool sandboxed, uint backgroundVersion);
// Flatpak's /.flatpak-info or Snap's $SNAP.
bool runsSandboxed();

// What the portal answered: whether the desktop will start the client.
struct PortalAnswer
{
    bool answered = false; // false: no portal, an error, or the user cancelled
    bool autostart = false;
    QString error;
};

// Asks org.freedesktop.portal.Background.RequestBackground with `autostart`,
// `commandline` and `reason`, without blocking: `done` runs on `context`'s
// thread when the portal answers (a dialog may ask the user first), with
// answered false when there is no Background of version 1 or more or the
// request failed. `context` going away drops the answer.
void requestFromPortal(const QDBusConnection& bus, bool autostart, const QStringList& commandline,
                       const QString& reason, QObject* context,
                       std::function<void(const PortalAnswer&)> done);
// The Background portal's version on `bus` (0: none), asked without blocking.
void portalBackgroundVersion(const QDBusConnection& bus, QObject* context,
                             std::function<void(uint)> done);

} // namespace zelpho::autostart
