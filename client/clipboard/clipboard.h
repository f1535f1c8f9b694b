#pragma once

#include <QObject>
#include <QString>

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

signals:
    // The content changed (where the system reports it; may come while setText runs).
    void changed();
};

} // namespace zelpho
