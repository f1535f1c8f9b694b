// `zelpho --dial N` against a running client, from process start to the exit
// with the line at the server, beside the start and exit of a bare Qt Core
// program, in turn in one run. Needs an X display for the client:
//   xvfb-run -a bin/remote_bench [rounds]
#include "bench/client/lineserver_thread.h"
#include "settingsfixtures.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t spawn(const QByteArray& program, const char* a = nullptr, const char* b = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.constData(), program.constData(), a, b, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Start to exit of one process, in ms; its exit status in `status`.
double runOnce(const QByteArray& program, const char* a, const char* b, int* status,
               Clock::time_point* started = nullptr)
{
    const auto t0 = Clock::now();
    if (started)
        *started = t0;
    const pid_t pid = spawn(program, a, b);
    int ws = 0;
    waitpid(pid, &ws, 0);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QDir bin(QCoreApplication::applicationDirPath());
    ThreadLineServer server("127.0.0.1", 0);
    if (!server.ok()) {
        std::printf("no loopback server\n");
        return 1;
    }
    // The client runs from a folder of its own, reached through a runtime
    // folder of its own.
    QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    const QString client = folder.filePath("zelpho");
    QFile::copy(bin.filePath("zelpho"), client);
    zelpho::writeConfigFile(zelpho::testing::serverSettings(server.port()), folder.path(),
                            zelpho::WindowPosition{}, nullptr);
    const QByteArray zelpho = QFile::encodeName(client);
    const QByteArray bare = QFile::encodeName(bin.filePath("bare_core"));

    const pid_t running = spawn(zelpho);
    int status = 1;
    // The first request waits for the client to listen; it also warms the
    // file cache for both programs.
    runOnce(zelpho, "--dial", "0301234", &status);
    runOnce(bare, nullptr, nullptr, &status);
    size_t lines = server.lineCount();
    if (lines == 0) {
        std::printf("the client sent nothing\n");
        kill(running, SIGTERM);
        return 1;
    }

    std::vector<double> dialMs, bareMs;
    while (static_cast<int>(dialMs.size()) < rounds) {
        // Both from the same rest: a start that follows another at once
        // finds the processor awake and runs sooner. The dial button is
        // usable again at its timer's next tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        bareMs.push_back(runOnce(bare, nullptr, nullptr, &status));
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        Clock::time_point t0;
        const double exitMs = runOnce(zelpho, "--dial", "0301234", &status, &t0);
        Clock::time_point at;
        if (status != 0 || !server.arrival(lines, std::chrono::seconds(5), &at)) {
            bareMs.pop_back(); // the button was not usable yet: this round does not count
            continue;
        }
        lines = server.lineCount();
        const double lineMs = std::chrono::duration<double, std::milli>(at - t0).count();
        dialMs.push_back(std::max(exitMs, lineMs));
    }
    kill(running, SIGTERM);
    waitpid(running, nullptr, 0);

    const double d = median(dialMs), b = median(bareMs);
    std::printf("zelpho --dial N, start to exit with the line at the server (median of %d): "
                "%.2f ms (fastest %.2f)\n",
                rounds, d, *std::min_element(dialMs.begin(), dialMs.end()));
    std::printf("bare Qt Core program, start to exit (median of %d): %.2f ms (fastest %.2f)\n",
                rounds, b, *std::min_element(bareMs.begin(), bareMs.end()));
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", d / b);
    return 0;
}
