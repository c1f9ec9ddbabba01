// A registration file as "reg import" takes it: parsed (UTF-8, UTF-16, the
// older REGEDIT4 form), imported in one transaction and exported again (which
// must parse again); then the program's settings are loaded from it, and the
// mail programs' accounts in it listed and redirected as the account
// redirection does.
#include "fuzz_support.h"
#include "mailclients/outlook_accounts.h"
#include "mailclients/outlook_express.h"
#include "mailclients/windows_messaging.h"
#include "platform/reg_file.h"
#include "platform/registry_hive.h"
#include "settings/registry_settings.h"

#include <string>
#include <vector>

namespace {

using namespace quillex;

// Empties both roots, so each input starts from a blank hive.
void clear(RegistryHive& hive)
{
    for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        RegKey key;
        std::vector<std::string> names;
        FUZZ_CHECK(hive.openKey(root, "", key) == RegStatus::Ok);
        FUZZ_CHECK(hive.subKeys(key, names) == RegStatus::Ok);
        for (const auto& name : names)
            FUZZ_CHECK(hive.deleteTree(root, name) == RegStatus::Ok);
        std::vector<RegValue> values;
        FUZZ_CHECK(hive.values(key, values) == RegStatus::Ok);
        for (const auto& value : values)
            FUZZ_CHECK(hive.deleteValue(key, value.name) == RegStatus::Ok);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RegistryHive hive(fuzz::scratchHome() / "registry.db");
    FUZZ_CHECK(hive.ok());
    clear(hive);

    std::vector<RegFileEntry> entries;
    std::string error;
    if (!parseRegFile(fuzz::asText(data, size), entries, error)) {
        FUZZ_CHECK(error.starts_with("Zeile ") || !error.empty());
        return 0;
    }
    if (importRegEntries(hive, entries, error) != RegStatus::Ok)
        return 0;

    for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        std::string text;
        if (exportRegText(hive, root, "", text, error) != RegStatus::Ok)
            continue;
        std::vector<RegFileEntry> again;
        FUZZ_CHECK(parseRegFile(text, again, error));
        FUZZ_CHECK(parseRegFile(encodeUtf16Le(text), again, error));
    }

    fuzz::AnsweringPresenter presenter;
    // The program's own settings, read from whatever types and sizes the file gave them.
    {
        RegistrySettings settings(hive, &presenter);
        settings.readProgramSettings();
        settings.readIgnoreDNSList();
        (void)settings.scriptConnection();
    }
    clear(hive);
    FUZZ_CHECK(importRegEntries(hive, entries, error) == RegStatus::Ok);
    MailClientContext ctx{hive, presenter, [](MailProgramFamily) { return false; },
                          std::chrono::milliseconds(0)};
    for (auto step : {installOutlookFilter, deinstallOutlookFilter, installOEFilter, deinstallOEFilter,
                      installMessagingFilter, deinstallMessagingFilter}) {
        try {
            step(ctx);
        } catch (const std::runtime_error&) {
            // A store that cannot be written is reported to the user.
        }
    }
    return 0;
}
