/*
 * Builds a Thunderbird profile for tests under the given home folder. The constructor creates the
 * profile folder, writes a profiles.ini that names the folder as the default relative profile, and
 * writes a prefs.js holding kOriginal. The query methods then read that prefs.js back, so a test
 * can tell whether the file was left alone, redirected or backed up.
 */
#pragma once

// A Thunderbird profile with one POP3 account and its outgoing server, in
// ~/.thunderbird of a test home.

#include "support/sandbox.h"

#include <filesystem>
#include <string>

namespace quillex::test {

class ThunderbirdProfile {
public:
    explicit ThunderbirdProfile(const std::filesystem::path& home)
        : m_folder(home / ".thunderbird" / "x1y2z3.default")
    {
        std::filesystem::create_directories(m_folder);
        writeFile(home / ".thunderbird" / "profiles.ini",
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
                  "Path=x1y2z3.default\nDefault=1\n");
        writeFile(prefs(), kOriginal);
    }

    std::filesystem::path prefs() const { return m_folder / "prefs.js"; }
    std::string content() const { return readFile(prefs()); }
    // True only when both the server2 host reads localhost and its user name holds the full
    // address, so a prefs.js that changes just one of the two does not count.
    bool redirected() const
    {
        const std::string text = content();
        return text.find("\"mail.server.server2.hostname\", \"localhost\"") != std::string::npos &&
               text.find("\"mail.server.server2.userName\", \"anna@pop.example.org\"") != std::string::npos;
    }
    // Looks only for a prefs.js.quillex file beside prefs.js and never reads its content.
    bool backedUp() const { return std::filesystem::exists(m_folder / "prefs.js.quillex"); }

    // Tests compare content() with this text byte for byte to prove that nothing was written to
    // prefs.js.
    static constexpr const char* kOriginal =
        "// Mozilla User Preferences\n"
        "user_pref(\"mail.account.account2.server\", \"server2\");\n"
        "user_pref(\"mail.server.server2.hostname\", \"pop.example.org\");\n"
        "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
        "user_pref(\"mail.server.server2.userName\", \"anna\");\n"
        "user_pref(\"mail.smtpserver.smtp1.authMethod\", 3);\n"
        "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.org\");\n"
        "user_pref(\"mail.smtpserver.smtp1.username\", \"anna\");\n";

private:
    std::filesystem::path m_folder;
};

} // namespace quillex::test
