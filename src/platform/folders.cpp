/*
 * Resolves the user's and the program's folders from XDG environment variables, the password
 * database and /proc/self/exe, falling back step by step. The data and config homes fall back to
 * the home folder and then to the program's folder. Paths taken from the environment pass through
 * withoutTrailingSlash(), and getTempDirectory() adds one slash back.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace quillex {
namespace {

std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    // Relative values are invalid in the XDG rules and would depend on the
    // working folder, so they count as unset.
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string withoutTrailingSlash(std::string path)
{
    // Only the root keeps its slash: "/home/u//" becomes "/home/u", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace

std::string homeFolder()
{
    if (std::string home = absoluteEnv("HOME"); !home.empty())
        return withoutTrailingSlash(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when there is no fixed limit, and 16384 bytes are used in that case.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    // Success needs both a zero return and a non-null result; a user missing from the database
    // gives 0 with a null result.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return withoutTrailingSlash(result->pw_dir);
    return {};
}

std::string appDataFolder()
{
    if (std::string xdg = absoluteEnv("XDG_DATA_HOME"); !xdg.empty())
        return withoutTrailingSlash(xdg);
    if (const std::string home = homeFolder(); !home.empty())
        return withoutTrailingSlash(home + "/.local/share");
    return programFolder();
}

std::string configHome()
{
    std::string base = absoluteEnv("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::string home = homeFolder();
        base = home.empty() ? programFolder() : home + "/.config";
    }
    return withoutTrailingSlash(base);
}

std::string configFolder()
{
    return configHome() + "/quillex";
}

std::vector<std::string> systemConfigFolders()
{
    std::vector<std::string> folders;
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    // An unset or empty variable uses the default list.
    const std::string list = value && value[0] ? value : "/etc/xdg";
    std::size_t start = 0;
    // The <= lets the entry after the last colon be read; start then passes the end and the loop
    // stops. "/etc/xdg:rel::/opt/x/" yields "/etc/xdg" and "/opt/x".
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/')
            folders.push_back(withoutTrailingSlash(entry));
        start = end + 1;
    }
    return folders;
}

std::string getTempDirectory()
{
    for (const std::string& candidate : {absoluteEnv("TMPDIR"), std::string("/tmp")}) {
        if (!candidate.empty() && isDirectory(candidate)) {
            std::string dir = withoutTrailingSlash(candidate);
            return dir == "/" ? dir : dir + "/";
        }
    }
    return "/";
}

std::string programFile()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string programFolder()
{
    const fs::path exe = programFile();
    std::error_code ec;
    if (exe.empty())
        return fs::current_path(ec).string();
    return exe.parent_path().string();
}

std::string besideProgram(const std::string& name)
{
    return besideProgram(name, programFolder());
}

std::string besideProgram(const std::string& name, const std::string& programDir)
{
    const fs::path dir(programDir);
    std::error_code ec;
    if (fs::exists(dir / name, ec))
        return (dir / name).string();
    // The installed layout: "/usr/bin" with "icons.png" gives "/usr/share/quillex/icons.png" once
    // the ".." is normalized away, whether or not that file exists.
    return (dir / ".." / "share" / "quillex" / name).lexically_normal().string();
}

} // namespace quillex
