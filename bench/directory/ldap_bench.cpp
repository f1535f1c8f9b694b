// An office-directory search on this machine, from the request to the
// results handed to the caller: OpenLDAP's slapd with 5,000 people on
// 127.0.0.1, the directory source as the client uses it (bound as a reader,
// the connection kept). Goal: <= 20 ms.
//   bin/ldap_bench [rounds]
#include "client/directory/ldapsource.h"
#include "slapd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zelpho::directory;
using zelpho::testing::Slapd;
using Clock = std::chrono::steady_clock;

namespace {

// One search, in ms; the number of entries in `found`.
double searchOnce(LdapSource& source, const QString& text, size_t* found, QString* error)
{
    QEventLoop loop;
    const auto t0 = Clock::now();
    Clock::time_point t1;
    source.search(text, [&](const SearchResult& r) {
        t1 = Clock::now();
        *found = r.entries.size();
        *error = r.error;
        loop.quit();
    });
    loop.exec();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void report(const char* what, std::vector<double> ms, size_t found)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s (%zu entries): median %.2f ms, p95 %.2f ms, max %.2f ms over %zu rounds "
                "(goal <= 20 ms)\n",
                what, found, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), ms.size());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!Slapd::available()) {
        std::printf("slapd is not installed\n");
        return 1;
    }
    for (const bool tls : {false, true}) {
        Slapd server(Slapd::Options{5000, tls ? Slapd::Tls::Trusted : Slapd::Tls::None});
        QString error;
        if (!server.start(&error)) {
            std::printf("slapd: %s\n", qPrintable(error));
            return 1;
        }
        LdapConfig config;
        config.uris = {server.uri()};
        config.base = QString::fromLatin1(Slapd::kBase);
        config.bindDn = QString::fromLatin1(Slapd::kReaderDn);
        config.password = QString::fromLatin1(Slapd::kReaderPassword);
        config.startTls = tls;
        config.caFile = server.caFile();
        LdapSource source(config);
        size_t found = 0;
        const double first = searchOnce(source, QStringLiteral("Anna Mü"), &found, &error);
        if (!error.isEmpty()) {
            std::printf("search: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s: first search, connecting and binding: %.2f ms\n",
                    tls ? "StartTLS" : "plain", first);
        std::vector<double> one, many;
        size_t foundOne = 0, foundMany = 0;
        for (int i = 0; i < rounds; ++i) {
            // A different person each round, so no answer is the last one.
            one.push_back(searchOnce(source, QStringLiteral("Person%1").arg(1000 + (i * 37) % 4000),
                                     &foundOne, &error));
            many.push_back(searchOnce(source, QStringLiteral("Person"), &foundMany, &error));
        }
        report(tls ? "StartTLS, one person" : "plain, one person", one, foundOne);
        report(tls ? "StartTLS, 50 people (the size limit)" : "plain, 50 people (the size limit)",
               many, foundMany);
    }
    return 0;
}
