// Any bytes from a peer of the local channel, in pieces of any size: the
// reader never holds more than a line's limit, and what it accepts as a
// request reads back the same after encoding.
#include "client/remote/request.h"
#include "fuzzinput.h"

using namespace zelpho::remote;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte sets the piece size, as a socket may cut the stream.
    if (size == 0)
        return 0;
    const qsizetype piece = (data[0] % 64) + 1;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1),
                                static_cast<qsizetype>(size - 1));
    LineReader reader(kMaxRequestLine);
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.feed(stream.sliced(at, std::min(piece, stream.size() - at)));
        FUZZ_CHECK(reader.line().size() < kMaxRequestLine);
    }
    if (reader.state() != LineReader::State::Done)
        return 0;
    FUZZ_CHECK(!reader.line().contains('\n'));
    Request request;
    QString error;
    if (!parseRequest(reader.line(), &request, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const QByteArray again = encodeRequest(request);
    FUZZ_CHECK(!again.isEmpty());
    FUZZ_CHECK(again.count('\n') == 1 && again.endsWith('\n'));
    Request back;
    FUZZ_CHECK(parseRequest(QByteArrayView(again).chopped(1), &back, &error));
    FUZZ_CHECK(back == request);
    return 0;
}
