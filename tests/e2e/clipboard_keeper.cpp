// Stand-ins for desktop clipboard managers, of two kinds.
//
// --delay SECONDS: one that refuses an empty clipboard. It looks at the
// clipboard every 50 ms, remembers the last text it saw there and, once the
// clipboard has been empty for SECONDS (0: at its next look), puts that text
// back; prints "restored <text>" for each put-back.
//
// --take-over [--named]: one that keeps every copy, so that it outlives the
// program that made it: whenever another program owns the clipboard (it
// looks every 5 ms), it reads the text at once and takes the clipboard over
// with it 30 ms later, within 50 ms of the copy, unless another program copied
// meanwhile (the client putting its number there, or a new copy). Prints
// "kept <text>" for each. With --named it owns CLIPBOARD_MANAGER as well, as
// the desktops' own managers do.
//
// Either way a line "copy <text>" on its standard input puts the text on the
// clipboard as the manager's own (as when the user picks an entry of its
// history), and prints "copied <text>" once it owns the clipboard. Prints
// "watching" once ready. Every line but that one starts with the time of day,
// and the manager also prints what it read ("read") and each take-over it
// left out ("left").
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#ifdef KEEPER_XCB
#include <xcb/xcb.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Owns CLIPBOARD_MANAGER from a window of the toolkit's own X connection: the
// clipboard's owner and the manager's are one X client.
bool ownClipboardManager()
{
#ifdef KEEPER_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* c = x11->connection();
    const char name[] = "CLIPBOARD_MANAGER";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    std::free(atom);
    return owned;
#else
    return false;
#endif
}

// The window that owns the clipboard now (0 where that cannot be asked).
unsigned clipboardOwner()
{
#ifdef KEEPER_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 0;
    xcb_connection_t* c = x11->connection();
    const char name[] = "CLIPBOARD";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return 0;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const unsigned window = owner ? owner->owner : 0;
    std::free(owner);
    std::free(atom);
    return window;
#else
    return 0;
#endif
}

// Holds the X server for this connection alone while it lives.
class ServerGrab
{
public:
    ServerGrab()
    {
#ifdef KEEPER_XCB
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            m_connection = x11->connection();
            xcb_grab_server(m_connection);
        }
#endif
    }
    ~ServerGrab()
    {
#ifdef KEEPER_XCB
        if (m_connection) {
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
        }
#endif
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
#ifdef KEEPER_XCB
    xcb_connection_t* m_connection = nullptr;
#endif
};

// A line of what the manager did, with the time of day to set beside the
// server's log.
void say(const QString& what)
{
    std::printf("%s %s\n",
                qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                qPrintable(what));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    qint64 delayMs = -1;
    bool takeOver = false;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc)
            delayMs = qint64(std::atof(argv[++i]) * 1000);
        else if (std::strcmp(argv[i], "--take-over") == 0)
            takeOver = true;
        else if (std::strcmp(argv[i], "--named") == 0)
            named = true;
    }
    if ((delayMs < 0) == !takeOver) {
        std::fprintf(stderr, "usage: clipboard_keeper --delay SECONDS | --take-over [--named]\n");
        return 2;
    }
    if (named && !ownClipboardManager()) {
        std::fprintf(stderr, "clipboard_keeper: could not own CLIPBOARD_MANAGER\n");
        return 1;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString last;
    QElapsedTimer emptyFor; // invalid while the clipboard holds text
    QTimer look;
    QTimer keep; // from reading a copy to taking it over
    keep.setSingleShot(true);
    unsigned readFrom = 0;
    if (takeOver) {
        // Looks every 5 ms whether another program owns the clipboard; reads
        // its text at once and takes the clipboard over with it 30 ms later,
        // unless it was copied anew meanwhile (that copy is read next).
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (keep.isActive() || clipboard->ownsClipboard())
                return;
            const unsigned owner = clipboardOwner();
            const QString text = clipboard->text(QClipboard::Clipboard);
            if (owner != readFrom || text != last)
                say(QStringLiteral("read \"%1\" from 0x%2").arg(text).arg(owner, 0, 16));
            readFrom = owner;
            last = text;
            if (!last.isEmpty())
                keep.start(30);
        });
        QObject::connect(&keep, &QTimer::timeout, [&] {
            // The server held still from the look at the owner to the take-over:
            // a program copying in between would lose its copy to a stale text.
            ServerGrab grab;
            if (const unsigned owner = clipboardOwner(); owner != readFrom) {
                say(QStringLiteral("left \"%1\": now 0x%2 owns it").arg(last).arg(owner, 0, 16));
                return;
            }
            clipboard->setText(last, QClipboard::Clipboard);
            say(QStringLiteral("kept ") + last);
        });
        look.start(5);
    } else {
        QObject::connect(&look, &QTimer::timeout, [&] {
            const QString text = clipboard->text(QClipboard::Clipboard);
            if (!text.isEmpty()) {
                last = text;
                emptyFor.invalidate();
                return;
            }
            if (!emptyFor.isValid())
                emptyFor.start();
            if (last.isEmpty() || emptyFor.elapsed() < delayMs)
                return;
            clipboard->setText(last, QClipboard::Clipboard);
            emptyFor.invalidate();
            say(QStringLiteral("restored ") + last);
        });
        look.start(50);
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("copy ", 0) == 0) {
                last = QString::fromStdString(line.substr(5));
                clipboard->setText(last, QClipboard::Clipboard);
                if (clipboard->ownsClipboard()) {
                    say(QStringLiteral("copied ") + last);
                }
            }
        }
    });
    std::printf("watching\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
