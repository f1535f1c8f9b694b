// Every window of both programs with the desktop's text at 150 % (144 dots per
// inch): no caption, field or status line is cut off, that is, every visible
// control is at least as large as it asks to be (its size hint). The installer's
// window is here too, so one table holds all windows. It runs twice: with Qt
// scaling the windows for the larger text (its default), and with that scaling
// off, where the program's own layout has to grow.

#include "client/settings/configdialog.h"
#include "client/settings/passwordprompt.h"
#include "client/ui/about.h"
#include "installer/window1.h"
#include "shared/widgets/textscale.h"
#include "windowtesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>

using namespace zelpho;

namespace {

QString describe(const QWidget* w, QSize hint)
{
    return QStringLiteral("%1 \"%2\": wants %3x%4, has %5x%6")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                       : w->objectName())
        .arg(w->property("text").toString().left(30))
        .arg(hint.width())
        .arg(hint.height())
        .arg(w->width())
        .arg(w->height());
}

// The visible controls of `window` that are smaller than they ask to be, and
// those that grew into a neighbour.
QStringList cutOff(QWidget* window)
{
    QStringList found;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(window))
            continue;
        for (QWidget* other : all) {
            // A tab panel's bar and pages meet by design.
            if (other != w && other->parentWidget() == w->parentWidget() && !other->isWindow() &&
                !qobject_cast<QTabWidget*>(w->parentWidget()) && other->isVisibleTo(window) &&
                w < other && w->geometry().intersects(other->geometry()))
                found << QStringLiteral("%1 overlaps %2").arg(w->objectName(), other->objectName());
        }
        const QSize hint = w->sizeHint();
        const QSize has = w->size();
        const bool narrow = hint.width() > has.width();
        const bool low = hint.height() > has.height();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().trimmed().isEmpty())
                continue;
            if (label->wordWrap() ? label->heightForWidth(has.width()) > has.height()
                                  : narrow || low)
                found << describe(w, hint);
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                   qobject_cast<QTabBar*>(w)) {
            if (narrow || low)
                found << describe(w, hint);
        } else if (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())) {
            // A field shows as much of its text as its width allows; its
            // height must hold a line.
            if (low)
                found << describe(w, hint);
        }
    }
    return found;
}

struct Case
{
    const char* name;
    // Builds the window, shows it and hands it to the check.
    std::function<void(const std::function<void(QWidget*)>&)> open;
};

Settings language(const char* name)
{
    Settings s = zelpho::testing::serverSettings(5104);
    s.pub_Sprache = QString::fromLatin1(name);
    return s;
}

void mainWindow(const char* lang, const std::function<void(QWidget*)>& check)
{
    Client client;
    client.writeSettings(language(lang));
    client.open();
    client.child<QLabel>("Label2")->setText(QStringLiteral("Keine Verbindung zum Orbel!"));
    client.child<QLabel>("InfoLabel")->setText(QStringLiteral("004930123456789"));
    client.child<QLabel>("Label1")->setText(QStringLiteral("Anmeldung mit macOS User"));
    check(client.window.get());
}

void configPage(const char* lang, int page, const std::function<void(QWidget*)>& check)
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(writeConfigFile(language(lang), dir.path(), WindowPosition{}, &error));
    Settings s;
    Config dialog(s, ConfigEnvironment{dir.path(), {}, {}});
    dialog.findChild<QTabWidget*>(QStringLiteral("TabPanel1"))->setCurrentIndex(page);
    dialog.show();
    check(&dialog);
}

void passwordPrompt(const std::function<void(QWidget*)>& check)
{
    Settings s;
    PWabfrage prompt(s);
    prompt.show();
    check(&prompt);
}

void aboutBox(const std::function<void(QWidget*)>& check)
{
    Settings s;
    s.pub_Ortsvorwahl = QStringLiteral("0301");
    s.pub_AnlagenNr = QStringLiteral("123456");
    s.pub_Durchwahl = QStringLiteral("7890");
    About box(s);
    box.show();
    check(&box);
}

void installerWindow(const std::function<void(QWidget*)>& check)
{
    installer::Window1 window(installer::InstallContext{});
    window.show();
    check(&window);
}

// The real box, as every message of both programs shows it.
void messageBox(const std::function<void(QWidget*)>& check)
{
    setMessageHandler({});
    bool seen = false;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            check(box);
            box->accept();
        }
    });
    showMessage(nullptr, QStringLiteral("Einstellungen gespeichert, bitte neu starten"));
    QVERIFY2(seen, "no message box opened");
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        {"main window Deutsch", [](auto& check) { mainWindow("Deutsch", check); }},
        {"main window English", [](auto& check) { mainWindow("English", check); }},
        {"configuration Deutsch, Anmeldung", [](auto& c) { configPage("Deutsch", 0, c); }},
        {"configuration Deutsch, Einstellungen", [](auto& c) { configPage("Deutsch", 1, c); }},
        {"configuration Deutsch, LCR", [](auto& c) { configPage("Deutsch", 2, c); }},
        {"configuration Deutsch, Hotkey", [](auto& c) { configPage("Deutsch", 3, c); }},
        {"configuration English, Login", [](auto& c) { configPage("English", 0, c); }},
        {"configuration English, Settings", [](auto& c) { configPage("English", 1, c); }},
        {"configuration English, LCR", [](auto& c) { configPage("English", 2, c); }},
        {"configuration English, Hotkey", [](auto& c) { configPage("English", 3, c); }},
        {"password prompt", [](auto& check) { passwordPrompt(check); }},
        {"About box", [](auto& check) { aboutBox(check); }},
        {"installer window", [](auto& check) { installerWindow(check); }},
        {"message box", [](auto& check) { messageBox(check); }},
    };
    return all;
}

} // namespace

class LargeTextTest : public QObject
{
    Q_OBJECT

private slots:
    void theDesktopDrawsTextAtOneAndAHalf()
    {
        QCOMPARE(textScale() * QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
        QVERIFY(largeText());
        // Where Qt leaves the layout to the program, it grew with the text.
        Client client;
        client.writeSettings(language("Deutsch"));
        client.open();
        QCOMPARE(client.number()->pos(), scaled(QRect(20, 46, 341, 22), textScale()).topLeft());
        QVERIFY(client.window->centralWidget()->width() >= scaled(378, textScale()));
    }

    void nothingIsCutOff_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }

    void nothingIsCutOff()
    {
        QFETCH(int, index);
        int controls = 0;
        QStringList found;
        cases()[size_t(index)].open([&](QWidget* window) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            controls = int(window->findChildren<QWidget*>().size());
            found = cutOff(window);
        });
        QVERIFY2(controls > 0, "the window was never checked");
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n  "))));
    }
};

int main(int argc, char** argv)
{
    // Text at 150 %, as a desktop's text scaling sets it.
    qputenv("QT_FONT_DPI", "144");
    QApplication app(argc, argv);
    LargeTextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "large_text_test.moc"
