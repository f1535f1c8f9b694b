#include "client/clipboard/systemclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zelpho {

SystemClipboard::SystemClipboard(QObject* parent)
    : Clipboard(parent), m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::dataChanged, this, &Clipboard::changed);
}

bool SystemClipboard::hasText() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

QString SystemClipboard::text() const
{
    return m_clipboard->text(QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString& text)
{
    m_clipboard->setText(text, QClipboard::Clipboard);
}

QString selectedText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        const QString selection = clipboard->text(QClipboard::Selection);
        if (!selection.trimmed().isEmpty())
            return selection;
    }
    return clipboard->text(QClipboard::Clipboard);
}

} // namespace zelpho
