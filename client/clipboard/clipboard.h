#pragma once

#include <QObject>
#include <QString>

// The system clipboard as the client uses it: plain text only. The watcher
// sees it through this interface, so it needs no display and no widgets.
namespace zelpho {

class Clipboard : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasText() const = 0; // false for a picture or a file without text
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;

signals:
    // The content changed (where the system reports it; may come while setText runs).
    void changed();
};

} // namespace zelpho
