#pragma once

#include <QRect>
#include <QSize>

namespace zelpho {

// The windows are laid out in points for text at the desktop's normal size
// (96 dots per inch). When the desktop draws text larger (a larger text
// scaling factor, QT_FONT_DPI), every fixed position and size grows by the
// same factor, so captions, fields and status lines keep their room; at the
// normal size the factor is exactly 1 and the layout stays as it is.
double textScale();

int scaled(int points, double factor);
QSize scaled(QSize size, double factor);
QRect scaled(QRect rect, double factor);

} // namespace zelpho
