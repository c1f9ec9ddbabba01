/*
 * Stores the registry in an SQLite database file. A keys table forms a tree through parent ids
 * under two fixed root rows, and a vals table holds named, typed blobs per key. Names match
 * without regard to case through a folded copy kept beside each stored name, with unique indexes
 * on (parent, fold) and (key, fold). Each public operation takes the hive mutex, runs inside
 * readUnit or writeUnit so it is all or nothing, and turns any SqlError into a RegStatus. A
 * Transaction holds a BEGIN IMMEDIATE, so that the writes inside it, each a savepoint, commit or
 * roll back together.
 */
#include "platform/registry_hive.h"

#include "platform/codepage.h"
#include "platform/folders.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quillex {
namespace {

// Marks our files: "QXRG" in the header's application id, the schema in user_version.
constexpr int kApplicationId = 0x51585247;
// The constructor refuses files whose user_version is above this; lower versions are opened.
constexpr int kSchemaVersion = 1;
// These match the two root rows inserted by kSchema; rootId maps a RegRoot to them.
constexpr std::int64_t kCurrentUserId = 1;
constexpr std::int64_t kLocalMachineId = 2;
// Another process holding the write lock longer than this is treated as a failure.
constexpr int kBusyTimeoutMs = 15000;

// ON DELETE CASCADE acts only while foreign_keys is on, which the constructor sets after the
// schema exists; removeKey also deletes descendants explicitly. The unique (parent, fold) index
// keeps two siblings from differing only in case. vals_in_order backs enumeration by id.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);
CREATE TABLE vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);
CREATE INDEX vals_in_order ON vals(key, id);
INSERT INTO keys(id, parent, name, fold) VALUES
  (1, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (2, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
)sql";

// Thrown inside the hive only; every public operation turns it into a status.
struct SqlError {
    // Holds the extended result code, since the constructor turns extended codes on; insertKey
    // depends on this to tell SQLITE_CONSTRAINT_PRIMARYKEY from other constraint failures.
    int code;
    std::string message;
};

// Maps each code point in a fixed set of ranges to one partner, either by a constant offset or
// within alternating pairs where one member is kept. Everything outside the ranges is returned
// unchanged. Examples: 'q' gives 'Q', 0x101 gives 0x100, and 0x13A gives 0x139.
char32_t foldCodePoint(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    // Clearing the low bit keeps the even member of each pair.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c & ~char32_t{1};
    // In these ranges the odd member is kept, and the even one steps down to it.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : c - 1;
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB))
        return c - 0x20;
    if (c == 0x3C2)
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return c - 0x25;
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

// Empty pieces are skipped, so leading, trailing and doubled backslashes are ignored: "\a\\b\"
// gives a and b. An empty path gives no parts, which resolve treats as the root itself.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Any root other than CurrentUser maps to the LocalMachine row.
std::int64_t rootId(RegRoot root)
{
    return root == RegRoot::CurrentUser ? kCurrentUserId : kLocalMachineId;
}

// Masks to the primary code because extended codes are on; SQLITE_READONLY_DBMOVED, for instance,
// becomes AccessDenied. Anything unlisted, such as BUSY after the timeout, becomes IoFailed.
RegStatus statusOf(int sqliteCode)
{
    switch (sqliteCode & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return RegStatus::AccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return RegStatus::BadHive;
    default:
        return RegStatus::IoFailed;
    }
}

// The hive holds enciphered passwords whose key ships with the program, so the
// folders made for it and the file itself are the user's alone. Existing
// folders keep their mode. Returns the failing folder's error, or empty.
std::string makePrivateFolders(const std::filesystem::path& dir)
{
    // An empty parent path, as for a bare file name, is the current folder and needs nothing made.
    if (dir.empty())
        return {};
    struct stat st {};
    // An existing path is accepted only if it is a folder.
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::string() : std::strerror(ENOTDIR);
    // Parents are made first, recursively, stopping where parent_path equals the path, as at the
    // filesystem root.
    if (dir.has_parent_path() && dir.parent_path() != dir)
        if (std::string why = makePrivateFolders(dir.parent_path()); !why.empty())
            return why;
    // EEXIST is accepted because another process may make the folder between stat and mkdir.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::strerror(errno);
    return {};
}

} // namespace

