// An account file of Windows Mail as the redirection finds it in the store
// folder: read, redirected, given back. The document as saved must read again
// and give the same bytes when saved once more.
#include "mailclients/account_xml.h"

#include "fuzz_support.h"
#include "mailclients/windows_mail.h"
#include "settings/reg_ini_file.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillex;
    static const std::filesystem::path store = fuzz::scratchHome() / "Windows Mail";
    static const std::filesystem::path file = store / "Local Folders" / "account{1}.oeaccount";
    static RegistryHive hive(fuzz::scratchHome() / "accounts.db");
    static const bool storeRootSet = [] {
        RegIniFile reg(hive);
        reg.setArea("Software\\Microsoft");
        reg.section = "Windows Mail";
        reg.wStr("Store Root", store.string());
        return true;
    }();
    FUZZ_CHECK(storeRootSet);
    const std::string_view bytes = fuzz::asText(data, size);

    if (auto xml = AccountXml::parse(bytes, file)) {
        if (auto server = xml->setting("POP3_Server"))
            xml->setText(server, "127.0.0.1");
        else
            xml->appendSetting("POP3_Server", "SZ");
        const std::string saved = xml->serialize();
        const auto again = AccountXml::parse(saved, file);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->serialize() == saved);
    }

    fuzz::writeFile(file, bytes);
    fuzz::AnsweringPresenter presenter;
    MailClientContext ctx{hive, presenter, [](MailProgramFamily) { return false; },
                          std::chrono::milliseconds(0)};
    try {
        installWMFilter(ctx);
        deinstallWMFilter(ctx);
    } catch (const std::runtime_error&) {
        // A file that cannot be saved is reported to the user.
    }
    return 0;
}
