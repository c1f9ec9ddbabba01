// Linked into every test executable (not into the support library): before
// main() runs, the process leaves the user's session behind, so that no test
// depends on what the machine it runs on has set up. Without it a ~/.curlrc
// or an http_proxy sent the real clients of the tests to a proxy, a umask of
// 077 kept Dovecot out of its own files, and the desktop's proxy settings
// reached the system-proxy path. Tests that need a locale, a time zone, a
// proxy or a home of their own still set it themselves; this only makes the
// starting point the same everywhere.

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// What a session sets that changes how the program or the tests' peers and
// clients behave: proxies (libcurl, libproxy, the curl tool), where curl,
// fetchmail and PHP look for their configuration, the desktop whose proxy
// settings libproxy would read, and the locale.
constexpr std::string_view kUnset[] = {"http_proxy",
                                       "https_proxy",
                                       "ftp_proxy",
                                       "all_proxy",
                                       "no_proxy",
                                       "HTTP_PROXY",
                                       "HTTPS_PROXY",
                                       "FTP_PROXY",
                                       "ALL_PROXY",
                                       "NO_PROXY",
                                       "CURL_HOME",
                                       "FETCHMAILHOME",
                                       "PHPRC",
                                       "PHP_INI_SCAN_DIR",
                                       "DBUS_SESSION_BUS_ADDRESS",
                                       "DESKTOP_SESSION",
                                       "XDG_CURRENT_DESKTOP",
                                       "XDG_SESSION_DESKTOP",
                                       "KDE_FULL_SESSION",
                                       "KDE_SESSION_VERSION",
                                       "GNOME_DESKTOP_SESSION_ID",
                                       "LANGUAGE",
                                       "LC_ALL",
                                       "LC_CTYPE",
                                       "LC_NUMERIC",
                                       "LC_TIME",
                                       "LC_COLLATE",
                                       "LC_MONETARY",
                                       "LC_MESSAGES",
                                       "LC_PAPER",
                                       "LC_NAME",
                                       "LC_ADDRESS",
                                       "LC_TELEPHONE",
                                       "LC_MEASUREMENT",
                                       "LC_IDENTIFICATION"};

class MachineSandbox {
public:
    MachineSandbox()
    {
        ::umask(022);
        for (const std::string_view name : kUnset)
            ::unsetenv(std::string(name).c_str());
        unsetWithPrefix("SWAKS_OPT_"); // swaks takes options from the environment
        ::setenv("LANG", haveLocale("C.UTF-8") ? "C.UTF-8" : "C", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        makeHome();
    }

    ~MachineSandbox()
    {
        // A forked child that returns normally must not take the folder away.
        if (::getpid() == m_owner && !m_root.empty()) {
            std::error_code ec;
            fs::remove_all(m_root, ec);
        }
    }

private:
    static bool haveLocale(const char* name)
    {
        const locale_t loc = ::newlocale(LC_ALL_MASK, name, nullptr);
        if (loc)
            ::freelocale(loc);
        return loc != nullptr;
    }

    static void unsetWithPrefix(std::string_view prefix)
    {
        for (bool found = true; found;) {
            found = false;
            for (char** var = environ; *var; ++var) {
                const std::string_view entry(*var);
                if (entry.substr(0, prefix.size()) == prefix) {
                    ::unsetenv(std::string(entry.substr(0, entry.find('='))).c_str());
                    found = true;
                    break;
                }
            }
        }
    }

    // A home and XDG folders of the process's own, so that no dotfile of the
    // user (~/.curlrc, ~/.swaksrc, ~/.netrc, the desktop's settings) is read
    // and nothing is written into the real ones.
    void makeHome()
    {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string templ = (base / "quillex-test-machine-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            return;
        m_root = templ;
        const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                               {"XDG_CONFIG_HOME", "home/.config"},
                                                               {"XDG_DATA_HOME", "home/.local/share"},
                                                               {"XDG_STATE_HOME", "home/.local/state"},
                                                               {"XDG_CACHE_HOME", "home/.cache"},
                                                               {"XDG_RUNTIME_DIR", "run"}};
        for (const auto& [name, sub] : folders) {
            const fs::path folder = m_root / sub;
            fs::create_directories(folder, ec);
            ::setenv(name, folder.c_str(), 1);
        }
        ::chmod((m_root / "run").c_str(), 0700);
    }

    pid_t m_owner = ::getpid();
    fs::path m_root;
};

const MachineSandbox sandbox;

} // namespace
