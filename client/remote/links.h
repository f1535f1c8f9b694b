#pragma once

#include <QString>

// tel:, callto: and sip: links as browsers and address books hand them over
// (RFC 3966 where it applies), reduced to the number the client dials.
namespace zelpho::remote {

inline constexpr qsizetype kMaxLinkNumber = 64;

struct LinkNumber
{
    bool ok = false;
    QString number; // ok: only 0-9, *, # and at most one leading +
    QString error;  // not ok: why the link is refused, for the user
};

// True when `argument` names one of the three schemes (any case), so the
// command line treats it as a link.
bool isLink(const QString& argument);

// The number of a link; anything that would leave more than digits, '*', '#'
// and one leading '+' refuses the whole link.
LinkNumber parseLink(const QString& link);

} // namespace zelpho::remote
