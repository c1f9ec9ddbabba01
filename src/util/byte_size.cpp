#include "util/byte_size.h"

#include <cstdio>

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

    // printf takes its decimal separator from LC_NUMERIC, as localeconv() reports it.
    char buf[64];
    const bool whole = unit[0] == 'B';
    const int n = std::snprintf(buf, sizeof buf, whole ? "%16.0f %s" : "%16.1f %s", x, unit);
    std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    out.erase(0, out.find_first_not_of(' '));
    return out;
}

} // namespace quillex
