/*
 * Tests the parsing of single listing lines and of whole listings, the sort order and the type
 * captions. A table holds lines in Unix ls style and in the IIS and Windows DIR styles, including
 * names with blanks, links with targets, devices, dot entries and lines that name nothing. Each
 * row says whether parseFtpListLine accepts the line and, if it does, which name, type and link
 * target it must produce. The sort test checks both the order and the key string behind it.
 */
#include "deployment/ftp_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using Type = FtpEntryType;

// server is only a label for the trace; name, type and linkTarget are checked only when parsed is
// true.
struct ListLine {
    const char* server;
    const char* line;
    bool parsed;
    const char* name;
    Type type;
    const char* linkTarget;
};

TEST(FtpListing, ReadsLinesOfTheCommonServers)
{
    // The expected names keep inner blanks, a blank right after the time (" two") and text that
    // looks like a date ("Jan 2 2020"). Windows sizes may hold a thousands comma, and the IIS link
    // target is read from the brackets.
    const ListLine lines[] = {
        {"vsftpd", "drwxr-xr-x    2 1000     1000         4096 Mar 03 12:34 htdocs", true, "htdocs",
         Type::Directory, ""},
        {"vsftpd", "-rw-r--r--    1 1000     1000        20480 Feb 28  2021 quillex.php", true, "quillex.php",
         Type::File, ""},
        {"pyftpdlib", "-rw-r--r--   1 root     root            6 Dec 12 17:40 real.txt", true, "real.txt",
         Type::File, ""},
        {"pyftpdlib", "lrwxrwxrwx   1 root     root            3 Dec 12 17:40 www -> sub", true, "www",
         Type::SymbolicLink, "sub"},
        {"ProFTPD", "drwxr-x---   4 web1     ftpgroup     4096 Jan  5 09:01 my web site", true, "my web site",
         Type::Directory, ""},
        {"ProFTPD", "lrwxrwxrwx   1 web1     ftpgroup       21 Jan  5  2019 old link -> /var/www/old site",
         true, "old link", Type::SymbolicLink, "/var/www/old site"},
        {"no group", "-rw-r--r-- 1 owner 1234 Oct 10 2020 file", true, "file", Type::File, ""},
        {"ls ISO", "-rw-r--r-- 1 u g 12 2024-02-29 23:59 iso.txt", true, "iso.txt", Type::File, ""},
        {"device", "crw-rw-rw- 1 root root 1, 3 Jan 1 12:00 null", true, "null", Type::Other, ""},
        {"leading blank", "-rw-r--r-- 1 u g 5 Jan 1 12:00  two", true, " two", Type::File, ""},
        {"dot", "drwxr-xr-x 3 u g 4096 Jan 1 12:00 .", true, ".", Type::Directory, ""},
        {"dotdot", "drwxr-xr-x 9 u g 4096 Jan 1 12:00 ..", true, "..", Type::Directory, ""},
        {"name like a date", "-rw-r--r-- 1 u g 5 Jan 1 12:00 Jan 2 2020", true, "Jan 2 2020", Type::File, ""},
        {"IIS", "01-22-20  03:15PM       <DIR>          wwwroot", true, "wwwroot", Type::Directory, ""},
        {"IIS", "12-12-2023  05:40AM                 1024 upload file.php", true, "upload file.php",
         Type::File, ""},
        {"IIS 24h", "07-04-21  17:40                  123 x.txt", true, "x.txt", Type::File, ""},
        {"Windows", "03/01/2024  10:00 AM    <DIR>          Programs", true, "Programs", Type::Directory, ""},
        {"Windows", "03/01/2024  10:00 PM             2,048 my notes.txt", true, "my notes.txt", Type::File,
         ""},
        {"Windows, nothing after AM", "03/01/2024  10:00 AM", false, "", Type::File, ""},
        {"IIS link", "03-01-24  10:00AM       <SYMLINKD>     docs [\\\\server\\docs]", true, "docs",
         Type::SymbolicLink, "\\\\server\\docs"},
        {"total", "total 12", false, "", Type::File, ""},
        {"blank", "", false, "", Type::File, ""},
        {"garbage", "this is no listing", false, "", Type::File, ""},
        {"no name", "-rw-r--r-- 1 u g 5 Jan 1 12:00", false, "", Type::File, ""},
        // Found by fuzzing: the arrow took the whole name and left an entry without one.
        {"link arrow first", "lrwxrwxrwx 7 Feb 2 2359  -> ", true, " -> ", Type::SymbolicLink, ""},
        {"link arrow first, target", "lrwxrwxrwx 1 u g 3 Jan 1 12:00  -> x", true, " -> x",
         Type::SymbolicLink, ""},
    };
    for (const auto& row : lines) {
        // The trace prints label and line, so a failing row can be identified in the table.
        SCOPED_TRACE(std::string(row.server) + ": " + row.line);
        FtpEntry entry;
        // ASSERT ends the test at the first row whose acceptance differs, before its fields are
        // compared.
        ASSERT_EQ(parseFtpListLine(row.line, entry), row.parsed);
        // Rows that are rejected carry no meaningful expected fields, so those fields are not
        // checked.
        if (!row.parsed)
            continue;
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.type, row.type);
        EXPECT_EQ(entry.linkTarget, row.linkTarget);
    }
}

TEST(FtpListing, AWholeListingWithCrLfSkipsWhatNamesNoEntry)
{
    // Lines end in CRLF; the "total" line and the empty line produce no entry, so only a and b
    // remain, with an empty link target.
    const auto entries = parseFtpListing("total 8\r\n"
                                         "drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\r\n"
                                         "\r\n"
                                         "-rw-r--r-- 1 u g 1 Jan 1 12:00 b\r\n");
    EXPECT_EQ(entries, (std::vector<FtpEntry>{{"a", Type::Directory, ""}, {"b", Type::File, ""}}));
}

TEST(FtpListing, SortKeyPutsFoldersFirstAndUpperCaseBeforeLowerCase)
{
    // The expected order puts Directory, then File, then SymbolicLink, then Other. Within a type,
    // "Alpha" comes before "alpha" and "B" before "b".
    std::vector<FtpEntry> entries = {{"b", Type::File, ""},          {"link", Type::SymbolicLink, ""},
                                     {"zeta", Type::Directory, ""},  {"Alpha", Type::Directory, ""},
                                     {"alpha", Type::Directory, ""}, {"fifo", Type::Other, ""},
                                     {"B", Type::File, ""}};
    sortFtpEntries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_THAT(names, ::testing::ElementsAre("Alpha", "alpha", "zeta", "B", "b", "link", "fifo"));

    // Passing true reverses the whole order, so the Other entry comes first and the first folder
    // comes last.
    sortFtpEntries(entries, true);
    EXPECT_EQ(entries.front().name, "fifo");
    EXPECT_EQ(entries.back().name, "Alpha");
    // The key is a type digit followed by the name: a link named x gives "2x", so comparing keys
    // as strings groups by type first.
    EXPECT_EQ(ftpSortKey({"x", Type::SymbolicLink, ""}), "2x");
}

TEST(FtpListing, TypeCaptions)
{
    EXPECT_EQ(ftpEntryTypeCaption(Type::Directory), "Directory");
    EXPECT_EQ(ftpEntryTypeCaption(Type::File), "File");
    EXPECT_EQ(ftpEntryTypeCaption(Type::SymbolicLink), "Symbolic link");
    // Other has its own caption, "Unknown file", not simply "Other".
    EXPECT_EQ(ftpEntryTypeCaption(Type::Other), "Unknown file");
}

} // namespace
} // namespace quillex