// Folds UTF-8 text one code point at a time. Where decoding gives length 0, the byte is copied as
// is, so equal byte strings always fold equal. Both stored fold columns and lookups go through
// this, which is what makes name matching ignore case.
std::string regFoldName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto [cp, len] = decodeUtf8At(name, pos);
        if (len == 0)
            out += name[pos]; // keep stray bytes as they are
        else
            appendUtf8(out, foldCodePoint(cp));
        pos += len > 0 ? len : 1;
    }
    return out;
}

std::string regRootName(RegRoot root)
{
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string regStatusText(RegStatus status)
{
    switch (status) {
    case RegStatus::Ok:
        return "Der Vorgang wurde erfolgreich beendet.";
    case RegStatus::NotFound:
        return "Der angegebene Registrierungsschlüssel bzw. Wert wurde nicht gefunden.";
    case RegStatus::AccessDenied:
        return "Zugriff verweigert.";
    case RegStatus::InvalidParameter:
        return "Ungültiger Parameter.";
    case RegStatus::NoMoreItems:
        return "Keine weiteren Daten vorhanden.";
    case RegStatus::BadHive:
        return "Die Registrierungsdatei ist beschädigt.";
    case RegStatus::IoFailed:
        return "Die Registrierungsdatei konnte nicht gelesen oder geschrieben werden.";
    case RegStatus::KeyDeleted:
        return "Der Registrierungsschlüssel wurde gelöscht.";
    }
    // Reached only for a value outside the listed enumerators.
    return "Fehler " + std::to_string(static_cast<int>(status)) + ".";
}

// The connection and its prepared statements.
class RegistryHive::Db {
public:
    // Takes ownership of an open connection. The destructor finalizes every cached statement
    // before sqlite3_close_v2, which otherwise keeps the connection alive until they are
    // finalized.
    explicit Db(sqlite3* db) : m_db(db) {}
    ~Db()
    {
        for (auto& [sql, stmt] : m_statements)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(m_db);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return m_db; }

    [[noreturn]] void raise(int code) const { throw SqlError{code, sqlite3_errmsg(m_db)}; }

    // sqlite3_exec runs several statements separated by semicolons, which the schema and "ROLLBACK
    // TO op; RELEASE op" rely on.
    void exec(const char* sql)
    {
        char* msg = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            std::string text = msg ? msg : sqlite3_errstr(rc);
            sqlite3_free(msg);
            throw SqlError{rc, text};
        }
    }

    // One statement of the cache, reset when the object goes out of scope.
    class Stmt {
    public:
        // Borrows a statement from the cache, and the destructor resets it and clears its bindings
        // for the next user. Two live Stmt objects for the same SQL would share one sqlite3_stmt,
        // so each must go out of scope before that SQL is fetched again, as child's Stmt does
        // between the steps of resolve.
        Stmt(Db& db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
        ~Stmt()
        {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;

        Stmt& bind(int i, std::int64_t v)
        {
            check(sqlite3_bind_int64(m_stmt, i, v));
            return *this;
        }
        Stmt& bind(int i, std::string_view v)
        {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as the result of
            // regFoldName may die right after binding.
            check(sqlite3_bind_text64(m_stmt, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
            return *this;
        }
        Stmt& bindBlob(int i, const Bytes& v)
        {
            // A null pointer would bind NULL; an empty value is a zero-length blob.
            if (v.empty())
                check(sqlite3_bind_zeroblob(m_stmt, i, 0));
            else
                check(sqlite3_bind_blob64(m_stmt, i, v.data(), v.size(), SQLITE_TRANSIENT));
            return *this;
        }
        // True while there is a row.
        bool step()
        {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_ROW)
                return true;
            if (rc == SQLITE_DONE)
                return false;
            m_db.raise(rc);
        }
        std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
        std::string text(int col) const
        {
            // A NULL column gives an empty string; the byte count is read after
            // sqlite3_column_text, as the SQLite API requires.
            const auto* p = sqlite3_column_text(m_stmt, col);
            return p ? std::string(reinterpret_cast<const char*>(p),
                                   static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                     : std::string();
        }
        Bytes blob(int col) const
        {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, col));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col));
            return p ? Bytes(p, p + n) : Bytes();
        }

    private:
        void check(int rc)
        {
            if (rc != SQLITE_OK)
                m_db.raise(rc);
        }
        Db& m_db;
        sqlite3_stmt* m_stmt;
    };

    // Prepares each distinct SQL text once per connection and keeps it until the Db is destroyed;
    // the map key is a copy of the text.
    Stmt stmt(const char* sql)
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            sqlite3_stmt* s = nullptr;
            const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            if (rc != SQLITE_OK)
                raise(rc);
            it = m_statements.emplace(sql, s).first;
        }
        return Stmt(*this, it->second);
    }

    // Returns the first column of the first row, or 0 when no row comes back.
    std::int64_t pragmaInt(const char* sql)
    {
        Stmt s = stmt(sql);
        return s.step() ? s.integer(0) : 0;
    }

    // Lets callers tell KeyDeleted, for a handle whose id is gone, from NotFound, for a missing
    // value.
    bool keyExists(std::int64_t id) { return stmt("SELECT 1 FROM keys WHERE id = ?").bind(1, id).step(); }

    // A new key gets a random id, never the next free one: a key made in a
    // transaction that was rolled back leaves its id free again (AUTOINCREMENT's
    // counter rolls back with it), and a handle still holding that id must not
    // reach the key made next, in this process or another.
    std::int64_t insertKey(std::int64_t parent, std::string_view name, std::string_view keyClass)
    {
        for (int attempt = 0;; ++attempt) {
            std::uint64_t random = 0;
            sqlite3_randomness(sizeof random, &random);
            // Positive, clear of the roots, and leaving room above for a counting insert.
            const auto id = static_cast<std::int64_t>((random >> 2) | 0x100);
            try {
                stmt("INSERT INTO keys(id, parent, name, fold, class) VALUES(?, ?, ?, ?, ?)")
                    .bind(1, id)
                    .bind(2, parent)
                    .bind(3, name)
                    .bind(4, regFoldName(name))
                    .bind(5, keyClass)
                    .step();
                return id;
            } catch (const SqlError& e) {
                // An id collision is retried, nine tries in all, before rethrowing. Any other
                // error, such as a sibling with the same folded name, is rethrown at once.
                if (e.code != SQLITE_CONSTRAINT_PRIMARYKEY || attempt == 8)
                    throw;
            }
        }
    }

    // The child of parent with this name: its id and stored name, or id 0.
    std::pair<std::int64_t, std::string> child(std::int64_t parent, std::string_view name)
    {
        // The unique (parent, fold) index allows at most one row.
        Stmt s = stmt("SELECT id, name FROM keys WHERE parent = ? AND fold = ?");
        s.bind(1, parent).bind(2, regFoldName(name));
        if (!s.step())
            return {0, {}};
        return {s.integer(0), s.text(1)};
    }

    struct Resolved {
        std::int64_t id = 0;  // 0: a key on the way is missing
        std::string path;     // with the case of the stored names
        bool created = false; // the last key was made by this call
    };

    // Follows path from the root, one name at a time. With makeClass, missing
    // keys are made on the way with that class; without, the walk stops at the
    // first missing one.
    Resolved resolve(RegRoot root, std::string_view path, std::optional<std::string_view> makeClass)
    {
        // An empty path resolves to the root itself, with an empty path string and created false.
        Resolved r{rootId(root), {}, false};
        for (std::string_view part : splitPath(path)) {
            auto [id, name] = child(r.id, part);
            // Set on every step, so created describes only the last part: with "a\b", where a is
            // new and b exists, it ends false.
            r.created = !id;
            if (!id) {
                // The default Resolved carries id 0, which callers read as NotFound.
                if (!makeClass)
                    return {};
                id = insertKey(r.id, part, *makeClass);
                name = std::string(part);
            }
            r.id = id;
            // The path is built from stored names, so looking up "software\X" can return
            // "Software\x" if that is how they were stored.
            r.path += (r.path.empty() ? "" : "\\") + name;
        }
        return r;
    }

