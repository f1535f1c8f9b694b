// Any clipboard text: at most one command, and the command is the one the
// text after the first ":%" names.
#include "client/call/clipboardcommand.h"
#include "fuzzinput.h"

using namespace zelpho;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto command = parseClipboardCommand(text);
    const qsizetype marker = text.indexOf(QStringLiteral(":%"));
    if (marker < 0) {
        FUZZ_CHECK(!command);
        return 0;
    }
    FUZZ_CHECK(command.has_value());
    const QString rest = text.mid(marker + 2);
    switch (command->action) {
    case Action::HangUp:
        FUZZ_CHECK(rest.trimmed().compare(QStringLiteral("t"), Qt::CaseInsensitive) == 0);
        break;
    case Action::Answer:
        FUZZ_CHECK(rest.trimmed().compare(QStringLiteral("a"), Qt::CaseInsensitive) == 0);
        break;
    case Action::Dial:
        FUZZ_CHECK(command->number == rest);
        FUZZ_CHECK(rest.trimmed().compare(QStringLiteral("t"), Qt::CaseInsensitive) != 0);
        FUZZ_CHECK(rest.trimmed().compare(QStringLiteral("a"), Qt::CaseInsensitive) != 0);
        break;
    case Action::DialClipboard:
        FUZZ_CHECK(false); // a clipboard text never asks for the clipboard button
        break;
    }
    return 0;
}
