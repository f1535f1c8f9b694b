#pragma once

#include "client/clipboard/clipboard.h"

class QClipboard;

namespace zelpho {

// The application's clipboard (the global one, not the X11 selection).
class SystemClipboard : public Clipboard
{
    Q_OBJECT
public:
    explicit SystemClipboard(QObject* parent = nullptr);
    bool hasText() const override;
    QString text() const override;
    void setText(const QString& text) override;

private:
    QClipboard* m_clipboard;
};

// What "dial the selection" dials: the highlighted text (the X11 primary
// selection) where the system has one and it holds more than blanks, else the
// clipboard's text.
QString selectedText();

} // namespace zelpho
