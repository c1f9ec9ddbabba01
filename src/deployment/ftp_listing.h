#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// The numbers are what the folder list stores per entry and sorts by.
enum class FtpEntryType { Directory = 0, File = 1, SymbolicLink = 2, Other = 3 };

struct FtpEntry {
    std::string name;
    FtpEntryType type = FtpEntryType::File;
    std::string linkTarget; // what a symbolic link points to, when the listing says

    bool operator==(const FtpEntry&) const = default;
};

// One line of a LIST answer, Unix style ("drwxr-xr-x 2 u g 4096 Jan 1 12:00
// name") or DOS/IIS style ("01-01-20  12:00PM  <DIR>  name"). False for lines
// that name no entry ("total 12", blank or unreadable lines).
bool parseFtpListLine(std::string_view line, FtpEntry& entry);

// Every entry of a LIST answer, in the server's order.
std::vector<FtpEntry> parseFtpListing(std::string_view listing);

// "Directory", "File", "Symbolic link", "Unknown file".
std::string ftpEntryTypeCaption(FtpEntryType type);

// The type's number followed by the name, compared byte for byte: folders
// before files before links, upper case before lower case.
std::string ftpSortKey(const FtpEntry& entry);
void sortFtpEntries(std::vector<FtpEntry>& entries, bool descending = false);

} // namespace quillex
