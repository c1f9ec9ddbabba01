#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// prefs.js of a Mozilla-family profile as a list of lines. Every line keeps its
// own line end (LF, CRLF or CR; the last line may have none), so that writing
// the list back gives every line that was not replaced byte for byte.
//
// Lines are found by a key as a case-sensitive substring anywhere in the line;
// the first matching line wins.
class PrefsLines {
public:
    explicit PrefsLines(std::string_view bytes);

    std::size_t size() const { return m_lines.size(); }
    // A line without its line end.
    const std::string& line(std::size_t index) const { return m_lines[index].text; }
    // The lines with their own line ends, as read.
    std::string bytes() const;

    // Index of the first line containing the key, or -1.
    int findPrefLine(std::string_view key) const;
    // The value of that line: the text inside the first pair of quotes after
    // the first ",", or for a bare value (no quote after the ",") the text up
    // to ")" without blanks; a line without "," is its own value. Empty when no
    // line contains the key.
    std::string readPrefValue(std::string_view key) const;

    struct Replaced {
        std::string line;
        int index = -1; // -1: no line contains the key
    };
    // The first line containing the key with the text between its last two
    // quotes replaced by value; the line in the list is not changed.
    Replaced replacePrefValue(std::string_view key, std::string_view value) const;
    // Puts a rewritten line in place; its line end stays.
    void setLine(std::size_t index, std::string text);

    // replacePrefValue and setLine in one; false when no line contains the key.
    bool replaceValue(std::string_view key, std::string_view value);

    // Every number that follows "mail.server.server" or "mail.smtpserver.smtp"
    // anywhere in the lines, as written ("4", "12"), once, in the order of
    // their values. The numbering may have gaps where accounts were deleted.
    std::vector<std::string> serverNumbers() const;

private:
    struct Line {
        std::string text;
        std::string end;
    };
    std::vector<Line> m_lines;

    // The walk over the servers asks for keys of every server number in turn.
    // Scanning every line for each of them would make a prefs.js with
    // thousands of servers take hours, so the lines that mention a numbered
    // server ("mail.server.server12") are kept per prefix and number, in order.
    std::map<std::string, std::set<std::size_t>, std::less<>> m_numbered;
    void indexLine(std::size_t index, bool add);
    // The prefix and number the key starts with, where every line holding the
    // key is in that number's index; empty when the key is no such key.
    static std::string_view numberedPrefixOf(std::string_view key);
};

// The value part of a line as readPrefValue gives it.
std::string prefValueOfLine(std::string_view line);
// The line with the text between its last two double quotes replaced.
std::string replacePrefValueOfLine(std::string_view line, std::string_view value);

} // namespace quillex
