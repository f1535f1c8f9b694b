#include "shared/settings.h"

#include "shared/text.h"

#include <array>

namespace zelpho {
namespace {
template <typename S> auto& digitFlag(S& s, int digit)
{
    const std::array flags{&s.pub_L1, &s.pub_L2, &s.pub_L3, &s.pub_L4, &s.pub_L5,
                           &s.pub_L6, &s.pub_L7, &s.pub_L8, &s.pub_L9};
    Q_ASSERT(digit >= 1 && digit <= 9);
    return *flags[static_cast<size_t>(digit - 1)];
}
} // namespace

bool& Settings::inHouseDigit(int digit)
{
    return digitFlag(*this, digit);
}

bool Settings::inHouseDigit(int digit) const
{
    return digitFlag(*this, digit);
}

bool Settings::isEnglish() const
{
    return equalsNoCase(pub_Sprache, QStringLiteral("English"));
}

bool Settings::isGerman() const
{
    return equalsNoCase(pub_Sprache, QStringLiteral("Deutsch"));
}

QString BoollnText(bool flag)
{
    return flag ? QStringLiteral("Ja") : QStringLiteral("Nein");
}

bool isJa(const QString& text)
{
    return equalsNoCase(text, QStringLiteral("Ja"));
}

bool isNein(const QString& text)
{
    return equalsNoCase(text, QStringLiteral("Nein"));
}

} // namespace zelpho
