// Any text as a link on the command line: no crash, and an accepted link
// gives a number of at most 64 characters of 0-9, *, # and one leading +
// (so never a CR or LF that would start a second command line).
#include "client/remote/links.h"
#include "client/remote/commandline.h"
#include "fuzzinput.h"

using namespace zelpho::remote;

namespace {

bool dialable(const QString& number)
{
    if (number.isEmpty() || number.size() > kMaxLinkNumber)
        return false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number[i];
        const bool ok = (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || (c == u'+' && i == 0);
        if (!ok)
            return false;
    }
    return number != u"+";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // As given, and behind each scheme, so the fuzzer need not find them.
    for (const QString& link : {text, "tel:" + text, "callto://" + text, "sip:" + text}) {
        const LinkNumber got = parseLink(link);
        if (got.ok) {
            FUZZ_CHECK(dialable(got.number));
            FUZZ_CHECK(isLink(link));
        } else {
            FUZZ_CHECK(got.number.isEmpty() && !got.error.isEmpty());
        }
        // As the one argument of the command line (options such as -h are
        // not links and not checked here).
        if (!isLink(link))
            continue;
        const Invocation inv = parseCommandLine({link});
        if (inv.mode == Invocation::Mode::Request) {
            FUZZ_CHECK(got.ok && inv.request.text == got.number);
        } else {
            FUZZ_CHECK(inv.mode == Invocation::Mode::UsageError);
            FUZZ_CHECK(!inv.error.contains(u'\n') && !inv.error.contains(u'\r'));
        }
    }
    return 0;
}
