// A real CardDAV server for the shell tests (radicale.h): Radicale on
// 127.0.0.1 with TLS from the test's own authority and a login, one address
// book "kontakte" of anna with the cards given as arguments.
//
//   radicale_serve FOLDER "NAME=NUMBER" ...
//
// Writes FOLDER/url, FOLDER/ca (the authority's certificate) and
// FOLDER/password (anna's), then serves until its standard input closes or it
// is killed; the server goes with it.
#include "radicale.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using zelpho::testing::Radicale;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: radicale_serve FOLDER \"NAME=NUMBER\" ...\n");
        return 2;
    }
    if (!Radicale::available()) {
        std::fprintf(stderr, "radicale, htpasswd, openssl or curl is not installed\n");
        return 77;
    }
    Radicale server;
    if (!server.addBook(QString::fromUtf8(Radicale::kUser), QStringLiteral("kontakte"),
                        QStringLiteral("Kontakte"))) {
        std::fprintf(stderr, "the book cannot be written\n");
        return 1;
    }
    int uid = 0;
    for (const QString& card : args.mid(1)) {
        const qsizetype at = card.indexOf(u'=');
        if (at <= 0 ||
            !server.addCard(QString::fromUtf8(Radicale::kUser), QStringLiteral("kontakte"),
                            QStringLiteral("card%1").arg(++uid), card.left(at),
                            {card.mid(at + 1)})) {
            std::fprintf(stderr, "cannot add the card %s\n", qPrintable(card));
            return 1;
        }
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString folder = args.first();
    QFile ca(server.caFile());
    if (!ca.open(QIODevice::ReadOnly) || !writeFile(folder + "/ca", ca.readAll()) ||
        !writeFile(folder + "/password", Radicale::kPassword) ||
        // Last: the caller waits for it.
        !writeFile(folder + "/url", server.url().toUtf8())) {
        std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}
