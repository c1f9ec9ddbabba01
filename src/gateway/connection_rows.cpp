#include "gateway/connection_rows.h"

#include "util/string_utils.h"

#include <algorithm>

namespace quillex {

ConnectionRows::Row ConnectionRows::split(std::string_view line)
{
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos)
        return {std::string(), std::string(line)};
    return {std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
}

ConnectionRows::Changes ConnectionRows::refresh(const std::vector<std::string>& lines)
{
    Changes changes;
    std::vector<Row> parts;
    parts.reserve(lines.size());
    for (const auto& line : lines)
        parts.push_back(split(line));

    // A known key (found without regard to case, like a list view's caption
    // search) takes the new status; an unknown one becomes a new row.
    for (const Row& part : parts) {
        const std::string wanted = upper(part.caption);
        const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                        [&](const Row& row) { return upper(row.caption) == wanted; });
        if (found != m_rows.end()) {
            found->status = part.status;
        } else {
            m_rows.push_back(part);
            ++changes.appended;
        }
    }

    // A row stays only while some line carries its key exactly.
    for (Row& row : m_rows) {
        const bool live = std::any_of(parts.begin(), parts.end(),
                                      [&](const Row& part) { return part.caption == row.caption; });
        if (!live)
            row.caption = kDeletedMark;
    }
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        if (m_rows[i].caption == kDeletedMark) {
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
            changes.removed.push_back(i);
        }
    }
    return changes;
}

} // namespace quillex
