#pragma once

// Helpers for tests of windows: the message boxes they would open, the modal
// windows they open, their controls and their paint events.

#include "shared/widgets/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelpho::testing {

// Records every message instead of opening a box, for as long as it lives.
struct MessageRecorder
{
    QStringList messages;
    std::function<void()> onMessage;
    MessageRecorder()
    {
        setMessageHandler([this](QWidget*, const QString& text) {
            messages << text;
            if (onMessage)
                onMessage();
        });
    }
    ~MessageRecorder() { setMessageHandler({}); }
};

// A named control of a window; a missing one ends the test run loudly,
// because every later check would be meaningless.
template <class T> T* control(const QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// Watches the paint events of a widget: counts them and, for a label, notes
// the text it showed each time. Given a text and a hook, it runs the hook once,
// the first time the label is painted showing that text: a moment inside an
// action, between two of its steps.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    PaintWatch(QLabel* label, QString text, std::function<void()> hook) : PaintWatch(label)
    {
        m_hookText = std::move(text);
        m_hook = std::move(hook);
    }
    int paints = 0;
    QStringList texts;
    // True once the hook has run.
    bool fired() const { return !m_hook; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget || event->type() != QEvent::Paint)
            return false;
        ++paints;
        if (auto* label = qobject_cast<QLabel*>(m_widget)) {
            texts << label->text();
            if (m_hook && label->text() == m_hookText) {
                std::function<void()> hook = std::move(m_hook);
                m_hook = nullptr;
                hook();
            }
        }
        return false;
    }

private:
    QWidget* m_widget;
    QString m_hookText;
    std::function<void()> m_hook;
};

// True when the picture holds at least two colours (a painted text, not an
// empty or undrawn area).
inline bool hasContent(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Answers the modal windows that the code under test opens, one step at a
// time: a step gets the active modal window and returns true when it has
// dealt with it. Past the deadline every modal window is rejected, so a
// test fails instead of hanging.
class ModalScript
{
public:
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalScript(std::vector<Step> steps, int deadlineMs = 10000)
        : m_steps(std::move(steps)), m_deadline(deadlineMs)
    {
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    bool allDone() const { return m_next == m_steps.size(); }
    bool timedOut() const { return m_timedOut; }

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_deadline.hasExpired()) {
            m_timedOut = true;
            while ((modal = QApplication::activeModalWidget())) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                QApplication::processEvents();
            }
            m_timer.stop();
            return;
        }
        if (!modal || m_next >= m_steps.size())
            return;
        if (m_steps[m_next](modal))
            ++m_next;
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QDeadlineTimer m_deadline;
    bool m_timedOut = false;
    QTimer m_timer;
};

} // namespace zelpho::testing
