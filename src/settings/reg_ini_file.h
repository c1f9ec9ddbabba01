#pragma once

#include "platform/registry_hive.h"
#include "util/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillex {

class MessagePresenter;

// The typed store every registry user creates for itself: a root, an area path
// and a section name address one key; values are read and written in fixed
// stored forms (numbers and Booleans as strings). It never throws and never
// shows a registry failure: errorCode() tells what the last call did.
//   0 success (also when a call was refused for an empty area or section)
//   1 a read or listing failed: key not openable, value missing or unusable,
//     empty name (rDWORD, rBin), empty listing
//   2 rInt/rInt64: not an integer   3 deleteValue failed
//   4 eraseSection could not delete the section key
//   5 a write failed                6 rFloat: not a number
// One object belongs to one thread.
class RegIniFile {
public:
    explicit RegIniFile(RegistryHive& hive, MessagePresenter* presenter = nullptr);

    void setRegKey(RegRoot root) { m_root = root; }
    RegRoot regKey() const { return m_root; }
    void setArea(const std::string& area) { m_area = area; }
    const std::string& area() const { return m_area; }
    std::string section; // set by callers between calls
    int errorCode() const { return m_error; }
    // Accepted for callers that ask for the 32-bit view; the hive has one view.
    void setWow64(bool on) { m_wow64 = on; }
    bool wow64() const { return m_wow64; }

    // Creates the key (and the keys above it) with the program's path as class.
    // Sets errorCode 5 when that fails.
    void createKey(RegRoot root, const std::string& path);

    std::string rStr(const std::string& name, const std::string& def);
    void wStr(const std::string& name, const std::string& value);
    std::int32_t rInt(const std::string& name, std::int32_t def);
    void wInt(const std::string& name, std::int32_t value);
    std::int64_t rInt64(const std::string& name, std::int64_t def);
    void wInt64(const std::string& name, std::int64_t value);
    bool rBool(const std::string& name, bool def);
    void wBool(const std::string& name, bool value);
    double rFloat(const std::string& name, double def);
    void wFloat(const std::string& name, double value);
    std::uint32_t rDWORD(const std::string& name, std::uint32_t def);
    void wDWORD(const std::string& name, std::uint32_t value);
    // The stream first receives the default text's UTF-16LE bytes, then the value's bytes.
    void rBin(const std::string& name, Bytes& stream, const std::string& defaultText);
    void wBin(const std::string& name, const Bytes& stream);

    // Names of the section's values (not their data) in the registry's order,
    // and names of its subkeys. Only the area is required: with an empty
    // section they list the area key itself.
    std::vector<std::string> readSectionValues();
    std::vector<std::string> readSectionKeys();
    // Deletes every key below the section; with deleteSectionKeySelf also the
    // section key. Values of the section key stay unless the key goes.
    void eraseSection(bool deleteSectionKeySelf);
    // True when the value was deleted (errorCode 0); false also when refused.
    bool deleteValue(const std::string& name);

    // The key path the next call addresses: area and section joined by one "\".
    std::string keyPath() const;

private:
    enum class Mode { Read, Write, EnumKeys };

    bool areaAndSectionGiven();
    bool areaGiven();
    void refuse();
    // Opens the section key for the mode, creating it when missing; reuses the
    // key opened last when root, path and mode are the same.
    bool openKey(Mode mode);
    void closeKey() { m_key.reset(); }
    template <class Op> RegStatus withKey(Mode mode, Op&& op);
    bool readString(const std::string& name, std::string& text);
    void writeString(const std::string& name, const std::string& text);
    RegStatus writeValue(const std::string& name, RegType type, const Bytes& data);

    RegistryHive& m_hive;
    MessagePresenter* m_presenter;
    RegRoot m_root = RegRoot::CurrentUser;
    std::string m_area;
    int m_error = 0;
    bool m_wow64 = false;

    // The key opened last, for the next call on the same section.
    std::optional<RegKey> m_key;
    RegRoot m_keyRoot = RegRoot::CurrentUser;
    std::string m_keyPath;
    Mode m_keyMode = Mode::Read;

public:
    // The stored type of a value, for callers that accept only some types; the
    // key is opened (and so created) as for a read. nullopt with errorCode 1
    // when the value is missing or the key cannot be opened.
    std::optional<RegType> valueType(const std::string& name);
};

} // namespace quillex
