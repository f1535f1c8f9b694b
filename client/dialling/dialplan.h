#pragma once

#include "client/dialling/dialrules.h"
#include "shared/settings.h"

#include <QString>

#include <functional>

// The number steps of one dial, from the number field's text to the number
// that is sent, with the texts the number field shows on the way.
namespace zelpho {

struct DialPlan
{
    QString cleaned;   // after blanks/hyphens and the pre-clean; empty stops the dial
    QString afterLcr;  // the field after the table and the in-house test
    QString fieldText; // the field when the lines are sent (what the info line may show)
    QString toSend;    // the number put into the make-call lines; empty stops the dial
    bool inHouse = false;
    LcrSource lcr; // where the table came from (a failed query is shown by the caller)

    // Nothing to dial: the number holds no digit, '*' or '#' once it is ready
    // to send (the outside-line code alone is no number either).
    bool empty() const { return toSend.isEmpty(); }
};

// `readLcr` is asked only when the cleaned number is not empty, once.
DialPlan planDial(const QString& field, Settings& s, const std::function<LcrSource()>& readLcr);

} // namespace zelpho
