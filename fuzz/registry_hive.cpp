// The settings hive opened on a damaged file (a torn copy, another program's
// database, random bytes): it must refuse or work, never crash, and never
// write to a file it refused.
#include "platform/registry_hive.h"

#include "fuzz_support.h"
#include "platform/reg_tree_walk.h"
#include "settings/registry_settings.h"

#include <string>
#include <vector>

// Each input becomes the hive's file. A refused file must report an error and refuse a write. An
// accepted one is walked, read as the program's settings, and written to once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillex;
    static const std::filesystem::path file = fuzz::scratchHome() / "damaged" / "registry.db";
    std::error_code ignored;
    // The whole folder is removed, not just the file, so the hive opens a folder holding only this
    // input's bytes.
    std::filesystem::remove_all(file.parent_path(), ignored);
    fuzz::writeFile(file, fuzz::asText(data, size));

    {
        RegistryHive hive(file);
        // A refused hive must say why and must also refuse a write, so a damaged file is never
        // changed.
        if (!hive.ok()) {
            FUZZ_CHECK(!hive.error().empty());
            RegKey key;
            FUZZ_CHECK(hive.createKey(RegRoot::CurrentUser, "Software\\Quillex", "", key) != RegStatus::Ok);
        } else {
            // Each key the walk reaches is opened again by its path, and its class and every
            // listed value are read one by one.
            for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
                walkRegTree(hive, root, "",
                            [&](const std::string& path, const std::vector<RegValue>& values) {
                                RegKey key;
                                if (hive.openKey(root, path, key) == RegStatus::Ok) {
                                    std::string keyClass;
                                    hive.keyClass(key, keyClass);
                                    for (const RegValue& value : values) {
                                        RegValue read;
                                        hive.queryValue(key, value.name, read);
                                    }
                                }
                                // The callback reports Ok for every key, whatever the lookups
                                // inside it returned.
                                return RegStatus::Ok;
                            });
            }
            {
                fuzz::AnsweringPresenter presenter;
                // The settings readers meet whatever value types and sizes the damaged file holds.
                RegistrySettings settings(hive, &presenter);
                settings.readProgramSettings();
                settings.readIgnoreDNSList();
            }
            RegKey key;
            if (hive.createKey(RegRoot::CurrentUser, "Software\\Quillex\\Fuzz", "", key) == RegStatus::Ok) {
                hive.setValue(key, "Wert", RegType::Sz, Bytes{'a', 0, 0, 0});
                RegValue value;
                // The value written as "Wert" is queried by a name in another case, and then the
                // test key's tree is removed again.
                hive.queryValue(key, "wert", value);
                hive.deleteTree(RegRoot::CurrentUser, "Software\\Quillex\\Fuzz");
            }
        }
    }
    return 0;
}
