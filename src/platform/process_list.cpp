/*
 * Scans the numbered process folders under procRoot, reading each process's comm file and then its
 * cmdline, and stops at the first process that matches a wanted name. Read failures and a failing
 * directory iteration do not throw: an unreadable file matches nothing, and an iteration error
 * ends the scan with false.
 */
#include "platform/process_list.h"

#include "util/ascii.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quillex {
namespace {

std::string readSmallFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // A process's name and command line are short; a cap keeps a hostile one
    // from costing memory.
    constexpr std::size_t kCap = 64 * 1024;
    // The buffer is sized to the cap, then cut to what was read; a file that failed to open reads
    // zero bytes and gives an empty string.
    text.resize(kCap);
    in.read(text.data(), static_cast<std::streamsize>(kCap));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool matchesAny(std::string_view candidate, std::span<const std::string_view> names)
{
    return !candidate.empty() && std::any_of(names.begin(), names.end(), [&](std::string_view name) {
        return equalsIgnoreAsciiCase(candidate, name);
    });
}

bool isProcessFolder(const std::filesystem::directory_entry& entry)
{
    // Only all-digit names such as "1234" are process folders; entries like "self" are skipped.
    const std::string name = entry.path().filename().string();
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

bool isProgramRunning(std::span<const std::string_view> names, const std::filesystem::path& procRoot)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isProcessFolder(*it))
            continue;
        // Processes may end while we look: unreadable files simply match nothing.
        std::string comm = readSmallFile(it->path() / "comm");
        // comm ends with a newline; stripping it lets the name compare exactly.
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
            comm.pop_back();
        if (matchesAny(comm, names))
            return true;
        const std::string cmdline = readSmallFile(it->path() / "cmdline");
        // cmdline separates arguments with NUL bytes, so building from c_str stops at the first
        // one: "/opt/x/outlook.exe\0--a" gives "/opt/x/outlook.exe".
        const std::string_view argv0(cmdline.c_str());
        if (matchesAny(lastComponent(argv0), names))
            return true;
    }
    return false;
}

} // namespace quillex
