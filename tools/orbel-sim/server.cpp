#include "server.h"

#include "linereader.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace orbelsim {

struct Server::Connection
{
    quint64 id = 0;
    LineReader reader{kMaxLineBytes};
    qint64 malformedRun = 0; // malformed lines in a row
    qint64 untold = 0;       // of those, not reported one by one yet
};

Server::Server(Printer print, int farEndDelayMs, Limits limits, QObject* parent)
    : QObject(parent), m_print(std::move(print)), m_farEndDelayMs(farEndDelayMs), m_limits(limits),
      m_server(new QTcpServer(this)), m_book(limits.maxLines)
{
    connect(m_server, &QTcpServer::newConnection, this, &Server::acceptConnections);
}

bool Server::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

QString Server::errorString() const
{
    return m_server->errorString();
}

quint16 Server::port() const
{
    return m_server->serverPort();
}

void Server::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_open >= m_limits.maxConnections)
            refuse(socket);
        else
            serve(socket, ++m_lastConnection);
    }
}

// At the limit a connection is closed at once. The first refusal is reported;
// the ones after it are counted and reported together when a place is free.
void Server::refuse(QTcpSocket* socket)
{
    if (m_refused++ == 0)
        report(0, QStringLiteral("refused a connection from %1:%2: %3 connections are open, "
                                 "the limit (--max-connections)")
                      .arg(socket->peerAddress().toString())
                      .arg(socket->peerPort())
                      .arg(m_open));
    socket->abort();
    socket->deleteLater();
}

void Server::serve(QTcpSocket* socket, quint64 id)
{
    socket->setParent(this);
    ++m_open;
    // The reader holds at most one line, and Qt's read buffer is bounded and emptied
    // at every readyRead, so a client that never ends its line cannot make us grow.
    auto c = std::make_shared<Connection>();
    c->id = id;
    const QString peer =
        QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    report(id, QStringLiteral("connected from %1").arg(peer));

    // Beyond this Qt stops reading, and TCP holds the client back.
    socket->setReadBufferSize(64 * 1024);

    // A connection that completes no line for the timeout is closed, so
    // held-open connections cannot keep the places of others for good: a byte
    // now and then without a line end is no activity.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_limits.idleTimeoutMs);
    connect(idle, &QTimer::timeout, this, [this, socket, id] {
        report(id, QStringLiteral("closing: idle for %1 s (--idle-timeout)")
                       .arg(m_limits.idleTimeoutMs / 1000.0));
        socket->disconnectFromHost();
    });
    if (m_limits.idleTimeoutMs > 0)
        idle->start();

    auto consume = [this, socket, c, idle] {
        const QByteArray data = socket->readAll();
        for (const LineReader::Item& item : c->reader.feed(data)) {
            if (item.kind == LineReader::Item::Kind::Line && m_limits.idleTimeoutMs > 0)
                idle->start();
            if (item.kind == LineReader::Item::Kind::TooLong)
                malformed(*c, QStringLiteral("malformed: line longer than %1 bytes, dropped up "
                                             "to its end: \"%2\"")
                                  .arg(kMaxLineBytes)
                                  .arg(maskedExcerpt(item.bytes)));
            else
                handleLine(*c, item.bytes);
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, consume);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, c, id, consume] {
        consume(); // whatever arrived together with the close
        endMalformedRun(*c);
        if (const auto rest = c->reader.finish())
            report(id, QStringLiteral("malformed: connection closed inside a line (no line "
                                      "end): \"%1\"")
                           .arg(maskedExcerpt(rest->bytes)));
        report(id, QStringLiteral("disconnected"));
        --m_open;
        if (m_refused > 1)
            report(0, QStringLiteral("... %1 more connections were refused at the limit")
                          .arg(m_refused - 1));
        m_refused = 0;
        socket->deleteLater();
    });
}

// A client that sends nothing but garbage (a megabyte of bare line feeds)
// must not flood the output: the first malformed lines in a row are reported
// one by one, the rest are counted and summed up when a good line comes, when
// the connection ends, and every so many lines in between.
void Server::malformed(Connection& c, const QString& text)
{
    if (c.malformedRun++ < m_limits.malformedInFull) {
        report(c.id, text);
        return;
    }
    if (++c.untold >= m_limits.malformedSummaryEvery) {
        report(c.id, QStringLiteral("... %1 more malformed lines").arg(c.untold));
        c.untold = 0;
    }
}

void Server::endMalformedRun(Connection& c)
{
    if (c.untold > 0)
        report(c.id, QStringLiteral("... %1 more malformed lines").arg(c.untold));
    c.untold = 0;
    c.malformedRun = 0;
}

void Server::handleLine(Connection& c, const QByteArray& line)
{
    const quint64 id = c.id;
    const ParseResult parsed = parseCommandLine(line);
    if (!parsed.command) {
        malformed(c,
                  QStringLiteral("malformed: %1: \"%2\"").arg(parsed.problem, maskedExcerpt(line)));
        return;
    }
    endMalformedRun(c);
    const LineBook::Outcome outcome = m_book.apply(*parsed.command);
    QString text = describe(*parsed.command);
    if (outcome.line.isEmpty()) {
        text += QStringLiteral("  | no line and no user named: no line state changes");
    } else {
        QStringList moves;
        for (const Transition& t : outcome.transitions)
            moves.append(describe(t));
        text += QStringLiteral("  | ") + moves.join(QStringLiteral("; "));
    }
    report(id, text);
    if (outcome.ticket != 0) {
        const QString key = outcome.line;
        const quint64 ticket = outcome.ticket;
        QTimer::singleShot(m_farEndDelayMs, this, [this, key, ticket] {
            for (const Transition& t : m_book.farEndAnswered(key, ticket))
                report(0, describe(t) + QStringLiteral(" (the far end answered)"));
        });
    }
}

void Server::report(quint64 id, const QString& text)
{
    m_print(id == 0 ? text : QStringLiteral("#%1 %2").arg(id).arg(text));
}

} // namespace orbelsim
