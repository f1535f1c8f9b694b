#include "startup_probe.h"

#include "shared/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// Whether a top-level window of process `pid` is mapped and viewable.
bool windowShown(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool shown = false;
    for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1)
            shown = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return shown;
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
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(path.constData(), path.constData(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto limit = t0 + std::chrono::seconds(10);
    while (Clock::now() < limit) {
        if (windowShown(display, pid)) {
            result.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Let it settle as a user would see it, then end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakKb = usage.ru_maxrss;
    return result;
}

template <typename T>
T median(std::vector<T> v)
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
    // The client reads its settings beside itself: a copy in a folder of its own.
    QTemporaryDir folder;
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
    std::printf("peak memory: client %.1f MB; bare Qt window %.1f MB (ratio %.2f); "
                "bare window with text %.1f MB (ratio %.2f)\n",
                ck, bk, ck / bk, tk, ck / tk);
}
