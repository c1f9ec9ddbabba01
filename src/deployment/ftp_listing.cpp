/*
 * Parses the text of an FTP LIST answer into FtpEntry records, and captions and sorts those
 * entries. parseFtpListing cuts the answer at line feeds and gives each line to parseFtpListLine,
 * which strips the trailing CR/LF and tries the Unix long format first, then the DOS/IIS format; a
 * line that neither accepts is dropped. Both parsers split the line into blank-separated tokens
 * that keep their end offset, find the date columns with small predicates, and take the name as
 * the raw rest of the line after them, so inner blanks in names survive. sortFtpEntries orders
 * entries by ftpSortKey, which is the type's number followed by the name.
 */
#include "deployment/ftp_listing.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillex {
namespace {

// The text views into the line given to tokenize, so a token is valid only while that buffer
// lives; end lets a parser cut the rest of the raw line after this token.
struct Token {
    std::string_view text;
    std::size_t end; // offset just past the token in the line
};

// Splits at runs of blanks and tabs and stops after maxTokens tokens. For example, "  ab  c" gives
// "ab" with end 4 and "c" with end 7; trailing blanks add no empty token.
std::vector<Token> tokenize(std::string_view line, std::size_t maxTokens)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size() && tokens.size() < maxTokens) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

bool allDigits(std::string_view text)
{
    // Empty text is never all digits, so a missing field cannot pass as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

bool isMonth(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3)
        return false;
    // Compares a lower-cased copy, so "Jan", "JAN" and "jan" all match.
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(kMonths.begin(), kMonths.end(), lower) != kMonths.end();
}

bool isClock(std::string_view text)
{
    // The hours are any nonempty digit run before the first colon, and only the two characters
    // after it are checked. So "12:00", "9:05" and "12:00:59" all pass.
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos && allDigits(text.substr(0, colon)) &&
           allDigits(text.substr(colon + 1, 2));
}

bool isDay(std::string_view text)
{
    // Accepts one or two digits but rejects a lone "0".
    return allDigits(text) && text.size() <= 2 && text != "0";
}

bool isYear(std::string_view text)
{
    return allDigits(text) && text.size() == 4;
}

bool isIsoDate(std::string_view text) // 2020-01-31
{
    return text.size() == 10 && allDigits(text.substr(0, 4)) && text[4] == '-' &&
           allDigits(text.substr(5, 2)) && text[7] == '-' && allDigits(text.substr(8, 2));
}

bool isDosDate(std::string_view text) // 01-31-20, 01-31-2020, 01/31/2020
{
    // The separator at position 2 must repeat at position 5. Length 8 carries a two-digit year and
    // length 10 a four-digit one, so "01-31/20" is rejected.
    if (text.size() != 8 && text.size() != 10)
        return false;
    const char sep = text[2];
    return (sep == '-' || sep == '/') && text[5] == sep && allDigits(text.substr(0, 2)) &&
           allDigits(text.substr(3, 2)) && allDigits(text.substr(6));
}

bool isPermissions(std::string_view text)
{
    // The first character must be a file-type letter and the next nine must be permission
    // characters. Characters after the tenth, such as an ACL "+", are not checked.
    if (text.size() < 10 || std::string_view("dl-bcpsD").find(text[0]) == std::string_view::npos)
        return false;
    return std::all_of(text.begin() + 1, text.begin() + 10, [](char c) {
        return std::string_view("rwxsStTl-").find(c) != std::string_view::npos;
    });
}

bool parseUnix(std::string_view line, FtpEntry& entry)
{
    // Ten tokens reach past permissions, link count, owner, group, size and the three date tokens;
    // anything later belongs to the name and is cut from the raw line.
    const auto tokens = tokenize(line, 10);
    if (tokens.size() < 4 || !isPermissions(tokens[0].text))
        return false;
    // The date is the landmark: owner and group may be missing or hold
    // blanks-free anything, but the name always follows the date.
    std::size_t nameStart = std::string_view::npos;
    // The loop starts at 1 so that tokens[i - 1] exists. The month form also needs an all-digit
    // token before the month (the size). Trace: "drwxr-xr-x 2 u g 4096 Jan 1 12:00 my dir" matches
    // at i = 5, and the name starts after "12:00".
    for (std::size_t i = 1; i + 1 < tokens.size() && nameStart == std::string_view::npos; ++i) {
        if (i + 2 < tokens.size() && isMonth(tokens[i].text) && isDay(tokens[i + 1].text) &&
            (isClock(tokens[i + 2].text) || isYear(tokens[i + 2].text)) && allDigits(tokens[i - 1].text))
            nameStart = tokens[i + 2].end;
        else if (isIsoDate(tokens[i].text) && isClock(tokens[i + 1].text))
            nameStart = tokens[i + 1].end;
    }
    // An offset at or past the line's end means nothing follows the date.
    if (nameStart == std::string_view::npos || nameStart >= line.size())
        return false;
    // One blank separates the date from the name; further ones are the name's.
    std::string_view name = line.substr(nameStart + 1);
    if (name.empty())
        return false;

    // In this parser, entry is written only after every failure check, so a rejected line leaves
    // it as it was.
    entry = FtpEntry{};
    // The type comes from the first permission character; b, c, p, s and D become Other.
    switch (tokens[0].text[0]) {
    case 'd':
        entry.type = FtpEntryType::Directory;
        break;
    case '-':
        entry.type = FtpEntryType::File;
        break;
    case 'l': {
        entry.type = FtpEntryType::SymbolicLink;
        // An arrow right at the start leaves no name before it: then it is the name.
        const std::size_t arrow = name.find(" -> ");
        // The line is split at the first arrow: "a -> b" gives name "a" and target "b", and "x ->
        // y -> z" gives target "y -> z".
        if (arrow != std::string_view::npos && arrow > 0) {
            entry.linkTarget = std::string(name.substr(arrow + 4));
            name = name.substr(0, arrow);
        }
        break;
    }
    default:
        entry.type = FtpEntryType::Other;
        break;
    }
    entry.name = std::string(name);
    return true;
}

