// What an FTP server says: LIST answers in Unix and DOS/IIS style, sorted as
// the folder list sorts them, and the folder of a PWD reply.
#include "deployment/ftp_listing.h"

#include "deployment/ftp_session.h"
#include "fuzz_support.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillex;
    const std::string_view bytes = fuzz::asText(data, size);

    std::vector<FtpEntry> entries = parseFtpListing(bytes);
    for (const FtpEntry& entry : entries) {
        FUZZ_CHECK(!entry.name.empty());
        // A line ends at LF; a CR inside a name (before a link's arrow, say)
        // is the server's, and using such a name is refused with an error later.
        FUZZ_CHECK(entry.name.find('\n') == std::string::npos);
        FUZZ_CHECK(!ftpEntryTypeCaption(entry.type).empty());
    }
    sortFtpEntries(entries);
    FUZZ_CHECK(std::is_sorted(entries.begin(), entries.end(), [](const FtpEntry& a, const FtpEntry& b) {
        return ftpSortKey(a) < ftpSortKey(b);
    }));
    sortFtpEntries(entries, true);

    // The reply lines of a request, as the session collects them.
    std::vector<std::string> replies;
    std::size_t start = 0;
    while (start <= bytes.size() && replies.size() < 64) {
        const auto end = bytes.find('\n', start);
        replies.emplace_back(
            bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    const std::string folder = FtpSession::folderFromPwdReply(replies);
    FUZZ_CHECK(folder.size() <= bytes.size());
    return 0;
}
