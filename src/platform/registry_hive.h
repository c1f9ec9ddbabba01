#pragma once

#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The registry of this program: a hive of keys and typed values in one SQLite
// file per user, holding both roots. Key and value names compare without case
// and keep the case they were created with; value data are plain bytes.
namespace quillex {

enum class RegRoot { CurrentUser, LocalMachine };

// Value types with the registry's numbers; any other number is kept as it is.
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7,
    ResourceList = 8,
    FullResourceDescriptor = 9,
    ResourceRequirementsList = 10,
    Qword = 11,
};

// Outcomes carry the registry's error numbers, so that callers which show
// "the system's error code" show the familiar ones.
enum class RegStatus : int {
    Ok = 0,
    NotFound = 2,          // key or value does not exist
    AccessDenied = 5,      // read-only hive, deleting a key that has subkeys or a root
    InvalidParameter = 87, // empty key name component where one is needed
    NoMoreItems = 259,     // enumeration index past the end
    BadHive = 1009,        // the hive file is corrupt or not ours
    IoFailed = 1016,       // the file could not be read or written (also: locked too long)
    KeyDeleted = 1018,     // the key behind an open handle was deleted meanwhile
};

struct RegValue {
    std::string name;
    RegType type = RegType::None;
    Bytes data;
};

// An open key. A plain value: nothing to close. It stays bound to the key it
// was opened on; once that key is deleted, every use answers KeyDeleted, even
// when a key of the same path is created again.
class RegKey {
public:
    bool valid() const { return m_id != 0; }
    RegRoot root() const { return m_root; }
    // The path with the case of the stored names, without the root ("" for a root).
    const std::string& path() const { return m_path; }

private:
    friend class RegistryHive;
    std::int64_t m_id = 0;
    RegRoot m_root = RegRoot::CurrentUser;
    std::string m_path;
};

// Folds a key or value name for comparison: upper case for the Latin, Greek and
// Cyrillic letters (ß stays), everything else unchanged.
std::string regFoldName(std::string_view name);

// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE".
std::string regRootName(RegRoot root);

// German text for a status, for messages of callers.
std::string regStatusText(RegStatus status);

class RegistryHive {
public:
    // Opens the hive, creating the file and its folder when missing. Never throws
    // for I/O: a file that cannot be opened, is corrupt or belongs to something
    // else leaves the hive !ok() with a message, and such a file is never written.
    explicit RegistryHive(std::filesystem::path file);
    ~RegistryHive();
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;

    // registry.db in the settings folder (configFolder()).
    static std::filesystem::path defaultPath();

    bool ok() const;
    // A copy: another thread may replace the message at any time.
    std::string error() const;
    const std::filesystem::path& file() const { return m_file; }

    // Paths use "\" between names; empty components (a leading, trailing or
    // doubled "\") are ignored. The empty path is the root itself.
    RegStatus openKey(RegRoot root, std::string_view path, RegKey& key);
    // Opens the key, creating it and any missing keys above it with the class
    // string. An existing key keeps its class. created tells which happened.
    RegStatus createKey(RegRoot root, std::string_view path, std::string_view keyClass, RegKey& key,
                        bool* created = nullptr);
    RegStatus keyClass(const RegKey& key, std::string& keyClass);

    RegStatus queryValue(const RegKey& key, std::string_view name, RegValue& value);
    // Replaces the data and type of an existing value (its name keeps its case and
    // its place in the enumeration) or adds the value at the end.
    RegStatus setValue(const RegKey& key, std::string_view name, RegType type, const Bytes& data);
    RegStatus deleteValue(const RegKey& key, std::string_view name);

    // Values in the order they were added; subkeys ordered by folded name.
    // Past the end: NoMoreItems.
    RegStatus enumValue(const RegKey& key, std::size_t index, RegValue& value);
    RegStatus enumKey(const RegKey& key, std::size_t index, std::string& name);
    // The same as whole lists, read in one go.
    RegStatus values(const RegKey& key, std::vector<RegValue>& values);
    RegStatus subKeys(const RegKey& key, std::vector<std::string>& names);

    // Deletes one key with its values; a key that still has subkeys is refused
    // with AccessDenied, as is a root.
    RegStatus deleteKey(RegRoot root, std::string_view path);
    // Deletes the key and everything below it.
    RegStatus deleteTree(RegRoot root, std::string_view path);

    // Groups writes into one all-or-nothing unit. While a transaction is open the
    // hive is held by the thread that opened it; other threads wait.
    class Transaction {
    public:
        explicit Transaction(RegistryHive& hive);
        ~Transaction(); // rolls back unless committed
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        RegStatus status() const { return m_status; }
        RegStatus commit();

    private:
        RegistryHive& m_hive;
        std::unique_lock<std::recursive_mutex> m_lock;
        RegStatus m_status;
        bool m_open = false;
    };

private:
    class Db;
    friend class Transaction;

    RegStatus fail(RegStatus status, const std::string& what);
    RegStatus removeKey(RegRoot root, std::string_view path, bool withSubkeys);
    template <class Body> RegStatus writeUnit(Body&& body);
    template <class Body> RegStatus readUnit(Body&& body);

    std::filesystem::path m_file;
    std::unique_ptr<Db> m_db;
    std::string m_error;
    bool m_ok = false;
    bool m_inTransaction = false;
    mutable std::recursive_mutex m_mutex;
};

} // namespace quillex
