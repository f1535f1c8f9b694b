#include "client/dialling/dialplan.h"

#include "client/dialling/numbercleanup.h"

namespace zelpho {

DialPlan planDial(const QString& field, Settings& s, const std::function<LcrSource()>& readLcr)
{
    DialPlan plan;
    plan.cleaned = preClean(DeleteWhiteSpace(dropTrunkZero(field)));
    if (plan.cleaned.isEmpty())
        return plan;

    if (readLcr)
        plan.lcr = readLcr();
    plan.afterLcr = LCRauswerten(plan.cleaned, s, plan.lcr);
    plan.inHouse = s.pub_ZielImHaus;
    plan.fieldText = plan.afterLcr;
    if (plan.inHouse) {
        plan.toSend = plan.afterLcr;
    } else {
        const PreparedNumber prepared = RufnummerAufbereiten(plan.afterLcr, s);
        plan.toSend = prepared.number;
        if (prepared.fieldWritten)
            plan.fieldText = prepared.field;
    }
    return plan;
}

} // namespace zelpho
