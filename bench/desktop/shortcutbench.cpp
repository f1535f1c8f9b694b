/*
 * Drives the real client for the shortcut benches. start registers four shortcuts through a shell,
 * copies the client into the work folder with a config aimed at the in-process line server, and
 * leaves a number in the primary selection through xclip. It then launches the client and reads
 * its merged output until the ready text shows. time presses repeatedly and pairs press i with the
 * server's i-th stamped line. report reduces the sorted times to a median against a goal, and time
 * relies on start having brought up that same server.
 */
#include "shortcutbench.h"

#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "shared/shortcuts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace std::chrono;

namespace zelpho::bench {
namespace {

// Runs one registration line through the shell with the `defaults` stand-in
// first on PATH, as the installer does.
bool registerShortcut(const char* bundle, const char* code, const QString& tools)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Prepending the benchmark's own binary directory makes a program there win over any of the
    // same name further along the inherited PATH.
    env.insert("PATH", tools + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start("/bin/sh", {"-c", ShortCutCommand(serviceIdentifier(bundle), "^@", code)});
    // False on a 10 s timeout as well as on a nonzero exit.
    return shell.waitForFinished(10000) && shell.exitCode() == 0;
}

} // namespace

ShortcutBench::~ShortcutBench()
{
    m_client.terminate();
    m_client.waitForFinished(3000);
}

bool ShortcutBench::fail(const char* why) const
{
    std::fprintf(stderr, "%s: %s\n", m_name, why);
    return false;
}

bool ShortcutBench::start(const QProcessEnvironment& environment, const QByteArray& ready)
{
    const QString bin = QCoreApplication::applicationDirPath();
    // Set in this process before any shell runs, so both the registration shells and the client,
    // whose environments start from systemEnvironment, inherit the temporary config folder.
    qputenv("XDG_CONFIG_HOME", m_work.filePath("config").toLocal8Bit());
    for (const auto& [bundle, code] :
         {std::pair{"ZelphoWaehlen", "57"}, std::pair{"ZelphoClipboard", "5A"},
          std::pair{"ZelphoAbheben", "41"}, std::pair{"ZelphoTrennen", "54"}})
        if (!registerShortcut(bundle, code, bin))
            return fail("defaults did not take the shortcuts");

    if (!m_server.ok())
        return fail("no server");
    QDir().mkpath(m_work.filePath("app"));
    const QString program = m_work.filePath("app/zelpho");
    if (!QFile::copy(bin + "/zelpho", program))
        return fail("cannot copy the client");
    // The config sits in the same folder as the copied binary and carries the port the server
    // reports.
    writeConfigFile(testing::serverSettings(m_server.port()), m_work.filePath("app"),
                    WindowPosition{}, nullptr);

    // The selection belongs to another process, as when text is selected in a browser.
    m_selection.start("xclip", {"-in", "-selection", "primary"});
    if (!m_selection.waitForStarted(5000))
        return fail("xclip did not start");
    m_selection.write("030 1234567");
    m_selection.closeWriteChannel();
    // Waiting lets the first xclip exit, while the selection stays served.
    m_selection.waitForFinished(5000); // xclip leaves a child behind that serves it

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "zelpho.hotkeys.info=true");
    // The platform variable is dropped so the client falls back to its default, and the caller's
    // environment, inserted last, overrides anything here, including that variable.
    env.remove("QT_QPA_PLATFORM");
    env.insert(environment);
    m_client.setProcessEnvironment(env);
    m_client.setProcessChannelMode(QProcess::MergedChannels);
    m_client.start(program, {});
    QByteArray said;
    const auto deadline = Clock::now() + 10s;
    // Output is accumulated across reads because the ready text may arrive split over two chunks,
    // and polling in 100 ms steps keeps the 10 s deadline checked.
    while (!said.contains(ready) && Clock::now() < deadline) {
        m_client.waitForReadyRead(100);
        said += m_client.readAll();
    }
    if (!said.contains(ready)) {
        std::fprintf(stderr, "%s", said.constData());
        return fail(("the client never said '" + ready + "'").constData());
    }
    return true;
}

ShortcutBench::Times
ShortcutBench::time(int samples, const std::function<std::optional<Clock::time_point>()>& press)
{
    Times times;
    // The bound `<=` gives samples + 1 presses, with press 0 being the one that connects.
    for (int i = 0; i <= samples; ++i) {
        // The dial button is usable again at its 1 s timer's next tick.
        std::this_thread::sleep_for(1100ms);
        const std::optional<Clock::time_point> pressed = press();
        Clock::time_point at;
        // Arrivals are looked up by index, so after a lost press every later line would pair with
        // the wrong press; stopping here keeps the pairs in step.
        if (!pressed || !m_server.arrival(size_t(i), 3000ms, &at)) {
            std::fprintf(stderr, "%s: press %d brought no line\n", m_name, i);
            break;
        }
        const double ms = duration<double, std::milli>(at - *pressed).count();
        if (i == 0)
            times.first = ms;
        else
            times.ms.push_back(ms);
    }
    // Sorting lets report take the median at index size/2 and min and max at the ends; with 4
    // times the median is index 2, the upper middle.
    std::sort(times.ms.begin(), times.ms.end());
    return times;
}

int ShortcutBench::report(const char* what, const Times& times, double goalMs) const
{
    if (times.ms.empty())
        return 1;
    const double median = times.ms[times.ms.size() / 2];
    std::printf("%s to line at the server, selection held by xclip: median %.2f ms over %zu "
                "presses (min %.2f, max %.2f); first press, connecting: %.2f ms; goal <= %.0f ms\n",
                what, median, times.ms.size(), times.ms.front(), times.ms.back(), times.first,
                goalMs);
    return median <= goalMs ? 0 : 2;
}

} // namespace zelpho::bench
