// The main window with the directory: the list of matches under the number
// field, the choice by keys, the dial of a chosen number through the
// dialling rules, and the recent numbers. Offscreen, against a socket on
// this machine.
#include "client/directory/directoryconfig.h"
#include "client/directory/recent.h"
#include "directorywindow.h"

#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using namespace zelpho;
using zelpho::testing::fileBytes;
using zelpho::testing::writeFile;

namespace {

const QByteArray kBook = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Müller\r\n"
                         "TEL;TYPE=WORK:+49 30 1234-56\r\nTEL;TYPE=CELL:0170 555 0101\r\n"
                         "END:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Hash\r\nTEL:030##1\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Tab\r\n"
                         "TEL;VALUE=uri:tel:030%091\r\nEND:VCARD\r\n";

// With the address book above, or no files at all for an empty `conf`.
struct DirectoryClient : zelpho::testing::DirectoryWindow
{
    explicit DirectoryClient(const QByteArray& conf = "[vCard]\nFiles=book.vcf\n")
        : DirectoryWindow(conf.isEmpty() ? QList<QPair<QString, QByteArray>>{}
                                         : QList<QPair<QString, QByteArray>>{
                                               {"book.vcf", kBook}, {"ZelphoDirectory.conf", conf}})
    {
    }
    // The line the rules make of `typed` when it is typed and dialled.
    QByteArray lineForTyped(const QString& typed)
    {
        server.take();
        c.number()->setText(typed);
        c.button("btnWahl")->setEnabled(true);
        key(Qt::Key_Return);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("\r\n"), 5000); }();
        return server.take();
    }
};

} // namespace

class DirectoryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    void typedNameChosenAndDialledThroughTheRules()
    {
        DirectoryClient d;
        QTest::keyClicks(d.c.number(), QString::fromUtf8("Anna M"));
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
        QCOMPARE(d.shown(),
                 QStringList({QString::fromUtf8("Anna Müller — +49 30 1234-56 (work)"),
                              QString::fromUtf8("Anna Müller — 0170 555 0101 (mobile)")}));
        QCOMPARE(d.list()->accessibleName(), QString::fromUtf8("Treffer"));
        // The letters were typed, not taken as the keys of the actions.
        QCOMPARE(d.c.number()->text(), QString::fromUtf8("Anna M"));
        QCOMPARE(d.server.received(), QByteArray());

        d.key(Qt::Key_Down);
        QCOMPARE(d.list()->currentRow(), 0);
        d.key(Qt::Key_Down);
        // The focus stays in the field; a screen reader hears the choice there.
        QCOMPARE(d.c.number()->accessibleDescription(),
                 QString::fromUtf8("Anna Müller — 0170 555 0101 (mobile)"));
        d.key(Qt::Key_Up);
        d.key(Qt::Key_Return);
        QCOMPARE(d.c.number()->text(), QString::fromUtf8("+49 30 1234-56"));
        QVERIFY(!d.list()->isVisible());
        QCOMPARE(d.c.number()->accessibleDescription(), QString());
        QTest::qWait(50);
        QCOMPARE(d.server.received(), QByteArray()); // chosen, not dialled yet

        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().endsWith("\r\n"), 5000);
        const QByteArray dialled = d.server.take();
        QVERIFY2(dialled.startsWith("linemakecall##"), dialled.constData());
        // Exactly the line of the same number typed by hand.
        QTest::qWait(1100); // the dial button is usable again
        QCOMPARE(d.lineForTyped(QStringLiteral("+49 30 1234-56")), dialled);

        // Kept as a recent number with its name, private to the user.
        const QString recentFile = d.c.dir.filePath(directory::kRecentFileName);
        QVERIFY(fileBytes(recentFile).contains("\twork\t+49 30 1234-56\tAnna Müller\n"));
        QCOMPARE(QFile::permissions(recentFile) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // Down in the empty field: the recent numbers, newest first.
        d.c.number()->clear();
        d.key(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
        QCOMPARE(d.shown().first(), QString::fromUtf8("Anna Müller — +49 30 1234-56 (work)"));
        d.key(Qt::Key_Escape);
        QVERIFY(!d.list()->isVisible());

        // Digits: the recent numbers first.
        QTest::keyClicks(d.c.number(), QStringLiteral("301"));
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
        // The recent number (the same in the book shown once), then the book's.
        QCOMPARE(d.shown().size(), 3);
        QCOMPARE(d.shown().first(), QString::fromUtf8("Anna Müller — +49 30 1234-56 (work)"));
        d.key(Qt::Key_Escape);

        // The menu's action forgets them.
        auto* clear = d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen");
        QVERIFY(clear);
        clear->trigger();
        QVERIFY(!QFile::exists(recentFile));
        QTRY_VERIFY(!d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen"));
    }

    void fewCharactersAndTypingOnAskNothing()
    {
        DirectoryClient d;
        QTest::keyClicks(d.c.number(), QStringLiteral("A"));
        QTest::qWait(400);
        QVERIFY(!d.list()->isVisible());
        QTest::keyClicks(d.c.number(), QStringLiteral("nna Mu"));
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
        QCOMPARE(d.list()->count(), 2);
        // Typing on: the list follows the newest text only.
        QTest::keyClicks(d.c.number(), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(!d.list()->isVisible(), 3000);
        // Return with nothing chosen dials what is typed, as always.
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!d.c.status().isEmpty(), 3000);
        // The action keys still work with Control held.
        d.server.take();
        QTest::keyClick(d.c.number(), Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().startsWith("linedrop##"), 5000);
    }

    void numbersTheLineMustNotCarryAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("##") << "Anna Hash"
                            << QString::fromUtf8(
                                   "Die Nummer enthält \"##\" und wird nicht gewählt");
        QTest::newRow("control character")
            << "Anna Tab"
            << QString::fromUtf8("Die Nummer enthält Steuerzeichen und wird nicht gewählt");
    }
    void numbersTheLineMustNotCarryAreRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        DirectoryClient d;
        QTest::keyClicks(d.c.number(), typed);
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->count() == 1, 3000);
        d.key(Qt::Key_Down);
        d.key(Qt::Key_Return);
        QCOMPARE(d.c.status(), refusal);
        QCOMPARE(d.c.number()->text(), typed);
        d.key(Qt::Key_Return);
        QTest::qWait(200);
        QVERIFY(!d.server.received().contains("makecall"));
    }

    // No directory file and no recent numbers: the window of before.
    void withoutDirectoryTheWindowIsAsBefore()
    {
        DirectoryClient d(QByteArray{});
        QTest::keyClicks(d.c.number(), QStringLiteral("0301"));
        d.key(Qt::Key_Down);
        QTest::qWait(400);
        QVERIFY(!d.list()->isVisible());
        QVERIFY(!d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen"));
        // The letter keys act at once, as they always did.
        QTest::keyClick(d.c.number(), 't');
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().startsWith("linedrop##"), 5000);
    }

    void keepingNoneRecordsNothing()
    {
        DirectoryClient d("[vCard]\nFiles=book.vcf\n[Recent]\nKeep=false\n");
        QTest::keyClicks(d.c.number(), QStringLiteral("030 1234"));
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().contains("makecall"), 5000);
        QVERIFY(!QFile::exists(d.c.dir.filePath(directory::kRecentFileName)));
        QVERIFY(!d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen"));
    }
};

QTEST_MAIN(DirectoryWindowTest)
#include "directory_window_test.moc"
