#include "client/ui/about.h"

#include "shared/widgets/textscale.h"

#include <QLabel>
#include <QPushButton>

namespace zelpho {
namespace {
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(scaled(geometry, textScale()));
    QFont font = l->font();
    font.setPointSize(15);
    l->setFont(font);
    return l;
}
} // namespace

QString phoneLine(const Settings& s)
{
    return QStringLiteral("Phone: ") + s.pub_Ortsvorwahl + u' ' + s.pub_AnlagenNr + s.pub_Durchwahl;
}

About::About(const Settings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("Zelpho"));
    setFixedSize(scaled(QSize(299, 171), textScale()));
    Label1 = label(this, "Label1", QStringLiteral("Zelpho V " ZELPHO_VERSION), {20, 29, 150, 20});
    Label2 = label(this, "Label2", QString::fromUtf8("Wählen mit Orbel"), {20, 61, 244, 19});
    Label2->setWordWrap(true);
    // The settings as held at this moment.
    Info3 = label(this, "Info3", phoneLine(settings), {20, 85, 244, 19});
    Info3->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("PushButton1"));
    ok->setGeometry(scaled(QRect(109, 131, 80, 20), textScale()));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // With large text the lines and the button grow to what they need.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Info3), static_cast<QWidget*>(ok)})
        growToText(w);
    // A phone line that needs two lines pushes the button down.
    if (ok->y() < Info3->geometry().bottom() + 8)
        ok->move(ok->x(), Info3->geometry().bottom() + 8);
    growToHoldChildren(this, 20);
}

} // namespace zelpho
