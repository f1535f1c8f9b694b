// Timed figures of the client, run under an X server (xvfb-run -a): button
// press to line at the server, clipboard command to line (change signal and
// polling alone), failover time and CPU, idle CPU, and start-up against a bare
// Qt window. Prints one line per figure.
#include "client/clipboard/systemclipboard.h"
#include "client/ui/window1.h"
#include "lineserver_thread.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "startup_probe.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

using namespace zelpho;
using namespace std::chrono;

namespace {

double ms(Clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU time of the GUI thread, where the client runs (the server threads of
// this program are left out).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done` or the limit.
template <typename F> bool spinUntil(F done, milliseconds limit)
{
    const auto end = Clock::now() + limit;
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The clipboard without its change signal: the watcher's timer alone.
class PollOnlyClipboard : public Clipboard
{
public:
    bool hasText() const override { return m_system.hasText(); }
    QString text() const override { return m_system.text(); }
    void setText(const QString& text) override { m_system.setText(text); }

private:
    SystemClipboard m_system{nullptr};
};

struct ClientWindow
{
    QTemporaryDir dir;
    Settings settings;
    std::unique_ptr<Window1> window;

    ClientWindow(Clipboard& clipboard, const QString& primary, const QString& backup, int port)
    {
        writeConfigFile(testing::serverSettings(quint16(port), primary, backup), dir.path(),
                        WindowPosition{}, nullptr);
        window = std::make_unique<Window1>(settings, dir.path(), clipboard);
        window->Event_Open();
        window->show();
        QCoreApplication::processEvents();
    }
    QPushButton* button(const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

void pressToLine(int samples)
{
    ThreadLineServer server("127.0.0.1", 0);
    PollOnlyClipboard clipboard;
    ClientWindow client(clipboard, "127.0.0.1", "", server.port());
    client.window->findChild<QLineEdit*>("Number")->setText("030 1234567");
    std::vector<double> times;
    double first = 0;
    for (int i = 0; i <= samples; ++i) {
        QPushButton* dial = client.button("btnWahl");
        dial->setEnabled(true); // the button's timer is not what is measured
        const auto t0 = Clock::now();
        dial->click();
        Clock::time_point at;
        if (!server.arrival(size_t(i), 3s, &at)) {
            std::printf("press to line: no line arrived\n");
            return;
        }
        (i == 0 ? first : times.emplace_back()) = ms(at - t0);
        QCoreApplication::processEvents();
    }
    std::printf("press to line, connection open: median %.3f ms over %d presses "
                "(first press, connecting: %.3f ms)\n",
                median(times), samples, first);
}

// Another program puts clipboard commands there: a helper process of this one.
int clipboardSetter()
{
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        // A new number each time: the same command again within two seconds
        // would count as a clipboard manager putting it back.
        static int n = 0;
        const QString command = QStringLiteral(":%030 12345%1").arg(n++ % 100, 2, 10, QChar(u'0'));
        const auto t = Clock::now().time_since_epoch();
        QGuiApplication::clipboard()->setText(command);
        std::printf("%lld\n", static_cast<long long>(duration_cast<nanoseconds>(t).count()));
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

double clipboardLatency(Clipboard& clipboard, int samples, const char* what)
{
    ThreadLineServer server("127.0.0.1", 0);
    ClientWindow client(clipboard, "127.0.0.1", "", server.port());
    QProcess setter;
    setter.start(QCoreApplication::applicationFilePath(), {"--set-clipboard"});
    if (!setter.waitForStarted(5000)) {
        std::printf("%s: helper did not start\n", what);
        return 0;
    }
    std::vector<double> times;
    std::srand(7);
    for (int i = 0; i < samples; ++i) {
        // Commands come at any moment, not just after a tick.
        spinUntil([] { return false; }, milliseconds(std::rand() % 1500));
        client.button("btnWahl")->setEnabled(true);
        setter.write("go\n");
        QByteArray stamp;
        spinUntil(
            [&] {
                stamp += setter.readAll();
                return stamp.endsWith('\n');
            },
            3s);
        const Clock::time_point set{nanoseconds(stamp.trimmed().toLongLong())};
        Clock::time_point at;
        if (!spinUntil([&] { return server.lineCount() > size_t(i); }, 4s) ||
            !server.arrival(size_t(i), 0ms, &at)) {
            std::printf("%s: no line arrived\n", what);
            break;
        }
        times.push_back(ms(at - set));
    }
    setter.closeWriteChannel();
    setter.waitForFinished(3000);
    const double m = median(times);
    std::printf("clipboard command to line, %s: median %.1f ms over %zu commands\n", what, m,
                times.size());
    return m;
}

void failover()
{
    const int port = [] {
        ThreadLineServer probe("127.0.0.1", 0);
        return probe.port();
    }();
    ThreadLineServer backup("127.0.0.2", port);
    PollOnlyClipboard clipboard;
    ClientWindow client(clipboard, "127.0.0.1", "127.0.0.2", port);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    client.button("btnAbheben")->click();
    const double cpu = cpuSeconds() - cpu0;
    Clock::time_point at;
    if (!backup.arrival(0, 2s, &at)) {
        std::printf("failover: no line at the backup\n");
        return;
    }
    std::printf("primary down, backup up: line at the backup after %.3f s; "
                "client CPU while waiting %.4f s\n",
                ms(at - t0) / 1000, cpu);
}

// CPU used by the event loop alone over `seconds`, with whatever windows exist.
double idleCpu(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double cpu0 = cpuSeconds();
    loop.exec();
    return cpuSeconds() - cpu0;
}

// Median of three windows of `seconds` each: a single window on a shared
// virtual machine is easily spoilt by a neighbour.
void idle(int seconds)
{
    ThreadLineServer server("127.0.0.1", 0);
    SystemClipboard clipboard;
    ClientWindow client(clipboard, "127.0.0.1", "", server.port());
    idleCpu(1);
    std::vector<double> withWindow, without;
    for (int i = 0; i < 3; ++i)
        withWindow.push_back(idleCpu(seconds));
    client.window.reset();
    for (int i = 0; i < 3; ++i)
        without.push_back(idleCpu(seconds));
    // The floor of this machine: the same process woken every 1500 ms by a
    // timer that does nothing.
    std::vector<double> emptyTimer;
    {
        QTimer tick;
        tick.setInterval(1500);
        tick.start();
        for (int i = 0; i < 3; ++i)
            emptyTimer.push_back(idleCpu(seconds));
    }
    std::sort(withWindow.begin(), withWindow.end());
    std::sort(without.begin(), without.end());
    std::sort(emptyTimer.begin(), emptyTimer.end());
    std::printf("idle with the watcher polling: %.3f %% of one core (median of 3 x %d s: "
                "%.4f s CPU, spread %.4f..%.4f; the same process without the window: "
                "%.4f s; with only an empty 1500 ms timer: %.4f s)\n",
                withWindow[1] / seconds * 100, seconds, withWindow[1], withWindow[0], withWindow[2],
                without[1], emptyTimer[1]);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--set-clipboard")
        return clipboardSetter();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("client_bench needs an X server: run it as xvfb-run -a %s\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Without arguments every figure; otherwise those named: press clipboard
    // failover idle startup.
    const QStringList named = QCoreApplication::arguments().mid(1);
    const auto wanted = [&](const char* name) {
        return named.isEmpty() || named.contains(QLatin1String(name));
    };
    if (wanted("press"))
        pressToLine(200);
    if (wanted("clipboard")) {
        SystemClipboard system;
        const double signal = clipboardLatency(system, 30, "change signal");
        PollOnlyClipboard polling;
        const double polled = clipboardLatency(polling, 15, "1500 ms polling alone");
        if (signal > 0)
            std::printf("clipboard: polling alone / change signal = %.0fx\n", polled / signal);
    }
    if (wanted("failover"))
        failover();
    if (wanted("idle"))
        idle(10);
    if (wanted("startup"))
        startupFigures(QCoreApplication::applicationDirPath(), 15);
    return 0;
}
