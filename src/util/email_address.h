#pragma once

#include <string_view>

namespace quillex {

// The address pattern as it is stored. Inside the brackets \' is an apostrophe
// and \\ one backslash; \. between the groups is a literal dot.
inline constexpr std::string_view kEMailAddressPattern =
    R"(^[-!#$%&\'*+\\./0-9=?A-Z^_`a-z{|}~]+@[-!#$%&\'*+\\/0-9=?A-ZÄÖÜäöü^_`a-z{|}~]+\.[-!#$%&\'*+\\./0-9=?A-Z^`_a-z{|}~]+$)";

// The three character sets of the pattern, in order.
enum class EMailAddressPart { LocalPart, FirstDomainLabel, DomainRest };
bool isEMailAddressChar(EMailAddressPart part, char32_t cp);

// True when the whole text matches the pattern (case-sensitive, one line)
// and does not end with a dot.
bool isValidEMailAddress(std::string_view address);

} // namespace quillex
