#include "client/dialling/dialplan.h"

#include "client/dialling/numbercleanup.h"

namespace zelpho {

DialPlan planDial(const QString& field, Settings& s, const std::function<LcrSource()>& readLcr)
{
    DialPlan plan;
    plan.parts = splitOffRest(withAsciiDigits(field));
    plan.cleaned = preClean(DeleteWhiteSpace(dropTrunkZero(plan.parts.number)));
    if (plan.cleaned.isEmpty())
        return plan;

    if (readLcr)
        plan.lcr = readLcr();
    plan.afterLcr = LCRauswerten(plan.cleaned, s, plan.lcr);
    // Dots, slashes or a lone "+" are no number: without this a make-call line
    // with no number would go out. The later steps never drop a digit, so the
    // number holds one exactly when this text does.
    if (KonvertInNumerisch(plan.afterLcr).isEmpty())
        return plan;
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
