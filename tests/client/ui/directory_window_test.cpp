// The main window with the directory: the list of matches under the number
// field, the choice by keys, the dial of a chosen number through the
// dialling rules, and the recent numbers. Offscreen, against a socket on
// this machine.
#include "client/directory/directoryconfig.h"
#include "client/directory/recent.h"
#include "directorywindow.h"
#include "slapd.h"

#include <QAccessible>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <memory>

using namespace zelpho;
using zelpho::testing::fileBytes;
using zelpho::testing::Slapd;
using zelpho::testing::writeFile;

namespace {

const QByteArray kBook = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Müller\r\n"
                         "TEL;TYPE=WORK:+49 30 1234-56\r\nTEL;TYPE=CELL:0170 555 0101\r\n"
                         "END:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Hash\r\nTEL:030##1\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Tab\r\n"
                         "TEL;VALUE=uri:tel:030%091\r\nEND:VCARD\r\n";

// Aaron's numbers match "12" and "4930500" at neither end; the people's
// start with "1234", so more of them than the list shows outrank him for
// "1234" as the directory's "+49 30 5000.." do for "4930500".
QByteArray peopleBook()
{
    QByteArray book = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Aaron Vorn\r\nTEL:12 00\r\n"
                      "TEL;TYPE=CELL:+1 4930500 99\r\nEND:VCARD\r\n";
    for (int i = 1; i <= 25; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(2, '0');
        book += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + n + "\r\nTEL:1234 5 " + n +
                "\r\nEND:VCARD\r\n";
    }
    return book;
}

// With an address book (the one above unless given), or no files at all for
// an empty `conf`.
struct DirectoryClient : zelpho::testing::DirectoryWindow
{
    explicit DirectoryClient(const QByteArray& conf = "[vCard]\nFiles=book.vcf\n",
                             const QByteArray& book = kBook, QFileDevice::Permissions mode = {})
        : DirectoryWindow(conf.isEmpty()
                              ? QList<QPair<QString, QByteArray>>{}
                              : QList<QPair<QString, QByteArray>>{{"book.vcf", book},
                                                                  {"ZelphoDirectory.conf", conf}},
                          mode)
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
                 QString::fromUtf8("Anna Müller — 0170 555 0101 (mobile), Quelle: Adressbuch"));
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
        // The recent number (the same in the book shown once), then the book's,
        // which come from the book's thread a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(d.shown().size(), 3, 3000);
        QCOMPARE(d.shown().first(), QString::fromUtf8("Anna Müller — +49 30 1234-56 (work)"));
        d.key(Qt::Key_Escape);

