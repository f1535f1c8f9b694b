// `zelpho --find` with the office directory, as scripts meet it: the real
// program in a folder of its own with the administrator's directory file
// beside it, a real OpenLDAP server (StartTLS, the test's CA) on this machine,
// no client running and no display.
#include "files.h"
#include "process.h"
#include "slapd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using zelpho::testing::HungTlsServer;
using zelpho::testing::ProcessRun;
using zelpho::testing::runProcess;
using zelpho::testing::Slapd;
using zelpho::testing::writeFile;

class FindLdapTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<Slapd> m_directory;
    QTemporaryDir m_dir;
    QString m_zelpho;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();

    void writeConf(const QByteArray& extra = {}, const QString& uri = {})
    {
        const QByteArray conf =
            "[LDAP]\nURI=" + (uri.isEmpty() ? m_directory->uri() : uri).toUtf8() +
            "\nBase=" + Slapd::kBase + "\nBindDN=" + Slapd::kReaderDn +
            "\nPassword=" + Slapd::kReaderPassword +
            "\nStartTLS=true\nCAFile=" + m_directory->caFile().toUtf8() + "\n" + extra;
        QVERIFY(writeFile(m_dir.filePath("prog/ZelphoDirectory.conf"), conf));
    }
    ProcessRun find(const QString& text)
    {
        return runProcess(m_zelpho, {QStringLiteral("--find"), text}, m_env, 15000);
    }

private slots:
    void initTestCase()
    {
        m_directory = std::make_unique<Slapd>(Slapd::Options{500, Slapd::Tls::Trusted});
        QString error;
        QVERIFY2(m_directory->start(&error), qPrintable(error));
        m_zelpho = m_dir.filePath("prog/zelpho");
        QDir().mkpath(m_dir.filePath("prog"));
        QVERIFY(QFile::copy(QStringLiteral(ZELPHO_PROGRAM), m_zelpho));
        QDir().mkpath(m_dir.filePath("home"));
        QDir().mkpath(m_dir.filePath("run"));
        QFile::setPermissions(m_dir.filePath("run"), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
        m_env.insert("HOME", m_dir.filePath("home"));
        m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("home/.config"));
        m_env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
    }
    void cleanupTestCase() { m_directory.reset(); }

    void findsInTheDirectory()
    {
        writeConf();
        const ProcessRun run = find(QString::fromUtf8("Müller"));
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString::fromUtf8("Anna Müller\t+49 30 1234-56\twork\tldap"));
        QVERIFY(lines.contains(QString::fromUtf8("Anna Müller\t+49 170 5550101\tmobile\tldap")));
        QVERIFY(lines.contains(QString::fromUtf8("Anna Müller\t+49 40 998877\tother\tldap")));
        QCOMPARE(lines.size(), 6);

        const ProcessRun none = find(QStringLiteral(")(uid=*"));
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.out, QString());
        QCOMPARE(none.err, QString());
    }

    void aStoppedDirectoryFailsInOneLineWhileTheOthersAnswer()
    {
        writeConf("[vCard]\nFiles=" + QByteArray(FIXTURES) + "/thunderbird.vcf\n");
        m_directory->pause();
        struct Resume
        {
            Slapd* s;
            ~Resume() { s->resume(); }
        } resume{m_directory.get()};
        QElapsedTimer took;
        took.start();
        const ProcessRun run = find(QString::fromUtf8("Müller"));
        QVERIFY2(took.elapsed() < 7000, qPrintable(QString::number(took.elapsed())));
        // Found, but a source could not look: not the status of a complete answer.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(
            run.out.startsWith(QString::fromUtf8("Anna Müller\t+49 30 1234-56\twork\tvcard\n")),
            qPrintable(run.out));
        QVERIFY(!run.out.contains(QLatin1String("\tldap")));
        const QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QLatin1String("ldap")) &&
                     errors.first().contains(QLatin1String("did not answer within 2 s")),
                 qPrintable(run.err));
    }

    // A server that takes the connection and never finishes the TLS
    // handshake, for ldaps:// and after StartTLS: --find ends at the
    // directory's limit with the address book's matches, the directory's one
    // line and the status of a source that did not answer; a name found
    // nowhere gives that status too, never "not found".
    void aHungTlsHandshakeEndsInTime_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ldaps");
        QTest::newRow("ldaps") << int(HungTlsServer::Mode::Silent) << true;
        QTest::newRow("StartTLS") << int(HungTlsServer::Mode::GrantsStartTls) << false;
    }

    void aHungTlsHandshakeEndsInTime()
    {
        QFETCH(int, mode);
        QFETCH(bool, ldaps);
        HungTlsServer hung{HungTlsServer::Mode(mode)};
        writeConf("[vCard]\nFiles=" + QByteArray(FIXTURES) + "/thunderbird.vcf\n",
                  hung.uri(ldaps ? "ldaps" : "ldap"));
        for (const QString& text : {QString::fromUtf8("Müller"), QStringLiteral("Nobody")}) {
            QElapsedTimer took;
            took.start();
            const ProcessRun run = find(text);
            // 2 s for the directory, with room for a loaded machine; before,
            // the handshake was waited for without end.
            QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
            QCOMPARE(run.exitCode, 3);
            if (text == QStringLiteral("Nobody"))
                QCOMPARE(run.out, QString());
            else
                QVERIFY2(run.out.startsWith(
                             QString::fromUtf8("Anna Müller\t+49 30 1234-56\twork\tvcard\n")),
                         qPrintable(run.out));
            const QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QLatin1String("zelpho: ldap: ")) &&
                         errors.first().contains(QLatin1String("did not answer within 2 s")),
                     qPrintable(run.err));
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Slapd::available()) {
        std::fputs("OpenLDAP's slapd is not installed: skipped\n", stderr);
        return 77;
    }
    FindLdapTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "find_ldap_test.moc"
