#include "server.h"

#include "linereader.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace orbelsim {

Server::Server(Printer print, int farEndDelayMs, QObject* parent)
    : QObject(parent), m_print(std::move(print)), m_farEndDelayMs(farEndDelayMs),
      m_server(new QTcpServer(this))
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
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        serve(socket, ++m_lastConnection);
}

void Server::serve(QTcpSocket* socket, quint64 id)
{
    socket->setParent(this);
    // The reader holds at most one line, and Qt's read buffer is bounded and emptied
    // at every readyRead, so a client that never ends its line cannot make us grow.
    auto reader = std::make_shared<LineReader>(kMaxLineBytes);
    const QString peer =
        QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    report(id, QStringLiteral("connected from %1").arg(peer));

    // Beyond this Qt stops reading, and TCP holds the client back.
    socket->setReadBufferSize(64 * 1024);
    auto consume = [this, socket, reader, id] {
        const QByteArray data = socket->readAll();
        for (const LineReader::Item& item : reader->feed(data)) {
            if (item.kind == LineReader::Item::Kind::TooLong)
                report(id, QStringLiteral("malformed: line longer than %1 bytes, dropped up "
                                          "to its end: \"%2\"")
                               .arg(kMaxLineBytes)
                               .arg(maskedExcerpt(item.bytes)));
            else
                handleLine(id, item.bytes);
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, consume);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, reader, id, consume] {
        consume(); // whatever arrived together with the close
        if (const auto rest = reader->finish())
            report(id, QStringLiteral("malformed: connection closed inside a line (no line "
                                      "end): \"%1\"")
                           .arg(maskedExcerpt(rest->bytes)));
        report(id, QStringLiteral("disconnected"));
        socket->deleteLater();
    });
}

void Server::handleLine(quint64 id, const QByteArray& line)
{
    const ParseResult parsed = parseCommandLine(line);
    if (!parsed.command) {
        report(id, QStringLiteral("malformed: %1: \"%2\"").arg(parsed.problem, maskedExcerpt(line)));
        return;
    }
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
