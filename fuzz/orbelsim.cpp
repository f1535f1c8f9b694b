// Any byte stream from a client of the local Orbel server, cut into pieces at
// points the input chooses: the line buffer stays bounded, and everything the
// server would print is printable.
#include "command.h"
#include "fuzzinput.h"
#include "linereader.h"

#include <algorithm>

using namespace orbelsim;

namespace {

void checkPrintable(const QString& text)
{
    // By code point: a printable character beyond the first plane arrives as
    // a surrogate pair, neither half of which is printable on its own.
    for (char32_t c : text.toUcs4())
        FUZZ_CHECK(c >= 0x20 && c != 0x7f && QChar::isPrint(c));
}

void checkLine(const QByteArray& bytes)
{
    const ParseResult parsed = parseCommandLine(bytes);
    FUZZ_CHECK(parsed.command.has_value() != !parsed.problem.isEmpty());
    checkPrintable(maskedExcerpt(bytes));
    if (parsed.command) {
        const QString text = describe(*parsed.command);
        checkPrintable(text);
        // What is printed must not depend on the password, only on whether
        // there is one.
        if (!parsed.command->password.isEmpty()) {
            Command other = *parsed.command;
            other.password = QStringLiteral("x");
            FUZZ_CHECK(describe(other) == text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces the stream arrives in.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1),
                                static_cast<qsizetype>(size - 1));
    LineReader reader(256);
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        for (const LineReader::Item& item :
             reader.feed(stream.sliced(at, std::min(piece, stream.size() - at)))) {
            if (item.kind == LineReader::Item::Kind::Line)
                checkLine(item.bytes);
            else
                checkPrintable(maskedExcerpt(item.bytes));
        }
        FUZZ_CHECK(reader.buffered() <= 257);
    }
    if (const auto rest = reader.finish())
        checkPrintable(maskedExcerpt(rest->bytes));
    return 0;
}
