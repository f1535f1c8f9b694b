#pragma once

// A real OpenLDAP server for tests: its own configuration, schema extension,
// generated people and (optionally) TLS from a CA the test makes, on
// 127.0.0.1 at a free port, killed when the object goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelpho::testing {

class Slapd
{
public:
    enum class Tls { None, Trusted, Untrusted };
    struct Options
    {
        int people = 3000; // generated people besides the named ones
        Tls tls = Tls::None;
        // People whose answers are larger than any office's: "Many Numbers"
        // (5,000 telephone numbers), "Long Value" (a 200 kB number and a
        // real one), "Wide Entry 1" to "Wide Entry 6" (a 200 kB number each)
        // and "Giant Value" (a 1.5 MB number).
        bool outsized = false;
    };

    static constexpr const char* kBase = "ou=people,dc=example,dc=org";
    static constexpr const char* kReaderDn = "cn=reader,dc=example,dc=org";
    static constexpr const char* kReaderPassword = "reader-secret";
    // An account the server gives at most kSmallLimit entries per search.
    static constexpr const char* kSmallReaderDn = "cn=small,dc=example,dc=org";
    static constexpr const char* kSmallReaderPassword = "small-secret";
    static constexpr int kSmallLimit = 20;

    // Whether the server's programs are installed.
    static bool available();

    explicit Slapd(Options options);
    ~Slapd();
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;

    // Makes the database (and certificates) and starts the server; waits at
    // most 10 s for it to take connections. `error` says why not.
    bool start(QString* error);

    QString uri() const;      // ldap://127.0.0.1:PORT
    QString ldapsUri() const; // ldaps://127.0.0.1:PORT, with TLS only
    // The CA that signed the trusted server's certificate (with Tls::Untrusted
    // too: it did not sign that server's).
    QString caFile() const;
    QString folder() const { return m_dir.path(); }

    // SIGSTOP and SIGCONT: a server that takes connections and never answers.
    void pause();
    void resume();

private:
    bool makeCertificates(QString* error);
    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    bool m_paused = false;
};

// A server on 127.0.0.1 (a port from the kernel) that takes connections and
// never finishes a TLS handshake, as a stopped server or a dead TLS front end
// does: Silent never says a word (for ldaps://); GrantsStartTls answers the
// StartTLS request with success and then says nothing more. Connections stay
// open until the object goes.
class HungTlsServer
{
public:
    enum class Mode { Silent, GrantsStartTls };
    explicit HungTlsServer(Mode mode);
    ~HungTlsServer();
    HungTlsServer(const HungTlsServer&) = delete;
    HungTlsServer& operator=(const HungTlsServer&) = delete;
    QString uri(const char* scheme) const; // scheme://127.0.0.1:PORT
    int accepted() const { return m_accepted; }

private:
    void serve();
    Mode m_mode;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_accepted = 0;
    std::thread m_thread;
};

// Passes connections on to a server on 127.0.0.1 and counts them. Held, it
// passes nothing on either way (a server that stopped answering, for the
// connections open then and new ones); refusing, it closes each new
// connection at once; not listening, nothing takes a connection on its port
// (it listens again on the same port when asked).
class RelayServer
{
public:
    explicit RelayServer(quint16 target);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;
    QString uri() const; // ldap://127.0.0.1:PORT
    int accepted() const { return m_accepted; }
    void setHeld(bool held) { m_held = held; }
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // Returns once the port is closed or open as asked (at most 2 s).
    void setListening(bool listening);

private:
    void serve();
    quint16 m_target;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_refusing = false;
    std::atomic<bool> m_listening = true;
    std::atomic<bool> m_listens = true; // as the serving thread has it
    std::atomic<int> m_accepted = 0;
    std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
quint16 freeLoopbackPort();

// The generated LDIF: the base, the two reader accounts, the named people
// (Anna Müller with every kind of number, Jörg Öztürk, Bernd *Stern, Hash
// Marker whose number holds "##") and `people` more.
QByteArray peopleLdif(int people, bool outsized = false);

} // namespace zelpho::testing
