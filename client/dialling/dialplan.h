#pragma once

#include "client/dialling/dialrules.h"
#include "client/dialling/numberforms.h"
#include "shared/settings.h"

#include <QString>

#include <functional>

// The number steps of one dial, from the number field's text to the number
// that is sent, with the texts the number field shows on the way.
namespace zelpho {

struct DialPlan
{
    NumberAndRest parts; // the field in ASCII digits, split from an extension or alternative
    QString cleaned;     // after blanks/hyphens and the pre-clean; empty stops the dial
    QString afterLcr;    // the field after the table and the in-house test
    QString fieldText;   // the field when the lines are sent (what the info line may show)
    QString toSend;      // the number put into the make-call lines; empty stops the dial
    bool inHouse = false;
    LcrSource lcr; // where the table came from (a failed query is shown by the caller)

    // Nothing to dial: the number holds no digit, '*' or '#' once it is ready
    // to send (the outside-line code alone is no number either).
    bool empty() const { return toSend.isEmpty(); }
};

// The field's digits of any script count as their ASCII digits, and only the
// number before an extension or an alternative is dialled (`parts` says what
// was left out). `readLcr` is asked only when the cleaned number is not
// empty, once.
DialPlan planDial(const QString& field, Settings& s, const std::function<LcrSource()>& readLcr);

} // namespace zelpho
