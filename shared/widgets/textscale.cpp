#include "shared/widgets/textscale.h"

#include <QGuiApplication>
#include <QScreen>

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
    return {int(std::lround(rect.left() * factor)), int(std::lround(rect.top() * factor)),
            scaled(rect.width(), factor), scaled(rect.height(), factor)};
}

} // namespace zelpho
