/*
 * Checks that ClientStyle hands out standard icons that draw pixel for pixel like those of a style
 * made from the style factory under the application's current style name. A data-driven test
 * compares two toolbar extension arrows and the warning icon, including an icon copied before its
 * first use. A widget test installs ClientStyle, squeezes a menu bar until it overflows and
 * compares the arrow button's icon with the plain one. Both sides go through imageOf before
 * comparing.
 */
#include "client/ui/style.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

using namespace zelpho;

namespace {
QImage imageOf(const QIcon& icon, const QSize& size = {16, 16})
{
    // Both icons are converted to one pixel format, so the comparison sees only size and pixel
    // differences.
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class StyleTest : public QObject
{
    Q_OBJECT

private slots:
    // Whether deferred or not, every icon looks exactly as the plain style's.
    void iconsAreThoseOfThePlatformStyle_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("menu bar overflow, horizontal")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton);
        QTest::newRow("menu bar overflow, vertical")
            << int(QStyle::SP_ToolBarVerticalExtensionButton);
        QTest::newRow("message box warning") << int(QStyle::SP_MessageBoxWarning);
    }
    void iconsAreThoseOfThePlatformStyle()
    {
        QFETCH(int, which);
        // The data column holds a plain int, which is cast back to the enum here.
        const auto pixmap = QStyle::StandardPixmap(which);
        ClientStyle style;
        const QIcon ours = style.standardIcon(pixmap);
        const QIcon plain = m_plain->standardIcon(pixmap);
        QVERIFY(!plain.isNull());
        QVERIFY(!ours.isNull());
        // Sizes are compared before pixels, so a size mismatch is reported as such rather than as
        // differing images.
        QCOMPARE(ours.availableSizes(), plain.availableSizes());
        const QImage image = imageOf(ours);
        QVERIFY(!image.isNull());
        QCOMPARE(image, imageOf(plain));
        // A copy made before the first use draws the same.
        ClientStyle other;
        const QIcon copy = QIcon(other.standardIcon(pixmap));
        QCOMPARE(imageOf(QIcon(copy)), imageOf(plain));
    }

    // A menu bar too narrow for its menus shows the overflow button with the arrow.
    void narrowMenuBarShowsTheArrow()
    {
        // QApplication takes ownership of the style, and it stays installed for the rest of the
        // process.
        QApplication::setStyle(new ClientStyle); // as the program does
        QWidget window;
        auto* bar = new QMenuBar(&window);
        for (const char* title : {"Ablage", "Bearbeiten", "Konfiguration", "Hilfe"})
            bar->addMenu(QString::fromLatin1(title));
        // Sixty pixels cannot hold four menu titles, so the bar has to show its extension button.
        bar->setGeometry(0, 0, 60, 24);
        window.resize(60, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first tool button found among the bar's children is taken to be the overflow arrow.
        QToolButton* arrow = bar->findChild<QToolButton*>();
        QVERIFY(arrow);
        // The button may only become visible once layout events have run, so the check is retried
        // for up to three seconds.
        QTRY_VERIFY_WITH_TIMEOUT(arrow->isVisible(), 3000);
        QVERIFY(!arrow->icon().isNull());
        QCOMPARE(imageOf(arrow->icon()),
                 imageOf(m_plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
    }

private:
    // This is built when the test object is created, after QTEST_MAIN's QApplication exists and
    // before any test runs. It therefore still holds a platform style after
    // narrowMenuBarShowsTheArrow has installed ClientStyle application-wide.
    std::unique_ptr<QStyle> m_plain{QStyleFactory::create(QApplication::style()->name())};
};

QTEST_MAIN(StyleTest)
#include "style_test.moc"
