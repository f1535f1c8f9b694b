// orbel-sim: a local Orbel server for trying the client and for its tests.
// It prints one line for every command it receives and every change of a
// telephone line's state; it never answers the client.
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

std::optional<QHostAddress> listenAddress(const QString& text)
{
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "orbel-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbel-sim"));

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("A local Orbel server: prints every command line a client sends and the "
                       "state of each telephone line."));
    options.addHelpOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default 127.0.0.1). Anything but loopback lets "
                       "other machines send commands."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port (default 5104; 0 picks a free port, shown on the first line)."),
        QStringLiteral("n"), QStringLiteral("5104"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Also append every line to this file."),
                                       QStringLiteral("file"));
    const QCommandLineOption delayOption(
        QStringLiteral("far-end-delay"),
        QStringLiteral("Milliseconds until an outside number answers a call (default 2000)."),
        QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption maxConnectionsOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections served at once (default 64); more are closed at once."),
        QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a connection may go without a complete line before it is closed "
                       "(default 300; "
                       "0: never)."),
        QStringLiteral("s"), QStringLiteral("300"));
    const QCommandLineOption maxLinesOption(
        QStringLiteral("max-lines"),
        QStringLiteral("Telephone lines remembered (default 1000); past that the line used "
                       "longest ago is forgotten, an idle one first."),
        QStringLiteral("n"), QStringLiteral("1000"));
    options.addOptions({listenOption, portOption, logOption, delayOption, maxConnectionsOption,
                        idleOption, maxLinesOption});
    options.process(app);
    if (!options.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"")
                        .arg(options.positionalArguments().first()));

    const auto address = listenAddress(options.value(listenOption));
    if (!address)
        return fail(QStringLiteral("--listen needs an IP address, not \"%1\"")
                        .arg(options.value(listenOption)));
    bool ok = false;
    const uint port = options.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));
    const int delay = options.value(delayOption).toInt(&ok);
    if (!ok || delay < 0)
        return fail(QStringLiteral("--far-end-delay needs a number of milliseconds"));

    orbelsim::Limits limits;
    limits.maxConnections = options.value(maxConnectionsOption).toInt(&ok);
    if (!ok || limits.maxConnections < 1)
        return fail(QStringLiteral("--max-connections needs a number from 1 on"));
    const int idleSeconds = options.value(idleOption).toInt(&ok);
    if (!ok || idleSeconds < 0 || idleSeconds > 24 * 3600)
        return fail(QStringLiteral("--idle-timeout needs a number of seconds from 0 to 86400"));
    limits.idleTimeoutMs = idleSeconds * 1000;
    limits.maxLines = options.value(maxLinesOption).toInt(&ok);
    if (!ok || limits.maxLines < 2)
        return fail(QStringLiteral("--max-lines needs a number from 2 on"));

    std::unique_ptr<QFile> log;
    if (options.isSet(logOption)) {
        log = std::make_unique<QFile>(options.value(logOption));
        if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return fail(QStringLiteral("cannot open the log %1: %2")
                            .arg(log->fileName(), log->errorString()));
    }
    // Flushed line by line: whoever reads the output (a person, a test) sees each
    // command the moment it arrives. The log is written first, so a line seen on
    // the terminal is already in the log.
    auto print = [&log](const QString& text) {
        const QByteArray line =
            (QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text + '\n')
                .toUtf8();
        if (log) {
            log->write(line);
            log->flush();
        }
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
    };

    orbelsim::Server server(print, delay, limits);
    if (!server.listen(*address, static_cast<quint16>(port)))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(address->toString())
                        .arg(port)
                        .arg(server.errorString()));
    print(
        QStringLiteral("orbel-sim listening on %1:%2").arg(address->toString()).arg(server.port()));
    if (!address->isLoopback())
        print(QStringLiteral("note: %1 is not a loopback address; other machines can send "
                             "commands here")
                  .arg(address->toString()));
    return app.exec();
}