private:
    sqlite3* m_db;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

// Runs body inside a transaction of its own, or inside a savepoint when the
// caller holds a Transaction, so that every operation is all or nothing.
template <class Body> RegStatus RegistryHive::writeUnit(Body&& body)
{
    // Runs inside a public method that already holds the mutex. SqlError from the body, the commit
    // or the final rollback reaches that method's catch.
    Db& db = *m_db;
    const bool nested = m_inTransaction;
    // BEGIN IMMEDIATE takes the write lock up front, waiting up to the busy timeout, so a read
    // inside the body never fails later on a lock upgrade. The savepoint name can repeat because
    // each savepoint is released before the next operation.
    db.exec(nested ? "SAVEPOINT op" : "BEGIN IMMEDIATE");
    RegStatus status;
    try {
        status = body();
    } catch (...) {
        // Rollback errors are swallowed so the original exception reaches the caller.
        try {
            db.exec(nested ? "ROLLBACK TO op; RELEASE op" : "ROLLBACK");
        } catch (const SqlError&) {
        }
        throw;
    }
    if (status == RegStatus::Ok) {
        try {
            // A failed commit is rolled back before rethrowing, so the connection is not left
            // inside a transaction.
            db.exec(nested ? "RELEASE op" : "COMMIT");
        } catch (const SqlError&) {
            try {
                db.exec(nested ? "ROLLBACK TO op; RELEASE op" : "ROLLBACK");
            } catch (const SqlError&) {
            }
            throw;
        }
    } else {
        // A status other than Ok also undoes the body, so, for example, a KeyDeleted result leaves
        // nothing written.
        db.exec(nested ? "ROLLBACK TO op; RELEASE op" : "ROLLBACK");
    }
    return status;
}

