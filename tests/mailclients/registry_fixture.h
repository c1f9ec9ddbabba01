#pragma once

#include "mailclients/mail_client_context.h"
#include "mailclients/mail_program.h"
#include "platform/codepage.h"
#include "platform/reg_file.h"
#include "platform/registry_hive.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillex::test {

// The tree below HKEY_CURRENT_USER\path as a registration file; empty when missing.
inline std::string exportTree(RegistryHive& hive, const std::string& path)
{
    std::string text, error;
    if (exportRegText(hive, RegRoot::CurrentUser, path, text, error) != RegStatus::Ok)
        return {};
    return text;
}

inline void importRegText(RegistryHive& hive, const std::string& text)
{
    std::vector<RegFileEntry> entries;
    std::string error;
    ASSERT_TRUE(parseRegFile(text, entries, error)) << error;
    ASSERT_EQ(importRegEntries(hive, entries, error), RegStatus::Ok) << error;
}

// A hive in an isolated home, filled from .reg text, with a recording presenter
// and a running check that answers `running` (for runningFamily only, when one
// is set) and notes which family was asked. With quitsOnRequest the user ends
// the program while a request to end it is shown: the look right after such a
// request finds it gone, every other look finds it as `running` says.
struct RegistryStore {
    IsolatedHome home;
    RegistryHive hive{RegistryHive::defaultPath()};
    RecordingPresenter presenter;
    bool running = false;
    bool quitsOnRequest = true;
    std::optional<MailProgramFamily> runningFamily;
    std::vector<MailProgramFamily> asked;
    std::size_t seenNotices = 0;
    MailClientContext ctx{hive, presenter,
                          [this](MailProgramFamily family) {
                              asked.push_back(family);
                              const auto shown = presenter.shown();
                              const bool afterRequest = shown.size() > seenNotices &&
                                                        shown.back().text.starts_with("Bitte beenden Sie");
                              seenNotices = shown.size();
                              if (quitsOnRequest && afterRequest)
                                  return false;
                              return running && (!runningFamily || family == *runningFamily);
                          },
                          std::chrono::milliseconds(0)};

    static std::filesystem::path fixture(const std::string& name)
    {
        return std::filesystem::path(QUILLEX_TEST_DIR) / "mailclients" / "fixtures" / name;
    }

    void importText(const std::string& text) { importRegText(hive, text); }

    void importFixture(const std::string& name) { importText(readFile(fixture(name))); }

    std::string exportTree(const std::string& path) { return test::exportTree(hive, path); }

    bool exists(const std::string& path)
    {
        RegKey key;
        return hive.openKey(RegRoot::CurrentUser, path, key) == RegStatus::Ok;
    }

    std::optional<RegValue> value(const std::string& path, const std::string& name)
    {
        RegKey key;
        RegValue v;
        if (hive.openKey(RegRoot::CurrentUser, path, key) != RegStatus::Ok ||
            hive.queryValue(key, name, v) != RegStatus::Ok)
            return std::nullopt;
        return v;
    }

    // A text value as the accounts store it; "<missing>" when absent.
    std::string text(const std::string& path, const std::string& name)
    {
        const auto v = value(path, name);
        return v ? fromUtf16leBytes(v->data, true) : "<missing>";
    }

    std::optional<std::uint32_t> dword(const std::string& path, const std::string& name)
    {
        const auto v = value(path, name);
        if (!v || v->type != RegType::Dword || v->data.size() != 4)
            return std::nullopt;
        return v->data[0] | v->data[1] << 8 | v->data[2] << 16 | static_cast<std::uint32_t>(v->data[3]) << 24;
    }

    void setValue(const std::string& path, const std::string& name, RegType type, const Bytes& data)
    {
        RegKey key;
        ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, path, key), RegStatus::Ok) << path;
        ASSERT_EQ(hive.setValue(key, name, type, data), RegStatus::Ok) << path << " " << name;
    }

    std::vector<std::string> noticeTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : presenter.shown())
            texts.push_back(shown.text);
        return texts;
    }
};

class RegistryStoreTest : public ::testing::Test, public RegistryStore {};

} // namespace quillex::test