        // The menu's action forgets them.
        auto* clear = d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen");
        QVERIFY(clear);
        clear->trigger();
        QVERIFY(!QFile::exists(recentFile));
        QTRY_VERIFY(!d.c.window->menuBar()->findChild<QAction*>("EinstellungenLetzteLoeschen"));
    }

    // Answers that come after the user moved in the list would rank others
    // above the chosen row and push it out of the rows shown, and Return
    // would then dial what is typed. The list holds still instead: what
    // comes later goes below, and Return takes the highlighted number.
    void laterAnswersNeverMoveTheChosenRow_data()
    {
        QTest::addColumn<bool>("slowDirectory"); // a directory server answering after Down
        QTest::addColumn<QString>("typed");      // before the list shows
        QTest::addColumn<QString>("typedOn");    // then, with Down at once after it
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("late"); // in what comes after Down
        QTest::newRow("answers for the text typed on")
            << false << "12"
            << "34" << QString::fromUtf8("Aaron Vorn — 12 00 (other)") << "Person 20";
        QTest::newRow("a slow directory server")
            << true << "4930500" << QString()
            << QString::fromUtf8("Aaron Vorn — +1 4930500 99 (mobile)") << "+49 30 5000";
    }
    void laterAnswersNeverMoveTheChosenRow()
    {
        QFETCH(bool, slowDirectory);
        QFETCH(QString, typed);
        QFETCH(QString, typedOn);
        QFETCH(QString, chosen);
        QFETCH(QString, late);
        std::unique_ptr<Slapd> slapd;
        QByteArray conf = "[vCard]\nFiles=book.vcf\n";
        if (slowDirectory) {
            if (!Slapd::available())
                QSKIP("OpenLDAP's slapd is not installed");
            // More people at "+49 30 5000.." than the list shows, fewer than a
            // search may bring.
            slapd = std::make_unique<Slapd>(Slapd::Options{30, Slapd::Tls::None});
            QString error;
            QVERIFY2(slapd->start(&error), qPrintable(error));
            conf += "[LDAP]\nURI=" + slapd->uri().toUtf8() + "\nBase=" + Slapd::kBase +
                    "\nBindDN=" + Slapd::kReaderDn + "\nPassword=" + Slapd::kReaderPassword + "\n";
        }
        DirectoryClient d(conf, peopleBook());
        if (slapd)
            slapd->pause(); // takes the search and answers when the test says
        QTest::keyClicks(d.c.number(), typed);
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible() && d.shown().contains(chosen), 3000);
        QVERIFY2(!d.shown().join('|').contains(late), qPrintable(d.shown().join('|')));
        // Typed on and Down at once: the list on screen is the one chosen in.
        QTest::keyClicks(d.c.number(), typedOn);
        d.key(Qt::Key_Down);
        QVERIFY(d.list()->currentItem());
        QCOMPARE(d.list()->currentItem()->text(), chosen);
        const int row = d.list()->currentRow();
        if (slapd)
            slapd->resume();
        QTRY_VERIFY2_WITH_TIMEOUT(d.shown().join('|').contains(late),
                                  qPrintable(d.shown().join('|') + " / " + d.c.status()), 5000);
        QCOMPARE(d.list()->currentRow(), row);
        QVERIFY(d.list()->currentItem());
        QCOMPARE(d.list()->currentItem()->text(), chosen);
        QCOMPARE(d.shown().at(row), chosen);

        d.server.take();
        d.key(Qt::Key_Return);
        const QString number = chosen.section(QString::fromUtf8(" — "), 1).section(" (", 0, 0);
        QCOMPARE(d.c.number()->text(), number);
        QTest::qWait(50);
        QCOMPARE(d.server.received(), QByteArray()); // chosen, not dialled yet
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().endsWith("\r\n"), 5000);
        const QByteArray dialled = d.server.take();
        QTest::qWait(1100); // the dial button is usable again
        QCOMPARE(d.lineForTyped(number), dialled);
    }

    // A password in a directory file others may read is said once at the
    // start, with the file and what to do; searching does not repeat it.
    void passwordOthersMayReadIsSaidOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("said");
        QTest::newRow("readable by all") << 0644 << true;
        QTest::newRow("readable by the group") << 0640 << true;
        QTest::newRow("the user's alone") << 0600 << false;
    }
    void passwordOthersMayReadIsSaidOnce()
    {
        QFETCH(int, mode);
        QFETCH(bool, said);
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (mode & 040)
            permissions |= QFileDevice::ReadGroup;
        if (mode & 04)
            permissions |= QFileDevice::ReadOther;
        DirectoryClient d("[vCard]\nFiles=book.vcf\n[LDAP]\nBase=dc=example,dc=org\n"
                          "BindDN=cn=reader\nPassword=secret\n",
                          kBook, permissions);
        const QString file = d.c.dir.filePath(directory::kDirectoryFileName);
        for (const char* typed : {"Anna M", "Anna Mu"}) {
            d.c.number()->clear();
            QTest::keyClicks(d.c.number(), QString::fromUtf8(typed));
            QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
            d.key(Qt::Key_Escape);
        }
        if (!said) {
            QCOMPARE(d.c.messages, QStringList());
            return;
        }
        QCOMPARE(d.c.messages.size(), 1);
        QVERIFY2(d.c.messages.first().contains(file), qPrintable(d.c.messages.first()));
        QVERIFY2(d.c.messages.first().contains(QStringLiteral("chmod 600 ") + file),
                 qPrintable(d.c.messages.first()));
        QVERIFY2(d.c.messages.first().contains(QStringLiteral("Konfigurationsdialog")),
                 qPrintable(d.c.messages.first()));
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

    // The list is made when it is first needed, not with the window; Down as
    // the window's first key still brings the recent numbers.
    void downAsTheFirstKeyListsTheRecentNumbers()
    {
        zelpho::testing::DirectoryWindow d(
            {{directory::kRecentFileName, "2026-01-01T00:00:00Z\tother\t030 123456\t\n"}});
        QVERIFY(!d.c.window->findChild<QListWidget*>("Matches"));
        d.key(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(
            d.c.window->findChild<QListWidget*>("Matches") && d.list()->isVisible(), 3000);
        QCOMPARE(d.shown(), QStringList{QStringLiteral("030 123456 (other)")});
    }

    // A number dialled last and its address-book entry are one row when the
    // settings of the moment dial them alike: named from the book, with both
    // sources beside it, in its tooltip and in what a screen reader hears.
    void oneNumberFromTwoSourcesIsOneRowWithItsSources()
    {
        zelpho::testing::DirectoryWindow d(
            {{"book.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Müller\r\n"
                          "TEL;TYPE=WORK:+49 30 1234-56\r\nEND:VCARD\r\n"},
             {"ZelphoDirectory.conf", "[vCard]\nFiles=book.vcf\n"},
             {directory::kRecentFileName, "2026-01-01T00:00:00Z\tother\t030 123456\t\n"}});
        const QString anna = QString::fromUtf8("Anna Müller — +49 30 1234-56 (work)");
        const QString recent = QStringLiteral("030 123456 (other)");
        auto search = [&](const QString& typed) {
            d.c.number()->clear();
            QTest::keyClicks(d.c.number(), typed);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000); }();
            QTest::qWait(300); // every source has answered
            return d.shown();
        };
        // The file's rules dial "+49 30 1234-56" and "030 123456" apart.
        QCOMPARE(search("0301"), QStringList({recent, anna}));
        QCOMPARE(d.list()->item(0)->toolTip(), QStringLiteral("Quelle: Zuletzt"));
        QCOMPARE(d.list()->item(1)->toolTip(), QStringLiteral("Quelle: Adressbuch"));
        d.key(Qt::Key_Escape);

        // An office in Berlin: the routing table a dial brings from the
        // settings database into the settings. From that dial on: one number.
        d.c.settings.pub_LCRtabelle = "+49=0\r030=\r";
        QCOMPARE(search("0301"), QStringList({recent, anna})); // what was compared stays
        d.key(Qt::Key_Escape);
        d.c.number()->setText("999");
        d.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d.server.received().contains("makecall"), 5000);
        QCOMPARE(search("0301"), QStringList({anna}));
        QListWidgetItem* row = d.list()->item(0);
        QCOMPARE(row->toolTip(), QStringLiteral("Quelle: Adressbuch, Zuletzt"));
        const QString heard = anna + QStringLiteral(", Quelle: Adressbuch, Zuletzt");
        QCOMPARE(row->data(Qt::AccessibleTextRole).toString(), heard);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.list());
        QVERIFY(list);
        QStringList cells;
        for (int i = 0; i < list->childCount(); ++i)
            cells << list->child(i)->text(QAccessible::Name);
        QVERIFY2(cells.contains(heard), qPrintable(cells.join('|')));
        // Wide enough for the sources beside the match.
        const QFontMetrics metrics(d.list()->font());
        QVERIFY(d.list()->width() >
                metrics.horizontalAdvance(anna + QStringLiteral("Adressbuch, Zuletzt")));
        d.key(Qt::Key_Down);
        QCOMPARE(d.c.number()->accessibleDescription(), heard);
        d.key(Qt::Key_Return);
        QCOMPARE(d.c.number()->text(), QStringLiteral("+49 30 1234-56"));

        // English words in an English window.
        d.c.settings.pub_Sprache = "English";
        search("0301");
        QCOMPARE(d.list()->item(0)->toolTip(), QStringLiteral("Source: Address book, Recent"));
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
