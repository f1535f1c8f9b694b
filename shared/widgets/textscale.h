#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace zelpho {

// The windows are laid out in points for text at the desktop's normal size
// (96 dots per inch). When the desktop draws text larger (a larger text
// scaling factor, QT_FONT_DPI), every fixed position and size grows by the
// same factor, so captions, fields and status lines keep their room; at the
// normal size the factor is exactly 1 and the layout stays as it is.
double textScale();

// True when the desktop draws text larger than normal, whether Qt scales the
// whole window for it (device pixel ratio) or leaves the layout to the program
// (textScale() above 1).
bool largeText();

// With large text, grows a control placed at a fixed position to the size it
// asks for (its size hint; a word-wrapping label to the height its text needs
// at its width), so nothing of its caption is cut off. Returns the growth.
QSize growToText(QWidget* widget);

// Grows `area` so that it holds all its visible children with `margin` to spare
// at the right and the bottom.
void growToHoldChildren(QWidget* area, int margin);

int scaled(int points, double factor);
QSize scaled(QSize size, double factor);
QRect scaled(QRect rect, double factor);

} // namespace zelpho
