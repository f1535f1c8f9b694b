#pragma once

#include "shared/settingsfile.h"
#include "shared/widgets/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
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

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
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
