// Draws the installer's logo, "Halden_logo.jpg", at build time, so the
// repository holds no picture files. Usage: zelpho_makelogo <output.jpg>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;

    QImage image(154, 83, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 83);
    sky.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
    sky.setColorAt(1, QColor(0x0b, 0x2a, 0x4f));
    p.fillRect(image.rect(), sky);

    // A handset: two ear pieces joined by a bow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xb9, 0x42));
    QPainterPath handset;
    handset.moveTo(12, 30);
    handset.cubicTo(12, 8, 52, 8, 52, 30);
    handset.lineTo(44, 30);
    handset.cubicTo(44, 18, 20, 18, 20, 30);
    handset.closeSubpath();
    p.drawPath(handset);
    p.drawRoundedRect(QRectF(6, 28, 18, 9), 3, 3);
    p.drawRoundedRect(QRectF(40, 28, 18, 9), 3, 3);

    // The name, a motto and a rule beneath.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(64, 10, 88, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zelpho"));
    font.setPixelSize(11);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0xcf, 0xdc, 0xec));
    p.drawText(QRectF(8, 46, 140, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("click to dial"));
    p.setPen(QPen(QColor(0xf4, 0xb9, 0x42), 2));
    p.drawLine(QPointF(8, 70), QPointF(146, 70));
    p.end();

    return image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 90) ? 0 : 1;
}
