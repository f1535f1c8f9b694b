#pragma once

#include <QProxyStyle>

namespace zelpho {

// The platform's style, except that the menu bar's overflow arrow is loaded
// when it is first drawn rather than when the menu bar is made. Loading it
// reads an image file, which makes Qt load every image format plugin while
// the main window is still being built.
class ClientStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace zelpho
