// Any bytes as the settings file (and the screen file): reading never fails,
// and what is written back is a fixed point of reading and writing.
#include "shared/settingsfile.h"
#include "fuzzinput.h"

using namespace zelpho;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Settings s;
    readConfigBytes(s, bytes);
    readScreenBytes(s, bytes);

    const QByteArray first = configFileBytes(s, {50, 70});
    FUZZ_CHECK(first.count('\r') >= kStoredLines);
    Settings again;
    readConfigBytes(again, first);
    const QByteArray second = configFileBytes(again, {50, 70});
    FUZZ_CHECK(first == second);
    FUZZ_CHECK(again.pub_password == s.pub_password);
    FUZZ_CHECK(again.pub_LCRtabelle == s.pub_LCRtabelle ||
               again.pub_LCRtabelle == s.pub_LCRtabelle + u'\r');
    return 0;
}
