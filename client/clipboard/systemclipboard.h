#pragma once

#include "client/clipboard/clipboard.h"

#include <chrono>
#include <memory>

class QClipboard;

namespace zelpho {

class X11Selections;

// The application's clipboard (the global one) and, where the system has it,
// the selection (the highlighted text). On X11 both are read over a
// connection of their own that never waits on their owner longer than
// kReadBound; elsewhere through the toolkit.
class SystemClipboard : public Clipboard
{
    Q_OBJECT
public:
    // How long a read may wait for the program that holds the text.
    static constexpr std::chrono::milliseconds kReadBound{250};

    explicit SystemClipboard(QObject* parent = nullptr);
    ~SystemClipboard() override;
    bool hasText() const override;
    QString text() const override;
    void setText(const QString& text) override;
    SelectedText selectedText() const override;
    CopyOrigin origin() const override;

private:
    // The X selections' own connection, opened at the first need or once the
    // event loop runs, whichever comes first: the window is not kept waiting
    // for it. Null where the toolkit's clipboard serves.
    X11Selections* selections() const;

    QClipboard* m_clipboard;
    mutable bool m_opened = false;
    mutable std::unique_ptr<X11Selections> m_x11;
};

} // namespace zelpho
