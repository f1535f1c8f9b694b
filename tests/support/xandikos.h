#pragma once

// A second real CardDAV server for tests and benchmarks: Debian's Xandikos on
// 127.0.0.1 over plain HTTP, without a login (it leaves logins to a proxy in
// front of it), serving one user principal, /user/, whose address books live
// under /user/contacts/. Each book is a bare Git repository, as Xandikos keeps
// them: filled before the start in one commit (thousands of cards in well
// under a second), changed over HTTP while it runs (curl). Killed when the
// object goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zelpho::testing {

class Xandikos
{
public:
    // Whether xandikos, git and curl are installed.
    static bool available();

    Xandikos() = default;
    ~Xandikos();
    Xandikos(const Xandikos&) = delete;
    Xandikos& operator=(const Xandikos&) = delete;

    // Before start(): an address book `book` holding `cards` (vCards, each
    // with a UID), and `count` cards "<prefix> NNNN" with one work number
    // each (+49 30 5NNNN).
    bool addBook(const QString& book, const QString& displayName,
                 const QList<QByteArray>& cards = {});
    static QList<QByteArray> numberedCards(const QString& prefix, int count);

    // Starts the server; waits at most 20 s for it to answer.
    bool start(QString* error);
    void stop();

    QString url() const; // http://127.0.0.1:PORT/
    QString folder() const { return m_dir.path(); }

    // Over HTTP: PUT a card, DELETE one; true for a 2xx answer.
    bool put(const QString& book, const QString& uid, const QByteArray& card);
    bool remove(const QString& book, const QString& uid);

private:
    bool curl(const QStringList& args, int* status);
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace zelpho::testing
