// The office directory against real OpenLDAP servers on 127.0.0.1: finding
// people and their numbers, typed text that stays text, the limits, the
// refusals, TLS with the certificate checked, and a stopped server that
// never holds up the event loop.
#include "client/directory/ldapsource.h"
#include "slapd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelpho::directory;
using zelpho::testing::HungTlsServer;
using zelpho::testing::RelayServer;
using zelpho::testing::Slapd;

Q_DECLARE_METATYPE(zelpho::directory::LdapConfig)

namespace {

struct Outcome
{
    int calls = 0;
    SearchResult result;
};

std::shared_ptr<Outcome> startSearch(LdapSource& source, const QString& text)
{
    auto outcome = std::make_shared<Outcome>();
    source.search(text, [outcome](const SearchResult& r) {
        ++outcome->calls;
        outcome->result = r;
    });
    return outcome;
}

// Searches and waits for the answer (at most 6 s).
SearchResult searchFor(LdapSource& source, const QString& text)
{
    auto outcome = startSearch(source, text);
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 6000))
        return {{}, QStringLiteral("<no answer>"), false};
    return outcome->result;
}

QSet<QString> namesIn(const SearchResult& r)
{
    QSet<QString> names;
    for (const Entry& e : r.entries)
        names.insert(e.name);
    return names;
}

// BER as the protocol writes it: tag, definite length, content.
QByteArray tlv(char tag, const QByteArray& content)
{
    QByteArray out(1, tag);
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        QByteArray len;
        for (qsizetype v = n; v > 0; v >>= 8)
            len.prepend(char(v & 0xff));
        out += char(0x80 | len.size());
        out += len;
    }
    return out + content;
}

QByteArray message(int id, const QByteArray& op)
{
    return tlv(0x30, tlv(0x02, QByteArray(1, char(id))) + op);
}

// A directory server of its own mind: it accepts any bind, then answers a
// search with 100,000 people, whatever size limit it was asked for, and never
// says it is done. Blocking, on a thread of its own; stops when the client
// goes away.
class FloodingServer
{
public:
    FloodingServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 4);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodingServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    QString uri() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port); }
    int sent() const { return m_sent; }

private:
    bool waitReadable(int fd)
    {
        for (int i = 0; i < 500 && !m_stop; ++i) { // 10 s at most
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void serve()
    {
        if (!waitReadable(m_listen))
            return;
        const int fd = accept(m_listen, nullptr, nullptr);
        QByteArray in;
        char buf[4096];
        while (waitReadable(fd)) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            in.append(buf, n);
            for (;;) {
                // One whole message: its length, then its id and operation.
                if (in.size() < 2)
                    break;
                qsizetype header = 2, length = uchar(in[1]);
                if (length >= 0x80) {
                    const int k = length & 0x7f;
                    if (in.size() < 2 + k)
                        break;
                    length = 0;
                    for (int i = 0; i < k; ++i)
                        length = (length << 8) | uchar(in[2 + i]);
                    header += k;
                }
                if (in.size() < header + length)
                    break;
                const int idLength = uchar(in[header + 1]);
                int id = 0;
                for (int i = 0; i < idLength; ++i)
                    id = (id << 8) | uchar(in[header + 2 + i]);
                const uchar op = uchar(in[header + 2 + idLength]);
                in.remove(0, header + length);
                if (op == 0x60) { // bind: welcome
                    const QByteArray ok =
                        tlv(0x0a, QByteArray(1, 0)) + tlv(0x04, {}) + tlv(0x04, {});
                    const QByteArray reply = message(id, tlv(0x61, ok));
                    send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                } else if (op == 0x63) { // search: flood
                    flood(fd, id);
                }
            }
        }
        close(fd);
    }
    void flood(int fd, int id)
    {
        for (int i = 0; i < 100000 && !m_stop; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray attrs =
                tlv(0x30, tlv(0x04, "cn") + tlv(0x31, tlv(0x04, "Flood " + n))) +
                tlv(0x30, tlv(0x04, "telephoneNumber") + tlv(0x31, tlv(0x04, "+49 30 " + n)));
            const QByteArray entry = message(
                id, tlv(0x64, tlv(0x04, "uid=f" + n + ",dc=example,dc=org") + tlv(0x30, attrs)));
            if (send(fd, entry.constData(), size_t(entry.size()), MSG_NOSIGNAL) != entry.size())
                return;
            ++m_sent;
        }
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_sent = 0;
    std::thread m_thread;
};

} // namespace

class LdapSourceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Slapd> m_server;    // TLS from the test's CA, ldap:// and ldaps://
    std::unique_ptr<Slapd> m_untrusted; // a certificate that CA never signed
    std::unique_ptr<Slapd> m_outsized;  // people with answers larger than any office's

    LdapConfig reader(const QStringList& uris) const
    {
        LdapConfig c;
        c.uris = uris;
        c.base = QString::fromLatin1(Slapd::kBase);
        c.bindDn = QString::fromLatin1(Slapd::kReaderDn);
        c.password = QString::fromLatin1(Slapd::kReaderPassword);
        c.caFile = m_server->caFile();
        return c;
    }
    LdapConfig reader() const { return reader({m_server->uri()}); }

private slots:
    void initTestCase()
    {
        QString error;
        m_server = std::make_unique<Slapd>(Slapd::Options{3000, Slapd::Tls::Trusted});
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_untrusted = std::make_unique<Slapd>(Slapd::Options{10, Slapd::Tls::Untrusted});
        QVERIFY2(m_untrusted->start(&error), qPrintable(error));
        m_outsized = std::make_unique<Slapd>(Slapd::Options{10, Slapd::Tls::None, true});
        QVERIFY2(m_outsized->start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_untrusted.reset();
        m_outsized.reset();
    }

    void findsAPersonWithEveryKindOfNumber()
    {
        LdapSource source(reader());
        const SearchResult r = searchFor(source, QStringLiteral("anna mü"));
        QCOMPARE(r.error, QString());
        QVERIFY(!r.partial);
        const QString anna = QStringLiteral("Anna Müller");
        const std::vector<Entry> expected{
            {anna, QStringLiteral("+49 30 1234-56"), Kind::Work, Origin::Ldap},
            {anna, QStringLiteral("2156"), Kind::Work, Origin::Ldap},
            {anna, QStringLiteral("+49 170 5550101"), Kind::Mobile, Origin::Ldap},
            {anna, QStringLiteral("+49 30 7654321"), Kind::Home, Origin::Ldap},
            {anna, QStringLiteral("+49 40 998877"), Kind::Other, Origin::Ldap},
            {anna, QStringLiteral("+49 40 998878"), Kind::Other, Origin::Ldap}};
        QVERIFY(r.entries == expected);
        QVERIFY(source.connected());

        // The same connection serves the next search; a number holding what
        // the line must never carry comes as stored, for dialling to refuse.
        const SearchResult hash = searchFor(source, QStringLiteral("Marker"));
        QCOMPARE(hash.error, QString());
        QCOMPARE(hash.entries.size(), size_t(1));
        QVERIFY((hash.entries[0] == Entry{QStringLiteral("Hash Marker"), QStringLiteral("1234##9"),
                                          Kind::Work, Origin::Ldap}));
    }

    void typedTextIsNeverFilterSyntax_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        const QString joerg = QStringLiteral("Jörg Öztürk");
        QTest::newRow("star") << QStringLiteral("*") << QStringList{"Bernd *Stern"};
        QTest::newRow("star in a name") << QStringLiteral("d *st") << QStringList{"Bernd *Stern"};
        QTest::newRow("close and open") << QStringLiteral(")(uid=*") << QStringList{};
        QTest::newRow("or of everything") << QStringLiteral("*)(|(objectClass=*") << QStringList{};
        QTest::newRow("backslash") << QStringLiteral("\\") << QStringList{};
        QTest::newRow("escape lookalike") << QStringLiteral("\\2a") << QStringList{};
        QTest::newRow("nul") << QString(QChar(0)) << QStringList{};
        QTest::newRow("nul after a name") << QStringLiteral("Anna") + QChar(0) << QStringList{};
        QTest::newRow("1000 characters") << QString(1000, QLatin1Char('a')) << QStringList{};
        QTest::newRow("umlauts") << QStringLiteral("jörg") << QStringList{joerg};
        QTest::newRow("umlauts, other case") << QStringLiteral("ÖZTÜRK") << QStringList{joerg};
        QTest::newRow("a number as stored")
            << QStringLiteral("+49 30 1234-56") << QStringList{"Anna Müller"};
        QTest::newRow("a number without blanks")
            << QStringLiteral("123456") << QStringList{"Anna Müller"};
        QTest::newRow("mail") << QStringLiteral("anna.mueller@") << QStringList{"Anna Müller"};
    }

    void typedTextIsNeverFilterSyntax()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        LdapSource source(reader());
        const SearchResult r = searchFor(source, typed);
        QCOMPARE(r.error, QString());
        QVERIFY(!r.partial);
        QCOMPARE(namesIn(r), QSet<QString>(names.begin(), names.end()));
    }

    void limits_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("people");
        // The client asks for 50; a server of its own mind stops sooner.
        QTest::newRow("asked of the server")
            << QString::fromLatin1(Slapd::kReaderDn) << QString::fromLatin1(Slapd::kReaderPassword)
            << LdapSource::kSizeLimit;
        QTest::newRow("the server's own")
            << QString::fromLatin1(Slapd::kSmallReaderDn)
            << QString::fromLatin1(Slapd::kSmallReaderPassword) << Slapd::kSmallLimit;
    }

    void limits()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(int, people);
        LdapConfig c = reader();
        c.bindDn = account;
        c.password = password;
        LdapSource source(c);
        const SearchResult r = searchFor(source, QStringLiteral("Person"));
        QCOMPARE(r.error, QString());
        QVERIFY(r.partial);
        QCOMPARE(namesIn(r).size(), people);
        QCOMPARE(r.entries.size(), size_t(people)); // one number each
    }

    void aServerThatFloodsIsCutAtTheLimit()
    {
        FloodingServer server;
        LdapConfig c = reader({server.uri()});
        c.base = QStringLiteral("dc=example,dc=org");
        LdapSource source(c);
        QElapsedTimer elapsed;
        elapsed.start();
        const SearchResult r = searchFor(source, QStringLiteral("Flood"));
        QCOMPARE(r.error, QString());
        QVERIFY(r.partial);
        QCOMPARE(r.entries.size(), size_t(LdapSource::kSizeLimit));
        QCOMPARE(r.entries.front().name, QStringLiteral("Flood 0"));
        // Cut as the entries came, not by the time limit.
        QVERIFY2(elapsed.elapsed() < 1500, qPrintable(QString::number(elapsed.elapsed())));
    }

    void refusals_data()
    {
        QTest::addColumn<LdapConfig>("config");
        QTest::addColumn<QString>("says");
        LdapConfig anonymous = reader();
        anonymous.bindDn.clear();
        anonymous.password.clear();
        QTest::newRow("anonymous") << anonymous << QStringLiteral("search failed");
        LdapConfig wrong = reader();
        wrong.password = QStringLiteral("wrong");
        QTest::newRow("wrong password")
            << wrong << QStringLiteral("refused the account cn=reader,dc=example,dc=org");
        const QString closed =
            QStringLiteral("ldap://127.0.0.1:%1").arg(zelpho::testing::freeLoopbackPort());
        QTest::newRow("nothing listens") << reader({closed}) << closed + ": cannot be reached";
        LdapConfig noCa = reader();
        noCa.startTls = true;
        noCa.caFile = QStringLiteral("/nonexistent/ca.pem");
        QTest::newRow("CA file missing") << noCa << QStringLiteral("certificate authorities in");
        QTest::newRow("not a directory address") << reader({QStringLiteral("http://127.0.0.1/")})
                                                 << QStringLiteral("not a directory address");
    }

    void refusals()
    {
        QFETCH(LdapConfig, config);
        QFETCH(QString, says);
        LdapSource source(config);
        const SearchResult r = searchFor(source, QStringLiteral("Anna"));
        QVERIFY2(r.error.contains(says), qPrintable(r.error));
        QVERIFY(!r.error.contains('\n'));
        QVERIFY(r.entries.empty());
    }

    void triesAddressesInOrder()
    {
        const QString closed =
            QStringLiteral("ldap://127.0.0.1:%1").arg(zelpho::testing::freeLoopbackPort());
        LdapSource source(reader({closed, m_server->uri()}));
        const SearchResult r = searchFor(source, QStringLiteral("Öztürk"));
        QCOMPARE(r.error, QString());
        QCOMPARE(namesIn(r), QSet<QString>{QStringLiteral("Jörg Öztürk")});
    }

    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("ldaps");
        QTest::addColumn<bool>("withCaFile");
        QTest::addColumn<bool>("found");
        QTest::newRow("StartTLS") << true << false << true << true;
        QTest::newRow("ldaps") << true << true << true << true;
        QTest::newRow("StartTLS, certificate of no trusted CA") << false << false << true << false;
        QTest::newRow("ldaps, certificate of no trusted CA") << false << true << true << false;
        QTest::newRow("ldaps, the system's authorities only") << true << true << false << false;
    }

    void tls()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, ldaps);
        QFETCH(bool, withCaFile);
        QFETCH(bool, found);
        const Slapd& server = trusted ? *m_server : *m_untrusted;
        LdapConfig c = reader({ldaps ? server.ldapsUri() : server.uri()});
        c.startTls = !ldaps;
        if (!withCaFile)
            c.caFile.clear();
        LdapSource source(c);
        const SearchResult r = searchFor(source, QStringLiteral("Anna Mü"));
        if (found) {
            QCOMPARE(r.error, QString());
            QCOMPARE(namesIn(r), QSet<QString>{QStringLiteral("Anna Müller")});
        } else {
            QVERIFY2(r.error.contains(QLatin1String("certificate could not be verified")),
                     qPrintable(r.error));
            QVERIFY(r.entries.empty());
        }
    }

    void cancelledSearchNeverAnswers()
    {
        LdapSource source(reader());
        // While connecting, then on the open connection.
        for (int round = 0; round < 2; ++round) {
            auto first = startSearch(source, QStringLiteral("Anna"));
            auto second = startSearch(source, QStringLiteral("Jörg"));
            QTRY_COMPARE_WITH_TIMEOUT(second->calls, 1, 6000);
            auto third = startSearch(source, QStringLiteral("Anna"));
            source.cancel();
            QTest::qWait(300);
            QCOMPARE(first->calls, 0);
            QCOMPARE(third->calls, 0);
            QCOMPARE(second->calls, 1);
            QCOMPARE(namesIn(second->result), QSet<QString>{QStringLiteral("Jörg Öztürk")});
            QVERIFY(source.connected());
        }
    }

    void outsizedAnswersAreBounded_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("numbers"); // kept, in order; empty: not compared
        QTest::addColumn<int>("mostKept");
        QTest::addColumn<QString>("named");
        QStringList ten;
        for (int i = 0; i < LdapSource::kMaxNumbersPerPerson; ++i)
            ten += QStringLiteral("+49 89 77 %1").arg(i, 4, 10, QLatin1Char('0'));
        QTest::newRow("5,000 numbers of one person")
            << QStringLiteral("Many Numbers") << ten << LdapSource::kMaxNumbersPerPerson
            << QStringLiteral("4990 numbers past 10 per person not listed");
        QTest::newRow("a value of 200 kB")
            << QStringLiteral("Long Value") << QStringList{QStringLiteral("+49 171 7654321")} << 1
            << QStringLiteral("1 value longer than 100 characters skipped");
        QTest::newRow("six people of 200 kB each")
            << QStringLiteral("Wide Entry") << QStringList{} << 0
            << QStringLiteral("the answer was cut at 1 MiB");
        QTest::newRow("one message of 1.5 MB")
            << QStringLiteral("Giant Value") << QStringList{} << 0
            << QStringLiteral("the answer was cut at 1 MiB");
    }

    void outsizedAnswersAreBounded()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, numbers);
        QFETCH(int, mostKept);
        QFETCH(QString, named);
        LdapSource source(reader({m_outsized->uri()}));
        const SearchResult r = searchFor(source, typed);
        QVERIFY2(r.error.contains(named), qPrintable(r.error.left(300)));
        QCOMPARE(r.error.count(named), 1); // named once
        QVERIFY(!r.error.contains('\n'));
        QVERIFY(r.error.size() < 300);
        QVERIFY(r.partial);
        QVERIFY2(int(r.entries.size()) <= mostKept, qPrintable(QString::number(r.entries.size())));
        for (const Entry& e : r.entries)
            QVERIFY(e.number.size() <= LdapSource::kMaxNumberLength);
        if (!numbers.isEmpty()) {
            QStringList got;
            for (const Entry& e : r.entries)
                got += e.number;
            QCOMPARE(got, numbers);
        }
        // The next search on the same source answers in full.
        const SearchResult anna = searchFor(source, QStringLiteral("Anna Mü"));
        QCOMPARE(anna.error, QString());
        QVERIFY(!anna.partial);
        QCOMPARE(namesIn(anna), QSet<QString>{QStringLiteral("Anna Müller")});
    }

    // A server that takes the connection and never finishes the TLS
    // handshake: the search ends at its limit, and the attempt's threads end
    // soon after, having gone on to the address after the hung one.
    void hungTlsHandshakeEndsInTime_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ldaps");
        QTest::newRow("ldaps, silent") << int(HungTlsServer::Mode::Silent) << true;
        QTest::newRow("StartTLS granted, then silent")
            << int(HungTlsServer::Mode::GrantsStartTls) << false;
        QTest::newRow("StartTLS, silent") << int(HungTlsServer::Mode::Silent) << false;
    }

    void hungTlsHandshakeEndsInTime()
    {
        QFETCH(int, mode);
        QFETCH(bool, ldaps);
        QTRY_COMPARE_WITH_TIMEOUT(LdapSource::attemptsRunning(), 0, 8000);
        HungTlsServer hung{HungTlsServer::Mode(mode)};
        RelayServer next(QUrl(m_server->uri()).port()); // counts who came on
        LdapConfig c = reader({hung.uri(ldaps ? "ldaps" : "ldap"), next.uri()});
        c.startTls = !ldaps;
        LdapSource source(c);
        QElapsedTimer elapsed;
        elapsed.start();
        const SearchResult r = searchFor(source, QStringLiteral("Anna Mü"));
        const qint64 took = elapsed.elapsed();
        QVERIFY2(r.error.contains(QLatin1String("did not answer within 2 s")), qPrintable(r.error));
        QVERIFY2(took >= 1900 && took < 3500, qPrintable(QString::number(took)));
        QCOMPARE(hung.accepted(), 1);
        // Before, the attempt waited in the handshake for ever and never
        // came to the second address.
        QTRY_COMPARE_WITH_TIMEOUT(LdapSource::attemptsRunning(), 0, 3000);
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(next.accepted(), 1);
    }

    // Going away never waits for a handshake under way: the attempt is cut.
    void goingAwayDuringAHungHandshakeDoesNotWait()
    {
        QTRY_COMPARE_WITH_TIMEOUT(LdapSource::attemptsRunning(), 0, 8000);
        HungTlsServer hung{HungTlsServer::Mode::Silent};
        QElapsedTimer elapsed;
        {
            auto source = std::make_unique<LdapSource>(reader({hung.uri("ldaps")}));
            auto outcome = startSearch(*source, QStringLiteral("Anna"));
            QTRY_COMPARE_WITH_TIMEOUT(hung.accepted(), 1, 3000);
            QTest::qWait(200); // in the handshake now
            elapsed.start();
            source.reset();
            QVERIFY2(elapsed.elapsed() < 400, qPrintable(QString::number(elapsed.elapsed())));
            QCOMPARE(outcome->calls, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(LdapSource::attemptsRunning(), 0, 1000);
    }

    // After a search ran out of time, its connection is not trusted with the
    // next search: that one connects anew. A server that failed for one
    // search is asked again for the next.
    void aConnectionThatTimedOutIsNotReused()
    {
        RelayServer relay(QUrl(m_server->uri()).port());
        LdapSource source(reader({relay.uri()}));
        QCOMPARE(searchFor(source, QStringLiteral("Anna Mü")).error, QString());
        QCOMPARE(relay.accepted(), 1);
        relay.setHeld(true);
        const SearchResult held = searchFor(source, QStringLiteral("Jörg"));
        QVERIFY2(held.error.contains(QLatin1String("did not answer within 2 s")),
                 qPrintable(held.error));
        relay.setHeld(false);
        const SearchResult next = searchFor(source, QStringLiteral("Jörg"));
        QCOMPARE(next.error, QString());
        QCOMPARE(namesIn(next), QSet<QString>{QStringLiteral("Jörg Öztürk")});
        QCOMPARE(relay.accepted(), 2);
    }

    void aServerThatFailedIsAskedAgain_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("nothing listens") << false;
        QTest::newRow("the connection is closed at once") << true;
    }

    void aServerThatFailedIsAskedAgain()
    {
        QFETCH(bool, listening);
        RelayServer relay(QUrl(m_server->uri()).port());
        relay.setListening(listening);
        relay.setRefusing(true);
        LdapSource source(reader({relay.uri()}));
        const SearchResult failed = searchFor(source, QStringLiteral("Anna Mü"));
        QVERIFY2(!failed.error.isEmpty(), "a server that failed said nothing");
        QVERIFY(failed.entries.empty());
        relay.setListening(true);
        relay.setRefusing(false);
        const SearchResult next = searchFor(source, QStringLiteral("Anna Mü"));
        QCOMPARE(next.error, QString());
        QCOMPARE(namesIn(next), QSet<QString>{QStringLiteral("Anna Müller")});
        QCOMPARE(relay.accepted(), 1);
    }

    void stoppedServerNeverBlocks_data()
    {
        QTest::addColumn<bool>("connectFirst");
        QTest::addColumn<bool>("ldaps");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("open connection") << true << false << false;
        QTest::newRow("connecting") << false << false << false;
        QTest::newRow("connecting, StartTLS") << false << false << true;
        QTest::newRow("connecting, ldaps") << false << true << false;
    }

    void stoppedServerNeverBlocks()
    {
        QFETCH(bool, connectFirst);
        QFETCH(bool, ldaps);
        QFETCH(bool, startTls);
        LdapConfig c = reader({ldaps ? m_server->ldapsUri() : m_server->uri()});
        c.startTls = startTls;
        LdapSource source(c);
        if (connectFirst)
            QCOMPARE(searchFor(source, QStringLiteral("Anna Mü")).error, QString());

        m_server->pause();
        struct Resume
        {
            Slapd* s;
            ~Resume() { s->resume(); }
        } resume{m_server.get()};

        // A timer of the window's kind keeps firing on time meanwhile.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        connect(&ticker, &QTimer::timeout, this,
                [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        QElapsedTimer elapsed;
        elapsed.start();
        sinceTick.start();
        ticker.start(20);
        auto outcome = startSearch(source, QStringLiteral("Anna Mü"));
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 6000));
        const qint64 took = elapsed.elapsed();
        ticker.stop();
        QVERIFY2(outcome->result.error.contains(QLatin1String("did not answer within 2 s")),
                 qPrintable(outcome->result.error));
        QVERIFY2(took >= 1900 && took < 3000, qPrintable(QString::number(took)));
        QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));

        // Back on its feet, the server answers the next search.
        m_server->resume();
        const SearchResult again = searchFor(source, QStringLiteral("Anna Mü"));
        QCOMPARE(again.error, QString());
        QCOMPARE(namesIn(again), QSet<QString>{QStringLiteral("Anna Müller")});
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Slapd::available()) {
        std::fputs("OpenLDAP's slapd is not installed: skipped\n", stderr);
        return 77;
    }
    LdapSourceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ldapsource_test.moc"
