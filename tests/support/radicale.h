#pragma once

// A real CardDAV server for tests: Debian's Radicale on 127.0.0.1 at a port
// the kernel chooses, TLS with a certificate from a CA the test makes
// (openssl), logins from an htpasswd file (bcrypt), its storage in a folder
// of its own. Address books can be filled on disk before the start (fast:
// thousands of cards) and changed over HTTP while it runs (curl), as a user's
// other programs would. Killed when the object goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

namespace zelpho::testing {

class Radicale
{
public:
    enum class Tls {
        Trusted,  // signed by caFile()
        Untrusted // signed by itself: caFile() never saw it
    };
    static constexpr const char* kUser = "anna";
    // Blanks, quotes and a semicolon: written into a configuration as a user would.
    static constexpr const char* kPassword = "Kr6 \"geheim\"; x!";
    static constexpr const char* kOtherUser = "bert";
    static constexpr const char* kOtherPassword = "bert-pw";

    // Whether radicale, htpasswd, openssl and curl are installed.
    static bool available();

    explicit Radicale(Tls tls = Tls::Trusted);
    ~Radicale();
    Radicale(const Radicale&) = delete;
    Radicale& operator=(const Radicale&) = delete;

    // Before start(): an address book `book` of `user` on disk, and cards in it.
    bool addBook(const QString& user, const QString& book, const QString& displayName);
    // A card file `<uid>.vcf` with FN `name` and the numbers given.
    bool addCard(const QString& user, const QString& book, const QString& uid, const QString& name,
                 const QStringList& numbers, const QByteArray& extra = {});
    // `count` cards "<prefix> NNNN" with one work number each (+49 30 5NNNN).
    bool addCards(const QString& user, const QString& book, const QString& prefix, int count);

    // Makes the certificates and the logins and starts the server; waits at
    // most 20 s for it to take connections.
    bool start(QString* error);
    void stop();

    QString url() const; // https://127.0.0.1:PORT/
    quint16 port() const { return m_port; }
    QString caFile() const;  // the CA the test made
    QString storage() const; // the collections' folder
    QString folder() const { return m_dir.path(); }

    // Over HTTP as anna: PUT a card, DELETE one; true for a 2xx answer.
    bool put(const QString& book, const QString& uid, const QString& name,
             const QStringList& numbers, const QByteArray& extra = {});
    bool remove(const QString& book, const QString& uid);

    // SIGSTOP and SIGCONT: a server that takes connections and never answers.
    void pause();
    void resume();

    static QByteArray card(const QString& uid, const QString& name, const QStringList& numbers,
                           const QByteArray& extra = {});

private:
    bool makeCertificates(QString* error);
    bool curl(const QStringList& args, int* status, const char* user = kUser,
              int timeoutMs = 20000);
    bool warm(QString* error);
    Tls m_tls;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_paused = false;
};

// Passes connections on to a server on 127.0.0.1. With a cut set, each
// connection is closed both ways once that many bytes came from the server
// in it: an answer cut off half-way, as a network that drops does.
class CuttingRelay
{
public:
    explicit CuttingRelay(quint16 target);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;
    quint16 port() const { return m_port; }
    QString url() const;                         // https://127.0.0.1:PORT/
    void setCut(qint64 bytes) { m_cut = bytes; } // 0: none
    int cuts() const { return m_cuts; }

private:
    void serve();
    void pass(int client);
    quint16 m_target;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_cut = 0;
    std::atomic<int> m_cuts = 0;
    std::atomic<int> m_running = 0;
    std::thread m_thread;
};

} // namespace zelpho::testing
