// Any text through the whole number path, with fuzzed dialling rules.
#include "client/dialling/dialplan.h"
#include "fuzzinput.h"

using namespace zelpho;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzFields in(data, size);
    Settings s;
    s.pub_LCRtabelle = in.text(1);
    s.pub_Ortsvorwahl = in.text(2);
    s.pub_AnlagenNr = in.text(3);
    s.pub_AKZ = in.text(4);
    s.pub_AKZgehend1 = in.text(5);
    s.pub_AKZgehend2 = in.text(6);
    const QString flags = in.text(7);
    for (int d = 1; d <= 9; ++d)
        s.inHouseDigit(d) = flags.contains(QChar(u'0' + d));

    const DialPlan plan = planDial(in.text(0), s, [] { return LcrSource{}; });
    if (plan.empty()) {
        FUZZ_CHECK(plan.toSend.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!plan.toSend.contains(u' '));
    if (plan.inHouse) {
        // An extension begins with a digit marked in-house.
        FUZZ_CHECK(!plan.toSend.isEmpty());
        const int first = plan.toSend[0].unicode() - u'0';
        FUZZ_CHECK(first >= 1 && first <= 9 && s.inHouseDigit(first));
    } else if (!plan.afterLcr.contains(u'+')) {
        // An outside number is digits, '*' and '#', perhaps behind the code.
        QString code = s.pub_AKZ;
        code.remove(u' ');
        QString digits = plan.toSend;
        if (!code.isEmpty() && digits.startsWith(code))
            digits = digits.mid(code.size());
        for (QChar c : digits)
            FUZZ_CHECK((c >= u'0' && c <= u'9') || c == u'*' || c == u'#');
    }
    return 0;
}
