// The main window with the office directory: a real OpenLDAP server on this
// machine (StartTLS, the test's CA), a name typed, chosen and dialled through
// the dialling rules; and with that server stopped, typing and dialling
// digits go on at once while its error shows in one line.
#include "client/directory/directoryconfig.h"
#include "directorywindow.h"
#include "slapd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QtTest>

#include <cstdio>

using namespace zelpho;
using zelpho::testing::Slapd;
using zelpho::testing::writeFile;

namespace {

// The administrator's file names the server, over StartTLS with the test's CA.
QByteArray ldapConf(const Slapd& directory)
{
    return "[LDAP]\nURI=" + directory.uri().toUtf8() + "\nBase=" + Slapd::kBase +
           "\nBindDN=" + Slapd::kReaderDn + "\nPassword=" + Slapd::kReaderPassword +
           "\nStartTLS=true\nCAFile=" + directory.caFile().toUtf8() + "\n";
}

struct LdapClient : zelpho::testing::DirectoryWindow
{
    explicit LdapClient(const Slapd& directory)
        : DirectoryWindow({{directory::kDirectoryFileName, ldapConf(directory)}})
    {
    }
};

} // namespace

class DirectoryLdapWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<Slapd> m_directory;

private slots:
    void initTestCase()
    {
        qputenv("USER", "mac1");
        m_directory = std::make_unique<Slapd>(Slapd::Options{2000, Slapd::Tls::Trusted});
        QString error;
        QVERIFY2(m_directory->start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_directory.reset(); }

    void nameFromTheDirectoryDialledThroughTheRules()
    {
        LdapClient d(*m_directory);
        QTest::keyClicks(d.c.number(), QStringLiteral("Anna M"));
        QTRY_VERIFY2_WITH_TIMEOUT(d.list()->isVisible() && d.list()->count() >= 6,
                                  qPrintable(d.shown().join('|') + " / " + d.c.status()), 5000);
        // Her numbers first (the name starts with the words typed), in the
        // directory's order; then those who only hold the letters somewhere
        // (Hanna, a mail with an m).
        const QString anna = QString::fromUtf8("Anna Müller — ");
        QCOMPARE(d.shown().mid(0, 6),
                 QStringList({anna + "+49 30 1234-56 (work)", anna + "2156 (work)",
                              anna + "+49 170 5550101 (mobile)", anna + "+49 30 7654321 (home)",
                              anna + "+49 40 998877 (other)", anna + "+49 40 998878 (other)"}));
        d.key(Qt::Key_Down);
        d.key(Qt::Key_Return);
        QCOMPARE(d.c.number()->text(), QStringLiteral("+49 30 1234-56"));
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().endsWith("\r\n"), 5000);
        const QByteArray dialled = d.server.take();
        QVERIFY2(dialled.startsWith("linemakecall##"), dialled.constData());

        // The same number typed by hand makes the same line.
        QTest::qWait(1100); // the dial button is usable again
        d.c.number()->setText(QStringLiteral("+49 30 1234-56"));
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().endsWith("\r\n"), 5000);
        QCOMPARE(d.server.take(), dialled);
    }

    void aStoppedDirectoryHoldsNothingUp()
    {
        LdapClient d(*m_directory);
        // Connected first, then stopped: the worst case, a server that
        // takes every request and never answers.
        QTest::keyClicks(d.c.number(), QStringLiteral("Marker"));
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 5000);
        d.key(Qt::Key_Escape);
        d.c.number()->clear();

        m_directory->pause();
        struct Resume
        {
            Slapd* s;
            ~Resume() { s->resume(); }
        } resume{m_directory.get()};

        QElapsedTimer typing;
        typing.start();
        QTest::keyClicks(d.c.number(), QStringLiteral("Anna M"));
        QTest::qWait(300); // the search is under way now
        QTest::keyClicks(d.c.number(), QStringLiteral("ue"));
        QVERIFY2(typing.elapsed() < 1500, qPrintable(QString::number(typing.elapsed())));
        QCOMPARE(d.c.number()->text(), QStringLiteral("Anna Mue"));

        // Digits dialled at once, the directory still silent.
        d.c.number()->clear();
        QTest::keyClicks(d.c.number(), QStringLiteral("0301234"));
        QElapsedTimer dialling;
        dialling.start();
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().contains("makecall"), 5000);
        QVERIFY2(dialling.elapsed() < 1000, qPrintable(QString::number(dialling.elapsed())));

        // The directory's search ends by its time limit, said in one line.
        d.c.number()->clear();
        QTest::keyClicks(d.c.number(), QStringLiteral("Anna"));
        QTRY_VERIFY_WITH_TIMEOUT(d.c.status().contains(QLatin1String("did not answer within 2 s")),
                                 5000);
        QVERIFY(!d.c.status().contains('\n'));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Slapd::available()) {
        std::fputs("OpenLDAP's slapd is not installed: skipped\n", stderr);
        return 77;
    }
    DirectoryLdapWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "directory_ldap_window_test.moc"
