// The INI reader as the program uses it for a mail program's profiles.ini:
// opened read-only, looked up by section and key; and the profile search that
// walks the "ProfileN" sections.
#include "settings/ini_file.h"

#include "fuzz_support.h"
#include "mailclients/mozilla_profiles.h"

#include <string>
#include <vector>

namespace {

// Section and key names that the input itself mentions, so lookups hit.
void namesIn(std::string_view bytes, std::vector<std::string>& sections, std::vector<std::string>& keys)
{
    std::size_t start = 0;
    while (start < bytes.size() && sections.size() + keys.size() < 64) {
        auto end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (line.starts_with('[') && line.find(']') != std::string_view::npos)
            sections.emplace_back(line.substr(1, line.find(']') - 1));
        else if (const auto eq = line.find('='); eq != std::string_view::npos)
            keys.emplace_back(line.substr(0, eq));
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillex;
    const std::string_view bytes = fuzz::asText(data, size);
    static const std::filesystem::path file = fuzz::scratchHome() / ".thunderbird" / "profiles.ini";
    fuzz::writeFile(file, bytes);

    IniFile ini;
    ini.setIniLocation(IniLocation::User);
    ini.setIniFileName(file.string());
    ini.openForReading();
    FUZZ_CHECK(ini.isOpen());
    std::vector<std::string> sections, keys;
    namesIn(bytes, sections, keys);
    for (const auto& section : sections) {
        ini.section = section;
        for (const auto& key : keys)
            (void)ini.rStr(key, "default");
    }

    for (const MozillaProfile& profile : findMozillaProfiles())
        FUZZ_CHECK(std::filesystem::is_directory(profile.folder));
    return 0;
}
