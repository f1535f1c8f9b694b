#pragma once

// A real OpenLDAP server for tests: its own configuration, schema extension,
// generated people and (optionally) TLS from a CA the test makes, on
// 127.0.0.1 at a free port, killed when the object goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zelpho::testing {

class Slapd
{
public:
    enum class Tls { None, Trusted, Untrusted };
    struct Options
    {
        int people = 3000; // generated people besides the named ones
        Tls tls = Tls::None;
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

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
quint16 freeLoopbackPort();

// The generated LDIF: the base, the two reader accounts, the named people
// (Anna Müller with every kind of number, Jörg Öztürk, Bernd *Stern, Hash
// Marker whose number holds "##") and `people` more.
QByteArray peopleLdif(int people);

} // namespace zelpho::testing
