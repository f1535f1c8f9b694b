#include "shared/widgets/messagebox.h"

#include <QApplication>
#include <QMessageBox>

namespace zelpho {
namespace {
MessageHandler& handler()
{
    static MessageHandler h;
    return h;
}
} // namespace

void showMessage(QWidget* parent, const QString& text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void setMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

} // namespace zelpho
