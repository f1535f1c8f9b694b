// Any bytes as an address book: the reader keeps to its limits, every entry
// it gives has a number, names are one line, and reading the text whole or
// in pieces of any size gives the same.
#include "client/directory/vcard.h"
#include "fuzzinput.h"

using namespace zelpho::directory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    VCardLimits limits;
    limits.maxProperty = 256;
    limits.maxEntries = 8;
    const VCardResult whole = parseVCard(bytes, limits);
    FUZZ_CHECK(qsizetype(whole.entries.size()) <= limits.maxEntries);
    FUZZ_CHECK(!whole.problems.contains(u'\n'));
    for (const Entry& e : whole.entries) {
        FUZZ_CHECK(!e.number.isEmpty());
        FUZZ_CHECK(e.origin == Origin::VCard);
        FUZZ_CHECK(!e.name.contains(u'\n') && !e.name.contains(u'\r') && !e.name.contains(u'\t'));
    }

    // The same lines, each cut into pieces of 7 bytes as a reader with a
    // small buffer would hand them on.
    VCardParser pieces(limits);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1); // a reader takes the line end off before it cuts
        for (qsizetype at = 0; at < line.size() || at == 0; at += 7) {
            pieces.feed(line.sliced(at, std::min<qsizetype>(7, line.size() - at)), at > 0);
            if (line.isEmpty())
                break;
        }
        start = end + 1;
    }
    const VCardResult cut = pieces.finish();
    FUZZ_CHECK(cut.entries == whole.entries);
    FUZZ_CHECK(cut.problems == whole.problems);
    return 0;
}