// Reads see one snapshot even when they take several statements.
template <class Body> RegStatus RegistryHive::readUnit(Body&& body)
{
    Db& db = *m_db;
    const bool nested = m_inTransaction;
    // Inside a Transaction the outer transaction already gives one snapshot.
    if (nested)
        return body();
    // A plain BEGIN takes only a read snapshot, not the write lock.
    db.exec("BEGIN");
    RegStatus status;
    try {
        status = body();
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (const SqlError&) {
        }
        throw;
    }
    db.exec("COMMIT");
    return status;
}

// Any failure leaves m_ok false and m_error set, and later guarded calls then return BadHive. The
// steps run in order: folders, file, open, identify, create the schema if empty, check version and
// integrity, tighten the mode, then WAL.
RegistryHive::RegistryHive(std::filesystem::path file) : m_file(std::move(file))
{
    const std::string where = "Die Registrierungsdatei \"" + m_file.string() + "\"";
    if (const std::string why = makePrivateFolders(m_file.parent_path()); !why.empty()) {
        m_error = "Der Ordner \"" + m_file.parent_path().string() +
                  "\" für die Registrierung kann nicht angelegt werden: " + why;
        return;
    }
    // SQLite would create the file with the umask's mode and gives its -wal and
    // -shm files the mode of the database, so the file is made here first.
    if (const int fd = ::open(m_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(m_file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        m_error = where + " kann nicht geöffnet werden: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        if (raw)
            sqlite3_close_v2(raw);
        return;
    }
    m_db = std::make_unique<Db>(raw);
    // Extended codes are needed for the primary-key check in insertKey.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    // Nothing is written before the file has proved to be ours or empty.
    try {
        // A new file reads 0 here, and so does a database written by anything that did not set an
        // application id.
        std::int64_t appId = m_db->pragmaInt("PRAGMA application_id");
        if (appId == 0) {
            // Empty means no schema objects and user_version 0.
            const bool empty = m_db->pragmaInt("SELECT count(*) FROM sqlite_master") == 0 &&
                               m_db->pragmaInt("PRAGMA user_version") == 0;
            if (!empty) {
                m_error = where + " gehört nicht zu Quillex und wird nicht verändert.";
                m_db.reset();
                return;
            }
            // Two processes may create the hive at once: decide again under the write lock.
            m_db->exec("BEGIN IMMEDIATE");
            try {
                appId = m_db->pragmaInt("PRAGMA application_id");
                // If another process won the race, its application id is now set, and this process
                // writes nothing and falls through.
                if (appId == 0 && m_db->pragmaInt("SELECT count(*) FROM sqlite_master") == 0) {
                    m_db->exec(kSchema);
                    m_db->exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
                    m_db->exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
                    appId = kApplicationId;
                }
                m_db->exec("COMMIT");
            } catch (...) {
                try {
                    m_db->exec("ROLLBACK");
                } catch (const SqlError&) {
                }
                throw;
            }
        }
        if (appId != kApplicationId) {
            m_error = where + " gehört nicht zu Quillex und wird nicht verändert.";
            m_db.reset();
            return;
        }
        const std::int64_t version = m_db->pragmaInt("PRAGMA user_version");
        // Older schema versions, including 0, are accepted.
        if (version > kSchemaVersion) {
            m_error = where + " stammt von einer neueren Quillex-Version (Schema " + std::to_string(version) +
                      ") und wird nicht verändert.";
            m_db.reset();
            return;
        }
        std::string verdict = "no answer";
        // quick_check yields "ok" in its first row for a sound file; otherwise that row describes
        // the first problem, and the message quotes it.
        if (Db::Stmt check = m_db->stmt("PRAGMA quick_check"); check.step())
            verdict = check.text(0);
        if (verdict != "ok") {
            m_error = where + " ist beschädigt (" + verdict + ") und wird nicht verändert.";
            m_db.reset();
            return;
        }
        // A hive from before it was made private loses the access of others, before
        // SQLite copies the file's mode to the -wal and -shm files it makes next.
        if (struct stat st{};
            ::stat(m_file.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
            ::chmod(m_file.c_str(), st.st_mode & 0700);
        // WAL lets readers and one writer work at once; NORMAL keeps every committed
        // write through a killed process (only a power cut may lose the newest).
        try {
            m_db->exec("PRAGMA journal_mode = WAL");
        } catch (const SqlError&) {
            // A read-only hive still reads without WAL.
        }
        // foreign_keys is a per-connection setting and must be set on every open for ON DELETE
        // CASCADE to act.
        m_db->exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
    } catch (const SqlError& e) {
        // Codes that statusOf maps to BadHive get the damaged-file message; any other failure gets
        // a plain open failure.
        if (statusOf(e.code) == RegStatus::BadHive)
            m_error = where + " ist beschädigt oder keine Registrierungsdatei von Quillex (" + e.message +
                      ") und wird nicht verändert.";
        else
            m_error = where + " kann nicht geöffnet werden: " + e.message;
        m_db.reset();
        return;
    }
    // Reached only after every check above has passed.
    m_ok = true;
}

RegistryHive::~RegistryHive() = default;

std::filesystem::path RegistryHive::defaultPath()
{
    return std::filesystem::path(configFolder()) / "registry.db";
}

bool RegistryHive::ok() const
{
    // m_ok can drop to false later in fail, so it is read under the mutex.
    std::lock_guard lock(m_mutex);
    return m_ok;
}

std::string RegistryHive::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Called with the mutex already held, by the guard macro or by Transaction. Once BadHive turns
// m_ok false, every later guarded call returns BadHive at once.
RegStatus RegistryHive::fail(RegStatus status, const std::string& what)
{
    m_error = "Die Registrierungsdatei \"" + m_file.string() + "\": " + what;
    if (status == RegStatus::BadHive)
        m_ok = false; // stop writing into a file that turned out damaged
    return status;
}

// Opens each public operation: it holds the mutex for the whole call and refuses work on a hive
// that failed to open or turned out damaged.
#define QUILLEX_HIVE_GUARD                                                                                   \
    std::lock_guard lock(m_mutex);                                                                           \
    if (!m_ok)                                                                                               \
        return RegStatus::BadHive;

// Closes each public operation: it turns any SqlError into a status and records its message
// through fail.
#define QUILLEX_HIVE_CATCH                                                                                   \
    catch (const SqlError& e)                                                                                \
    {                                                                                                        \
        return fail(statusOf(e.code), e.message);                                                            \
    }

RegStatus RegistryHive::openKey(RegRoot root, std::string_view path, RegKey& key)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            // On NotFound, key is left untouched.
            Db::Resolved r = m_db->resolve(root, path, std::nullopt);
            if (!r.id)
                return RegStatus::NotFound;
            key.m_id = r.id;
            key.m_root = root;
            key.m_path = std::move(r.path);
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::createKey(RegRoot root, std::string_view path, std::string_view keyClass, RegKey& key,
                                  bool* created)
{
    QUILLEX_HIVE_GUARD
    try {
        bool made = false;
        const RegStatus status = writeUnit([&] {
            Db::Resolved r = m_db->resolve(root, path, keyClass);
            made = r.created;
            key.m_id = r.id;
            key.m_root = root;
            key.m_path = std::move(r.path);
            return RegStatus::Ok;
        });
        // created is optional and is set true only when the call succeeded and the last part of
        // the path was new.
        if (created)
            *created = status == RegStatus::Ok && made;
        return status;
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::keyClass(const RegKey& key, std::string& keyClass)
{
    QUILLEX_HIVE_GUARD
    try {
        // A single statement needs no readUnit; a vanished id gives KeyDeleted.
        Db::Stmt s = m_db->stmt("SELECT class FROM keys WHERE id = ?");
        s.bind(1, key.m_id);
        if (!s.step())
            return RegStatus::KeyDeleted;
        keyClass = s.text(0);
        return RegStatus::Ok;
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::queryValue(const RegKey& key, std::string_view name, RegValue& value)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            Db::Stmt s = m_db->stmt("SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
            s.bind(1, key.m_id).bind(2, regFoldName(name));
            if (!s.step())
                return m_db->keyExists(key.m_id) ? RegStatus::NotFound : RegStatus::KeyDeleted;
            value.name = s.text(0);
            value.type = static_cast<RegType>(static_cast<std::uint32_t>(s.integer(1)));
            value.data = s.blob(2);
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::setValue(const RegKey& key, std::string_view name, RegType type, const Bytes& data)
{
    QUILLEX_HIVE_GUARD
    try {
        return writeUnit([&] {
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            // The upsert keeps row id (enumeration place) and name case of an existing value.
            m_db->stmt("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                       "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
                .bind(1, key.m_id)
                .bind(2, name)
                .bind(3, regFoldName(name))
                .bind(4, static_cast<std::int64_t>(static_cast<std::uint32_t>(type)))
                .bindBlob(5, data)
                .step();
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::deleteValue(const RegKey& key, std::string_view name)
{
    QUILLEX_HIVE_GUARD
    try {
        return writeUnit([&] {
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            m_db->stmt("DELETE FROM vals WHERE key = ? AND fold = ?")
                .bind(1, key.m_id)
                .bind(2, regFoldName(name))
                .step();
            // sqlite3_changes counts rows of the last statement, so 0 means no value with that
            // folded name existed.
            return sqlite3_changes(m_db->handle()) > 0 ? RegStatus::Ok : RegStatus::NotFound;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::enumValue(const RegKey& key, std::size_t index, RegValue& value)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            Db::Stmt s =
                m_db->stmt("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
            s.bind(1, key.m_id).bind(2, static_cast<std::int64_t>(index));
            if (!s.step())
                return RegStatus::NoMoreItems;
            value.name = s.text(0);
            value.type = static_cast<RegType>(static_cast<std::uint32_t>(s.integer(1)));
            value.data = s.blob(2);
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::enumKey(const RegKey& key, std::size_t index, std::string& name)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            // Subkeys come in folded-name order, the same order subKeys returns.
            Db::Stmt s = m_db->stmt("SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
            s.bind(1, key.m_id).bind(2, static_cast<std::int64_t>(index));
            if (!s.step())
                return RegStatus::NoMoreItems;
            name = s.text(0);
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::values(const RegKey& key, std::vector<RegValue>& values)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            // Cleared first, so a KeyDeleted result leaves the vector empty.
            values.clear();
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            Db::Stmt s = m_db->stmt("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
            s.bind(1, key.m_id);
            while (s.step())
                values.push_back(
                    {s.text(0), static_cast<RegType>(static_cast<std::uint32_t>(s.integer(1))), s.blob(2)});
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::subKeys(const RegKey& key, std::vector<std::string>& names)
{
    QUILLEX_HIVE_GUARD
    try {
        return readUnit([&] {
            names.clear();
            if (!m_db->keyExists(key.m_id))
                return RegStatus::KeyDeleted;
            Db::Stmt s = m_db->stmt("SELECT name FROM keys WHERE parent = ? ORDER BY fold");
            s.bind(1, key.m_id);
            while (s.step())
                names.push_back(s.text(0));
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

RegStatus RegistryHive::deleteKey(RegRoot root, std::string_view path)
{
    return removeKey(root, path, false);
}

RegStatus RegistryHive::deleteTree(RegRoot root, std::string_view path)
{
    return removeKey(root, path, true);
}

RegStatus RegistryHive::removeKey(RegRoot root, std::string_view path, bool withSubkeys)
{
    QUILLEX_HIVE_GUARD
    try {
        return writeUnit([&] {
            const std::int64_t id = m_db->resolve(root, path, std::nullopt).id;
            if (!id)
                return RegStatus::NotFound;
            // A root key is never removed.
            if (id == rootId(root))
                return RegStatus::AccessDenied;
            // Without withSubkeys, a key that still has children is refused.
            if (!withSubkeys && m_db->stmt("SELECT 1 FROM keys WHERE parent = ? LIMIT 1").bind(1, id).step())
                return RegStatus::AccessDenied;
            // Both deletes collect the key and all its descendants with a recursive query; values
            // go first, then keys. Deleting a with child a\b removes the values of both, then both
            // key rows.
            m_db->stmt("WITH RECURSIVE below(id) AS (SELECT ? UNION ALL "
                       "SELECT keys.id FROM keys JOIN below ON keys.parent = below.id) "
                       "DELETE FROM vals WHERE key IN below")
                .bind(1, id)
                .step();
            m_db->stmt("WITH RECURSIVE below(id) AS (SELECT ? UNION ALL "
                       "SELECT keys.id FROM keys JOIN below ON keys.parent = below.id) "
                       "DELETE FROM keys WHERE id IN below")
                .bind(1, id)
                .step();
            return RegStatus::Ok;
        });
    }
    QUILLEX_HIVE_CATCH
}

#undef QUILLEX_HIVE_GUARD
#undef QUILLEX_HIVE_CATCH

// m_lock holds the hive mutex for the Transaction's whole life, so other threads wait until it
// ends.
RegistryHive::Transaction::Transaction(RegistryHive& hive) : m_hive(hive), m_lock(hive.m_mutex)
{
    if (!m_hive.m_ok) {
        m_status = RegStatus::BadHive;
    } else if (m_hive.m_inTransaction) {
        // A second Transaction on the same hive is refused rather than nested.
        m_status = RegStatus::InvalidParameter; // one transaction at a time
    } else {
        try {
            m_hive.m_db->exec("BEGIN IMMEDIATE");
            m_hive.m_inTransaction = true;
            m_open = true;
            m_status = RegStatus::Ok;
        } catch (const SqlError& e) {
            m_status = m_hive.fail(statusOf(e.code), e.message);
        }
    }
}

// Whatever was not committed is rolled back, including after an early return from the caller.
RegistryHive::Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_hive.m_db->exec("ROLLBACK");
        } catch (const SqlError&) {
        }
        m_hive.m_inTransaction = false;
    }
}

RegStatus RegistryHive::Transaction::commit()
{
    // Commit after a failed start returns that start's status; a second commit returns
    // InvalidParameter.
    if (!m_open)
        return m_status == RegStatus::Ok ? RegStatus::InvalidParameter : m_status;
    // The flags are cleared before COMMIT, so the transaction is over even if the commit fails and
    // is rolled back.
    m_open = false;
    m_hive.m_inTransaction = false;
    try {
        m_hive.m_db->exec("COMMIT");
        return RegStatus::Ok;
    } catch (const SqlError& e) {
        try {
            m_hive.m_db->exec("ROLLBACK");
        } catch (const SqlError&) {
        }
        m_status = m_hive.fail(statusOf(e.code), e.message);
        return m_status;
    }
}

} // namespace quillex