bool parseDos(std::string_view line, FtpEntry& entry)
{
    // Four tokens cover date, time, an optional separate AM/PM and the size or kind; the name is
    // cut from the raw line after the last of them.
    const auto tokens = tokenize(line, 4);
    if (tokens.size() < 3 || !isDosDate(tokens[0].text))
        return false;
    const auto isHalfDay = [](std::string_view t) {
        return t.ends_with("AM") || t.ends_with("PM") || t.ends_with("am") || t.ends_with("pm");
    };
    std::string_view time = tokens[1].text;
    std::size_t kindIndex = 2;
    // "12:00PM" has the suffix attached, so it is trimmed to "12:00". A bare two-letter token is
    // never emptied here; it is instead recognised as the separate form when it is the third
    // token.
    if (time.size() > 2 && isHalfDay(time))
        time.remove_suffix(2);
    else if (tokens[2].text.size() == 2 && isHalfDay(tokens[2].text))
        kindIndex = 3; // "10:00 AM", as the Windows command line writes it
    // With a separate AM/PM the kind is the fourth token, which may be missing.
    if (!isClock(time) || kindIndex >= tokens.size())
        return false;
    // The name column is aligned with blanks after the size or <DIR>.
    std::string_view name = line.substr(tokens[kindIndex].end);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    if (name.empty())
        return false;

    entry = FtpEntry{};
    const std::string_view kind = tokens[kindIndex].text;
    if (kind == "<DIR>") {
        entry.type = FtpEntryType::Directory;
    } else if (kind == "<SYMLINK>" || kind == "<SYMLINKD>" || kind == "<JUNCTION>") {
        entry.type = FtpEntryType::SymbolicLink;
        // Takes the target from a trailing bracket: "ab [cd]" gives name "ab" and target "cd".
        const std::size_t bracket = name.rfind(" [");
        if (bracket != std::string_view::npos && name.back() == ']') {
            entry.linkTarget = std::string(name.substr(bracket + 2, name.size() - bracket - 3));
            name = name.substr(0, bracket);
        }
    } else {
        // Thousands separators are dropped before the digit check, so "1,024" and "1.024" are
        // accepted; any other kind text rejects the line.
        std::string digits(kind);
        std::erase(digits, ',');
        std::erase(digits, '.');
        if (!allDigits(digits))
            return false;
        entry.type = FtpEntryType::File;
    }
    entry.name = std::string(name);
    return true;
}

} // namespace

bool parseFtpListLine(std::string_view line, FtpEntry& entry)
{
    // Strips CR as well, so CRLF listings parse the same as LF ones.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // The Unix parser runs first; a line that neither parser accepts yields false.
    return parseUnix(line, entry) || parseDos(line, entry);
}

std::vector<FtpEntry> parseFtpListing(std::string_view listing)
{
    std::vector<FtpEntry> entries;
    std::size_t start = 0;
    // Each line is passed without its LF. A last line without a LF is still read, and blank lines
    // fail to parse and are skipped.
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos)
            end = listing.size();
        FtpEntry entry;
        if (parseFtpListLine(listing.substr(start, end - start), entry))
            entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

std::string ftpEntryTypeCaption(FtpEntryType type)
{
    // Other shares the final return with any value outside the enum.
    switch (type) {
    case FtpEntryType::Directory:
        return "Directory";
    case FtpEntryType::File:
        return "File";
    case FtpEntryType::SymbolicLink:
        return "Symbolic link";
    case FtpEntryType::Other:
        break;
    }
    return "Unknown file";
}

std::string ftpSortKey(const FtpEntry& entry)
{
    // Directory "b" gives "0b" and file "A" gives "1A". Each type number is one digit, so the
    // prefix always decides first and the name decides within a type.
    return std::to_string(static_cast<int>(entry.type)) + entry.name;
}

void sortFtpEntries(std::vector<FtpEntry>& entries, bool descending)
{
    // A stable sort keeps the server's order for equal keys in both directions, since descending
    // only swaps the operands; keys are rebuilt on every comparison.
    std::stable_sort(entries.begin(), entries.end(), [descending](const FtpEntry& a, const FtpEntry& b) {
        const std::string ka = ftpSortKey(a);
        const std::string kb = ftpSortKey(b);
        return descending ? kb < ka : ka < kb;
    });
}

} // namespace quillex
