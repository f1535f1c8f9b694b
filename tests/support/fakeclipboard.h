#pragma once

#include "client/clipboard/clipboard.h"

#include <optional>

// A clipboard for tests: reports a change at once, inside setText, as some
// systems do.
class FakeClipboard : public zelpho::Clipboard
{
public:
    bool hasText() const override { return m_hasText; }
    QString text() const override { return m_hasText ? m_text : QString(); }
    void setText(const QString& text) override
    {
        ++m_writes;
        put(text);
        emit changed();
    }

    // What another program leaves there.
    void copy(const QString& text)
    {
        copyQuietly(text);
        emit changed();
    }
    // The same on a system that reports no change: only a look finds it.
    void copyQuietly(const QString& text)
    {
        put(text);
        m_programCopy = m_copies;
    }
    // What a clipboard manager (one that names itself) copies.
    void copyAsManager(const QString& text)
    {
        put(text);
        emit changed();
    }
    void copyPicture()
    {
        m_text.clear();
        m_hasText = false;
        m_programCopy = ++m_copies;
        emit changed();
    }

    // Whether it counts copies and names a manager's, as X11 does; off, as
    // on a system that does neither.
    bool countsCopies = false;
    zelpho::CopyOrigin origin() const override
    {
        if (!countsCopies)
            return {};
        return {m_copies, m_programCopy};
    }
    int writes() const { return m_writes; }

    // What "dial the selection" finds; unset: the clipboard's text, as on a
    // system without a selection.
    std::optional<zelpho::SelectedText> selection;
    zelpho::SelectedText selectedText() const override
    {
        return selection ? *selection : Clipboard::selectedText();
    }

private:
    QString m_text;
    bool m_hasText = false;
    int m_writes = 0;
    quint64 m_copies = 0;
    quint64 m_programCopy = 0;

    void put(const QString& text)
    {
        m_text = text;
        m_hasText = true;
        ++m_copies;
    }
};
