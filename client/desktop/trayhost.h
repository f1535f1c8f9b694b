#pragma once

#include <QDBusConnection>
#include <QObject>

class QTimer;

namespace zelpho {

// Whether the desktop shows tray icons, found out before Qt is asked. Qt
// decides once per process whether its tray icons are StatusNotifierItems
// (a host registered with org.kde.StatusNotifierWatcher on the session bus:
// KDE Plasma, GNOME with the AppIndicator extension) and keeps that first
// answer; a client that asked while the desktop was still starting (the
// watcher there, its host not yet) would stay on the X11 tray, or without a
// tray, for good. So Qt is asked only once a host is there, or once it is
// clear that none comes and an X11 tray (XEmbed) holds its selection.
class TrayHostWatch : public QObject
{
    Q_OBJECT
public:
    enum class Host {
        Unknown,            // still asking, or waiting for the watcher's host
        StatusNotifierItem, // a host is registered with the watcher
        XEmbed,             // no host, but an X11 tray owns its selection
        None,               // neither (yet): a host may still register later
    };

    // `x11`: the client draws through X11 (xcb), where an XEmbed tray can
    // show it. `hostWaitMs`: how long a watcher without a host is waited for
    // before the X11 tray (or none) is taken.
    TrayHostWatch(const QDBusConnection& bus, bool x11, int hostWaitMs, QObject* parent = nullptr);

    // Asks the watcher; `changed` follows (at once where there is no bus).
    void start();
    Host host() const { return m_host; }

signals:
    // The first answer; later a StatusNotifierItem host that registered
    // after the answer was None, and None when that host goes again.
    void changed(zelpho::TrayHostWatch::Host host);

private slots:
    void hostRegistered();
    void hostGone();

private:
    void askWatcher();
    void noHost();
    void settle(Host host);

    QDBusConnection m_bus;
    bool m_x11;
    QTimer* m_wait = nullptr;
    Host m_host = Host::Unknown;
};

// An X11 tray (XEmbed) owns _NET_SYSTEM_TRAY_S<n> on the client's X screen.
// Asked over the client's own X connection; false on any other platform.
bool xembedTrayPresent();

} // namespace zelpho
