#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The system clipboard as the client uses it: plain text only. The watcher
// sees it through this interface, so it needs no display and no widgets.
namespace zelpho {

// What "dial the selection" dials.
struct SelectedText
{
    QString text;
    // A selection is there, but the program that holds it did not hand it
    // over in time: nothing is to be dialled, not even the clipboard's text.
    bool unanswered = false;
    // Its program kept sending more than anyone selects as a number.
    bool tooLong = false;
};

// More characters than the number field holds: such a selection is no number,
// and cut to the field it could become another one.
inline constexpr qsizetype kMaxSelectedChars = 32767;

// What the status line says instead of dialling the selection, or the empty
// text when it is to be dialled.
QString selectionRefusal(const SelectedText& selected, bool english);

// Which copy the clipboard holds, where the system tells copies apart.
struct CopyOrigin
{
    // Counts every copy, also of the same text again; unset where the system
    // does not count them.
    std::optional<quint64> copy;
    // The count of the last copy that a program made, where the system names
    // the clipboard manager: copies after it were made by the manager keeping
    // what others copied, or by this client.
    std::optional<quint64> programCopy;
};

class Clipboard : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasText() const = 0; // false for a picture or a file without text
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // The highlighted text where the system has such a selection and it
    // holds more than blanks, else the clipboard's text.
    virtual SelectedText selectedText() const { return {text(), false}; }
    // The copy that text() read last came from; ask right after text().
    virtual CopyOrigin origin() const { return {}; }

signals:
    // The content changed (where the system reports it; may come while setText runs).
    void changed();
};

} // namespace zelpho
