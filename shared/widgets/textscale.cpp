#include "shared/widgets/textscale.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelpho {

double textScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double factor = screen->logicalDotsPerInchY() / 96.0;
    // A desktop a few dots per inch off the normal size keeps the layout.
    return factor < 1.05 ? 1.0 : factor;
}

bool largeText()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && textScale() * screen->devicePixelRatio() >= 1.05;
}

QSize growToText(QWidget* widget)
{
    if (!largeText())
        return {0, 0};
    QSize wanted = widget->sizeHint();
    if (const auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap())
        wanted = {widget->width(), label->heightForWidth(widget->width())};
    const QSize grown = widget->size().expandedTo(wanted);
    const QSize growth = grown - widget->size();
    if (!growth.isNull())
        widget->resize(grown);
    return growth;
}

void growToHoldChildren(QWidget* area, int margin)
{
    if (!largeText())
        return;
    QSize needed = area->size();
    for (const QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow())
            continue;
        needed = needed.expandedTo(
            {child->geometry().right() + 1 + margin, child->geometry().bottom() + 1 + margin});
    }
    if (needed != area->size())
        area->setFixedSize(needed);
}

int scaled(int points, double factor)
{
    return factor == 1.0 ? points : int(std::ceil(points * factor));
}

QSize scaled(QSize size, double factor)
{
    return {scaled(size.width(), factor), scaled(size.height(), factor)};
}

QRect scaled(QRect rect, double factor)
{
    if (factor == 1.0)
        return rect;
    // Corners are scaled, so controls that touched still touch and never overlap.
    const auto at = [factor](int points) { return int(std::lround(points * factor)); };
    const int left = at(rect.x());
    const int top = at(rect.y());
    return {left, top, at(rect.x() + rect.width()) - left, at(rect.y() + rect.height()) - top};
}

} // namespace zelpho
