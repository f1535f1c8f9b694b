#pragma once

#include <QObject>
#include <QString>

class QClipboard;

// The system clipboard as the client uses it: plain text only.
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

} // namespace zelpho
