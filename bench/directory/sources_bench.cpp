// A keystroke over both kinds of address book at once, as the window meets
// it: 10,000 cards of a CardDAV server (Debian's Radicale on 127.0.0.1, TLS
// from the bench's CA, a bcrypt login) and 10,000 contacts of GNOME's
// address books (a real Evolution Data Server on a private session bus).
//   sh bench/directory/eds_bench.sh build/bin/sources_bench [rounds]
// (the script starts EDS and puts the contacts in; run alone, this says so and
// measures nothing).
// The directory is made as the window makes it: the recent numbers, then
// ZelphoDirectory.conf's sources through their modules (a [CardDAV] group
// with a quoted password and its CA file; EDS found on the bus), numbers
// compared as the default settings dial them. After the first sync has filled
// the CardDAV copy, names are typed letter by letter; for each keystroke the
// CPU time of the window's thread from search() to the last answer (the call,
// every answer handed over and merged) is taken around the event loop, which
// the thread sleeps in meanwhile, as the window's does. Goal: <= 5 ms.
#include "client/directory/directoryconfig.h"
#include "client/directory/edsprobe.h"
#include "client/directory/findcommand.h"
#include "client/directory/finder.h"
#include "client/directory/recent.h"
#include "radicale.h"
#include "shared/settings.h"
#include "shared/settingsfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace zelpho;
using namespace zelpho::directory;
using zelpho::testing::Radicale;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCards = 10000;
// How long the first sync may take: one that failed is tried again after the
// source's interval of 60 s.
constexpr std::chrono::seconds kFirstSyncBound{150};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A value of ZelphoDirectory.conf in double quotes, as a user writes one
// that holds blanks, quotes or a semicolon.
QByteArray quoted(const QString& value)
{
    QByteArray out = "\"";
    for (const char c : value.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

struct Answer
{
    Directory::Update last;
    double windowMs = 0;
    double realMs = 0;
};

// One keystroke: from search() to the update with `finished`, bounded. The
// thread sleeps in the event loop meanwhile (a QEventLoop, as the window's).
Answer keystroke(Directory& directory, const QString& text, int limit)
{
    Answer a;
    bool finished = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto t0 = Clock::now();
    const double before = threadCpuMs();
    directory.search(
        text,
        [&](const Directory::Update& u) {
            if (u.finished) {
                a.last = u;
                finished = true;
                loop.quit();
            }
        },
        limit);
    deadline.start(30000);
    if (!finished)
        loop.exec();
    a.windowMs = threadCpuMs() - before;
    a.realMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!finished)
        a.last.errors << QStringLiteral("no answer in 30 s");
    return a;
}

// Waits in the event loop, the answers of the sources going on.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool listsFrom(const std::vector<Entry>& entries, Origin from)
{
    return std::any_of(entries.begin(), entries.end(), [from](const Entry& e) {
        const std::vector<Origin> origins = entryOrigins(e);
        return std::find(origins.begin(), origins.end(), from) != origins.end();
    });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!edsRunning()) {
        std::fprintf(stderr, "sources_bench: no Evolution Data Server on the session bus; run it "
                             "through bench/directory/eds_bench.sh\n");
        return 1;
    }
    if (!Radicale::available()) {
        std::fprintf(stderr,
                     "sources_bench: radicale, htpasswd, openssl or curl is not installed\n");
        return 1;
    }

    // The CardDAV copy in a cache of the bench's own.
    QTemporaryDir cache, settingsDir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));

    // "Person NNNN Müller" with a work number +49 30 5NNNN each; EDS holds
    // "Person N Müller" (eds_bench.sh): a family name in both.
    Radicale server;
    const QString user = QString::fromUtf8(Radicale::kUser);
    if (!server.addBook(user, QStringLiteral("kontakte"), QStringLiteral("Kontakte"))) {
        std::fprintf(stderr, "sources_bench: the book cannot be written\n");
        return 1;
    }
    for (int i = 1; i <= kCards; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        if (!server.addCard(user, QStringLiteral("kontakte"), QStringLiteral("person") + n,
                            QStringLiteral("Person %1 Müller").arg(n),
                            {QStringLiteral("+49 30 5") + n})) {
            std::fprintf(stderr, "sources_bench: the cards cannot be written\n");
            return 1;
        }
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "sources_bench: %s\n", qPrintable(error));
        return 1;
    }

    // ZelphoDirectory.conf as a user writes it, owner-only (it holds a password).
    const SettingsFolders folders = SettingsFolders::inProgramFolder(settingsDir.path());
    {
        QFile file(QDir(settingsDir.path()).filePath(kDirectoryFileName));
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            std::fprintf(stderr, "sources_bench: %s cannot be written\n",
                         qPrintable(file.fileName()));
            return 1;
        }
        file.write("[CardDAV]\nURL=" + server.url().toUtf8() + "\nUser=" + user.toUtf8() +
                   "\nPassword=" + quoted(QString::fromUtf8(Radicale::kPassword)) +
                   "\nCAFile=" + server.caFile().toUtf8() + "\n");
    }
    const DirectoryConfig config = readDirectoryConfig(folders);
    if (config.cardDav.size() != 1 ||
        config.cardDav.front().password != QString::fromUtf8(Radicale::kPassword)) {
        std::fprintf(stderr, "sources_bench: the [CardDAV] group was not read as written\n");
        return 1;
    }

    // The window's directory (see Window1::openDirectory).
    const Settings settings;
    RecentNumbers recent(folders, config.keepRecent);
    Directory directory;
    directory.setNumberKey(
        [&settings](const QString& number) { return dialledNumberKey(number, settings); });
    directory.addSource(std::make_unique<RecentSource>(recent), Origin::Recent);
    const double setUpBefore = threadCpuMs();
    addConfiguredSources(directory, config, SourceContext{{}, settings.isGerman()});
    std::printf("set-up (both modules loaded): %.1f ms CPU on the window's thread\n",
                threadCpuMs() - setUpBefore);

    // The first sync: searched until both sources list their names. Radicale
    // lists the home of a book this size in about 15 s on a loaded machine,
    // as long as the client waits for an answer: a sync that failed so is
    // tried again.
    {
        const auto t0 = Clock::now();
        Answer a;
        bool both = false;
        while (!both && Clock::now() - t0 < kFirstSyncBound) {
            a = keystroke(directory, QStringLiteral("Person 1"), 1000);
            both = a.last.errors.isEmpty() && listsFrom(a.last.entries, Origin::CardDav) &&
                   listsFrom(a.last.entries, Origin::Eds);
            if (!both)
                pause(200);
        }
        if (!both) {
            std::fprintf(stderr, "sources_bench: not both sources answered in %lld s: %s\n",
                         static_cast<long long>(kFirstSyncBound.count()),
                         qPrintable(a.last.errors.join(QStringLiteral("; "))));
            // What the server says it answered, and how long it took.
            QFile log(server.folder() + QStringLiteral("/radicale.log"));
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (line.contains("response status"))
                        std::fprintf(stderr, "  %s\n", line.constData());
            return 1;
        }
        std::printf("first sync of %d cards, until a search lists them: %.1f s\n", kCards,
                    std::chrono::duration<double>(Clock::now() - t0).count());
    }

    // Names typed letter by letter: a family name in both books, a given
    // name with a number after it (every entry, then fewer), nobody.
    const QStringList typed = {
        QStringLiteral("M"),           QStringLiteral("Mü"),        QStringLiteral("Mül"),
        QStringLiteral("Müll"),        QStringLiteral("Mülle"),     QStringLiteral("Müller"),
        QStringLiteral("P"),           QStringLiteral("Pe"),        QStringLiteral("Per"),
        QStringLiteral("Pers"),        QStringLiteral("Perso"),     QStringLiteral("Person"),
        QStringLiteral("Person 9"),    QStringLiteral("Person 98"), QStringLiteral("Person 987"),
        QStringLiteral("Person 9876"), QStringLiteral("X"),         QStringLiteral("Xa"),
        QStringLiteral("Xav"),         QStringLiteral("Xave"),      QStringLiteral("Xaver")};

    std::map<QString, std::vector<double>> windowMs, realMs;
    std::map<QString, QString> listed;
    std::vector<double> all;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : typed) {
            const Answer a = keystroke(directory, text, kMaxFound);
            if (!a.last.errors.isEmpty()) {
                std::fprintf(stderr, "sources_bench: \"%s\": %s\n", qPrintable(text),
                             qPrintable(a.last.errors.join(QStringLiteral("; "))));
                return 1;
            }
            windowMs[text].push_back(a.windowMs);
            realMs[text].push_back(a.realMs);
            all.push_back(a.windowMs);
            listed[text] = QStringLiteral("%1%2%3")
                               .arg(a.last.entries.size())
                               .arg(listsFrom(a.last.entries, Origin::CardDav) ? " carddav" : "")
                               .arg(listsFrom(a.last.entries, Origin::Eds) ? " eds" : "");
        }
    }

    std::printf("%-14s %-18s %12s %12s %14s\n", "typed", "listed (first 20)", "window med",
                "window max", "real med (ms)");
    for (const QString& text : typed) {
        const auto& v = windowMs[text];
        std::printf("%-14s %-18s %9.2f ms %9.2f ms %14.1f\n",
                    qPrintable(QLatin1Char('"') + text + QLatin1Char('"')),
                    qPrintable(listed[text]), median(v), *std::max_element(v.begin(), v.end()),
                    median(realMs[text]));
    }
    const double worst = *std::max_element(all.begin(), all.end());
    std::printf("keystroke over %d CardDAV cards + 10,000 EDS contacts, window's thread CPU: "
                "median %.2f ms, max %.2f ms over %zu keystrokes (%d rounds) (goal <= 5 ms: %s)\n",
                kCards, median(all), worst, all.size(), rounds,
                worst <= 5.0 ? "met" : (median(all) <= 5.0 ? "median met, max not" : "not met"));
    return 0;
}
