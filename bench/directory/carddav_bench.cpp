// CardDAV syncs on this machine, from the start of a sync to the copy read
// again, as the client's source does it, with one book of 5,000 cards on two
// servers from Debian on 127.0.0.1: Radicale (TLS from the bench's CA, a
// bcrypt login) and Xandikos (plain HTTP, no login). Goals: the first sync
// <= 5 s; a sync with nothing changed <= 50 ms. Radicale's own time for the
// one request of an unchanged sync (from its log) is given beside it, since
// it is most of that sync: Radicale works out a book's sync token from every
// card of it on each request, Xandikos takes it from the book's last commit.
// Also the window's thread for a keystroke over the 5,000 cards (the call and
// the answer handed over).
//   bin/carddav_bench [rounds]
#include "client/directory/carddavsource.h"
#include "radicale.h"
#include "xandikos.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace zelpho::directory;
using zelpho::testing::Radicale;
using zelpho::testing::Xandikos;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// One sync to its end (the copy read again where it changed), in ms.
double syncOnce(CardDavSource& source, QStringList* errors, int* requests)
{
    QEventLoop loop;
    const auto t0 = Clock::now();
    Clock::time_point t1;
    source.syncNow([&](const QStringList& e, int r) {
        t1 = Clock::now();
        *errors = e;
        *requests = r;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return ms(t0, t1);
}

void report(const char* what, std::vector<double> v, const char* goal)
{
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %zu rounds (goal %s)\n", what,
                v[v.size() / 2], v.front(), v.back(), v.size(), goal);
}

struct Figures
{
    std::vector<double> first, unchanged, keystroke;
};

// `rounds` times: a first sync into an empty copy, `unchanged` syncs with
// nothing changed, four keystrokes. False when a sync failed.
bool measure(const CardDavConfig& config, int rounds, int unchanged, Figures* f)
{
    int requests = 0;
    QStringList errors;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir cache;
        carddav::SourceOptions options;
        options.servers = {config};
        options.cacheFolder = cache.path();
        CardDavSource source(options);
        f->first.push_back(syncOnce(source, &errors, &requests));
        if (!errors.isEmpty() || source.size() != 5000) {
            std::printf("the first sync failed: %s (%lld numbers)\n", qPrintable(errors.join("; ")),
                        static_cast<long long>(source.size()));
            return false;
        }
        // The source in a running client: the login known, the connection's
        // TLS session kept by Qt.
        for (int i = 0; i < unchanged; ++i) {
            f->unchanged.push_back(syncOnce(source, &errors, &requests));
            if (!errors.isEmpty() || requests != 1) {
                std::printf("an unchanged sync: %s, %d requests\n", qPrintable(errors.join("; ")),
                            requests);
                return false;
            }
        }
        // A keystroke: the window's thread from the call to the answer.
        for (const char* text : {"Pe", "Person 4", "Person 49", "Person 4999"}) {
            QEventLoop loop;
            double cpu = threadCpuMs();
            source.search(QString::fromLatin1(text), [&](const SearchResult&) { loop.quit(); });
            loop.exec();
            f->keystroke.push_back(threadCpuMs() - cpu);
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!Radicale::available()) {
        std::printf("radicale, htpasswd, openssl or curl is not installed\n");
        return 1;
    }
    Radicale server;
    if (!server.addBook("anna", "kontakte", "Kontakte") ||
        !server.addCards("anna", "kontakte", "Person", 5000)) {
        std::printf("the book cannot be written\n");
        return 1;
    }
    QString error;
    if (!server.start(&error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    CardDavConfig config{server.url(), QString::fromUtf8(Radicale::kUser),
                         QString::fromUtf8(Radicale::kPassword), server.caFile()};

    Figures radicale;
    if (!measure(config, rounds, 3, &radicale))
        return 1;
    server.stop();
    // The server's own time for those requests, as its log gives it.
    QFile log(server.folder() + QStringLiteral("/radicale.log"));
    log.open(QIODevice::ReadOnly);
    static const QRegularExpression home(QStringLiteral(
        "PROPFIND response status for '/anna/' with depth '1' in ([0-9.]+) seconds: 207"));
    std::vector<double> listings;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (const auto m = home.match(QString::fromUtf8(line)); m.hasMatch())
            listings.push_back(m.captured(1).toDouble() * 1000.0);
    // Each round's discovery asks the home set once more than its unchanged syncs.
    const std::vector<double> serverOnly(
        listings.end() - std::min(listings.size(), radicale.unchanged.size()), listings.end());

    Figures xandikos;
    if (Xandikos::available()) {
        Xandikos other;
        QString error;
        if (!other.addBook(QStringLiteral("kontakte"), QStringLiteral("Kontakte"),
                           Xandikos::numberedCards(QStringLiteral("Person"), 5000)) ||
            !other.start(&error)) {
            std::printf("xandikos: %s\n", qPrintable(error));
            return 1;
        }
        // Xandikos spends about 10 ms on each card a multiget names in a
        // book of 5,000: one first sync is enough to have a copy.
        if (!measure(CardDavConfig{other.url(), {}, {}, {}}, 1, 3 * rounds, &xandikos))
            return 1;
    }

    std::printf("Radicale (HTTPS, a login):\n");
    report("first sync of 5,000 cards, copy read again", radicale.first, "<= 5000 ms");
    report("sync with nothing changed (1 request)", radicale.unchanged, "<= 50 ms");
    report("  of which the server's own (its log)", serverOnly, "none");
    report("keystroke over 5,000 cards, window's thread CPU", radicale.keystroke, "<= 5 ms");
    if (xandikos.first.empty()) {
        std::printf("Xandikos: not installed\n");
        return 0;
    }
    std::printf("Xandikos (HTTP, no login):\n");
    report("first sync of 5,000 cards, copy read again", xandikos.first,
           "none: the goal is Radicale's");
    report("sync with nothing changed (1 request)", xandikos.unchanged, "<= 50 ms");
    report("keystroke over 5,000 cards, window's thread CPU", xandikos.keystroke, "<= 5 ms");
    return 0;
}
