#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// The rows of the open-connections list, refreshed from the connection lines
// of the servers ("<address>pop3" TAB "<status>") once a second. A row keeps
// its place while its key is in the lines, new keys are appended, lines with
// the same key share one row (the later line's status wins) and a row whose
// key is gone leaves at the next refresh. No widgets: the dialog mirrors it.
class ConnectionRows {
public:
    // A row marked so is removed within the same refresh.
    static constexpr std::string_view kDeletedMark = "****DELETED****";

    struct Row {
        std::string caption; // the key: the line's text before its first TAB
        std::string status;  // the text after it

        bool operator==(const Row&) const = default;
    };

    // What one refresh did, for a view that keeps items of its own: rows
    // appended at the end (their number), then the positions removed, counted
    // in the list with the appended rows and given from the last to the first.
    struct Changes {
        std::size_t appended = 0;
        std::vector<std::size_t> removed;
    };

    Changes refresh(const std::vector<std::string>& lines);
    const std::vector<Row>& rows() const { return m_rows; }

    // A line split at its first TAB; without one the key is empty and the
    // whole line is the status.
    static Row split(std::string_view line);

private:
    std::vector<Row> m_rows;
};

} // namespace quillex
