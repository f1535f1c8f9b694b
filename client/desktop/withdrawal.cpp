#include "client/desktop/withdrawal.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

#ifdef ZELPHO_WITHDRAWAL_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

Q_LOGGING_CATEGORY(lcWithdrawal, "zelpho.desktop", QtWarningMsg)

namespace zelpho {

#ifdef ZELPHO_WITHDRAWAL_XCB
namespace {

constexpr uint32_t kIconicState = 3;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t wmStateAtom(xcb_connection_t* c)
{
    static const char name[] = "WM_STATE";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr),
        &std::free);
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool iconic(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == kIconicState;
}

// Watches the window's PropertyNotify events as they pass through Qt, until
// WM_STATE changes from iconic or the deadline comes; then runs `then` once.
class Withdrawal : public QObject, public QAbstractNativeEventFilter
{
public:
    Withdrawal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState, int deadlineMs,
               QObject* context, std::function<void()> then)
        : QObject(context), m_c(c), m_window(window), m_wmState(wmState), m_then(std::move(then))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        QTimer::singleShot(deadlineMs, this, [this, deadlineMs] {
            if (!m_done)
                qCInfo(lcWithdrawal) << "the window manager kept the window iconic for"
                                     << deadlineMs << "ms; shown all the same";
            finish();
        });
    }
    ~Withdrawal() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (m_done || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_window && notify->atom == m_wmState &&
            (notify->state == XCB_PROPERTY_DELETE || !iconic(m_c, m_window, m_wmState))) {
            // Not from inside Qt's event handling.
            QMetaObject::invokeMethod(this, &Withdrawal::finish, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_then();
        deleteLater();
    }

    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_atom_t m_wmState;
    std::function<void()> m_then;
    bool m_done = false;
};

} // namespace
#endif

void afterWithdrawn(QWindow& window, int deadlineMs, QObject* context, std::function<void()> then)
{
#ifdef ZELPHO_WITHDRAWAL_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c && window.handle()) {
        const auto id = static_cast<xcb_window_t>(window.winId());
        const xcb_atom_t wmState = wmStateAtom(c);
        // Asked after the unmap went out: iconic still means the window
        // manager has not got to it yet, and its change is yet to come.
        if (wmState != XCB_ATOM_NONE && iconic(c, id, wmState)) {
            new Withdrawal(c, id, wmState, deadlineMs, context, std::move(then));
            return;
        }
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(deadlineMs);
    Q_UNUSED(context);
#endif
    then();
}

} // namespace zelpho
