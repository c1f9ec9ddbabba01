#include "util/byte_size.h"

#include "util/locale_env.h"

#include <langinfo.h>

#include <charconv>

namespace quillex {

std::string formatByteSize(std::int64_t value, bool forceBytes)
{
    double x = static_cast<double>(value);
    const char* unit = "Byte";
    if (forceBytes || x < 100) {
        unit = "Byte";
    } else if (x <= 1048576.0) {
        unit = "KB";
        x /= 1024.0;
    } else if (x <= 1073741824.0) {
        unit = "MB";
        x /= 1048576.0;
    } else {
        unit = "GB";
        x /= 1073741824.0;
    }
    if (x <= 0)
        return std::string("0 ") + unit;

    // Digits without the process locale, then the separator of the user's
    // LC_NUMERIC. No thousands grouping, as the program always wrote sizes.
    char buf[400];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, unit[0] == 'B' ? 0 : 1);
    std::string digits(buf, ec == std::errc() ? end : buf);
    if (const auto point = digits.find('.'); point != std::string::npos) {
        const char* radix =
            nl_langinfo_l(RADIXCHAR, cachedLocale(LC_NUMERIC_MASK, environmentLocaleName("LC_NUMERIC")));
        digits.replace(point, 1, radix && *radix ? radix : ".");
    }
    return digits + " " + unit;
}

} // namespace quillex
