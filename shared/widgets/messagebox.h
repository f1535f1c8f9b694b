#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zelpho {

// Shows `text` in a modal message box with an OK button and returns when the
// user closed it. Every message of both programs goes through here.
void showMessage(QWidget* parent, const QString& text);

// Tests replace the box: the handler receives each message instead of a
// window (it may run an event loop to stand for the open box). An empty
// handler brings the real box back.
using MessageHandler = std::function<void(QWidget* parent, const QString& text)>;
void setMessageHandler(MessageHandler handler);

} // namespace zelpho
