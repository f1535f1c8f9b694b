#include "startup_probe.h"

#include "shared/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whether `window` belongs to process `pid` (its _NET_WM_PID).
bool ownedBy(Display* display, Window window, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool owned = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
        owned = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    return owned;
}

// Waits, asleep, for the server to report a top-level window of `pid` mapped.
// The root window's MapNotify events were selected before the program started,
// so none is missed; polling the window tree instead would take CPU from the
// program being measured.
bool waitForMap(Display* display, pid_t pid, std::chrono::steady_clock::time_point limit)
{
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && ownedBy(display, event.xmap.window, pid))
                return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= limit)
            return false;
        pollfd p{fd, POLLIN, 0};
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now);
        ::poll(&p, 1, static_cast<int>(rest.count()) + 1);
    }
}

struct Start
{
    double ms = -1;
    long peakKb = 0;
};

Start startOnce(Display* display, const QString& program, const char* argument = nullptr)
{
    Start result;
    const QByteArray path = QFile::encodeName(program);
    XSync(display, True); // events of earlier runs are of no interest
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(path.constData(), path.constData(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (waitForMap(display, pid, t0 + std::chrono::seconds(10)))
        result.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Let it settle as a user would see it, then end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakKb = usage.ru_maxrss;
    return result;
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

} // namespace

void startupFigures(const QString& binDir, int runs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("start-up: no X display\n");
        return;
    }
    // A window of an earlier run may be gone by the time its event is read.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The client reads its settings beside itself: a copy in a folder of its own.
    QTemporaryDir folder;
    // A runtime folder of its own: each start becomes the client, never a
    // request to a client that runs elsewhere.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    const QString client = folder.filePath("zelpho");
    QFile::copy(QDir(binDir).filePath("zelpho"), client);
    zelpho::Settings s;
    zelpho::InitConfigData(s);
    s.pub_Orbel1 = "127.0.0.1";
    zelpho::writeConfigFile(s, folder.path(), zelpho::WindowPosition{}, nullptr);
    const QString bare = QDir(binDir).filePath("bare_window");

    std::vector<double> clientMs, bareMs, textMs;
    std::vector<long> clientKb, bareKb, textKb;
    startOnce(display, client); // warm the file cache for all three
    startOnce(display, bare);
    startOnce(display, bare, "--text");
    for (int i = 0; i < runs; ++i) {
        const Start c = startOnce(display, client);
        const Start b = startOnce(display, bare);
        const Start t = startOnce(display, bare, "--text");
        clientMs.push_back(c.ms);
        clientKb.push_back(c.peakKb);
        bareMs.push_back(b.ms);
        bareKb.push_back(b.peakKb);
        textMs.push_back(t.ms);
        textKb.push_back(t.peakKb);
    }
    XCloseDisplay(display);
    const double cm = median(clientMs), bm = median(bareMs), tm = median(textMs);
    const double ck = median(clientKb) / 1024.0, bk = median(bareKb) / 1024.0,
                 tk = median(textKb) / 1024.0;
    std::printf("start to window shown (median of %d): client %.1f ms; bare Qt window %.1f ms "
                "(ratio %.2f); bare window with one line of text %.1f ms (ratio %.2f)\n",
                runs, cm, bm, cm / bm, tm, cm / tm);
    // The fastest start of each shows the cost of the program itself with the
    // least of what the machine adds (a neighbour, a timer, the scheduler).
    const double cf = *std::min_element(clientMs.begin(), clientMs.end()),
                 bf = *std::min_element(bareMs.begin(), bareMs.end()),
                 tf = *std::min_element(textMs.begin(), textMs.end());
    std::printf("start to window shown (fastest of %d): client %.1f ms; bare Qt window %.1f ms "
                "(ratio %.2f); bare window with one line of text %.1f ms (ratio %.2f)\n",
                runs, cf, bf, cf / bf, tf, cf / tf);
    std::printf("peak memory: client %.1f MB; bare Qt window %.1f MB (ratio %.2f); "
                "bare window with text %.1f MB (ratio %.2f)\n",
                ck, bk, ck / bk, tk, ck / tk);
}
