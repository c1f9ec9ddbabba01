#include "util/email_address.h"

#include "util/utf8.h"

#include <string>

namespace quillex {
namespace {

// Punctuation shared by all three sets; the local part and the remainder of
// the domain add the dot, the first domain label adds the German umlauts.
bool isCommonChar(char32_t cp)
{
    if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
        return true;
    static constexpr std::u32string_view kPunctuation = U"-!#$%&'*+\\/=?^_`{|}~";
    return kPunctuation.find(cp) != std::u32string_view::npos;
}

bool allOf(std::u32string_view part, EMailAddressPart set)
{
    if (part.empty())
        return false;
    for (const char32_t cp : part)
        if (!isEMailAddressChar(set, cp))
            return false;
    return true;
}

} // namespace

bool isEMailAddressChar(EMailAddressPart part, char32_t cp)
{
    if (isCommonChar(cp))
        return true;
    switch (part) {
    case EMailAddressPart::LocalPart:
    case EMailAddressPart::DomainRest:
        return cp == '.';
    case EMailAddressPart::FirstDomainLabel:
        return std::u32string_view(U"ÄÖÜäöü").find(cp) != std::u32string_view::npos;
    }
    return false;
}

bool isValidEMailAddress(std::string_view address)
{
    // No set holds "@" and the first label holds no dot, so the pattern can
    // only split at the one "@" and at the first dot after it.
    const std::u32string s = toCodePoints(address);
    const std::size_t at = s.find(U'@');
    if (at == std::u32string::npos)
        return false;
    const std::size_t dot = s.find(U'.', at + 1);
    if (dot == std::u32string::npos)
        return false;
    const std::u32string_view view(s);
    return allOf(view.substr(0, at), EMailAddressPart::LocalPart) &&
           allOf(view.substr(at + 1, dot - at - 1), EMailAddressPart::FirstDomainLabel) &&
           allOf(view.substr(dot + 1), EMailAddressPart::DomainRest) && s.back() != U'.';
}

} // namespace quillex
