/*
 * Runs the reg subcommand: runRegCommand builds a Command for one call, which picks the verb from
 * the first word, splits the remaining words with parseArgs, checks the key name, and opens the
 * hive file only once a verb needs it. Results go to out, errors to err, and yes-or-no answers are
 * read from in; every verb returns 0 on success and 1 on any failure. The free functions map
 * between type names, command-line text and stored value bytes, for add and for printing values.
 */
#include "platform/reg_command.h"

#include "platform/codepage.h"
#include "platform/reg_file.h"
#include "platform/reg_tree_walk.h"
#include "platform/whole_file.h"
#include "util/ascii.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

namespace quillex {
namespace {

constexpr const char* kDone = "Der Vorgang wurde erfolgreich beendet.";
constexpr const char* kNotFound =
    "FEHLER: Der angegebene Registrierungsschlüssel bzw. Wert wurde nicht gefunden.";
constexpr const char* kCancelled = "Der Vorgang wurde abgebrochen.";
constexpr const char* kDefaultName = "(Standard)";

constexpr const char* kUsage =
    "quillexctl reg BEFEHL …  liest und ändert die Registrierung von Quillex.\n"
    "\n"
    "  reg query  SCHLÜSSEL [/v NAME | /ve] [/s]\n"
    "  reg add    SCHLÜSSEL [/v NAME | /ve] [/t TYP] [/d DATEN] [/f]\n"
    "  reg delete SCHLÜSSEL [/v NAME | /ve | /va] [/f]\n"
    "  reg export SCHLÜSSEL DATEI [/y]\n"
    "  reg import DATEI\n"
    "\n"
    "  SCHLÜSSEL  HKCU\\… oder HKEY_CURRENT_USER\\…, HKLM\\… oder HKEY_LOCAL_MACHINE\\…\n"
    "  /v NAME    der Wert NAME        /ve  der Standardwert     /va  alle Werte\n"
    "  /s         mit allen Unterschlüsseln\n"
    "  /t TYP     REG_SZ (Vorgabe), REG_EXPAND_SZ, REG_MULTI_SZ (Teile durch \\0 getrennt),\n"
    "             REG_DWORD, REG_QWORD (dezimal oder 0x-hexadezimal), REG_BINARY, REG_NONE\n"
    "             (Hexadezimalziffern wie 0A1BFF)\n"
    "  /d DATEN   die Daten des Werts  /f   ohne Rückfrage      /y   Datei ohne Rückfrage überschreiben\n"
    "\n"
    "  Exportierte Dateien haben das Format \"Windows Registry Editor Version 5.00\" (UTF-16LE);\n"
    "  importiert werden UTF-16LE und UTF-8. Eine fehlerhafte Datei wird gar nicht importiert.\n";

// Type naming in both directions goes through this table; a type not listed prints as its number
// in hex, and a name not listed is rejected.
const std::pair<RegType, const char*> kTypeNames[] = {
    {RegType::None, "REG_NONE"},
    {RegType::Sz, "REG_SZ"},
    {RegType::ExpandSz, "REG_EXPAND_SZ"},
    {RegType::Binary, "REG_BINARY"},
    {RegType::Dword, "REG_DWORD"},
    {RegType::DwordBigEndian, "REG_DWORD_BIG_ENDIAN"},
    {RegType::Link, "REG_LINK"},
    {RegType::MultiSz, "REG_MULTI_SZ"},
    {RegType::ResourceList, "REG_RESOURCE_LIST"},
    {RegType::FullResourceDescriptor, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {RegType::ResourceRequirementsList, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {RegType::Qword, "REG_QWORD"},
};

// Command-line words after the subcommand: switches known to the command
// (with "/" or "-", any case) and the rest as positional words, so that a file
// such as /tmp/x.reg stays a file.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> switches; // name without "/" in lower case → value
    bool has(const std::string& s) const { return switches.count(s) > 0; }
};

// Starts at index 1 because words[0] is the verb. A word is a switch only if its lowercased name
// after the leading "/" or "-" is in flags or withValue; anything else, including an unknown
// switch such as /x, becomes positional, where the callers' count check rejects it. A repeated
// switch, or a value switch as the last word, fails the whole parse. Example: {"query", "HKCU\\A",
// "/V", "Name"} gives positional {"HKCU\\A"} and switches {v: "Name"}.
std::optional<Args> parseArgs(const std::vector<std::string>& words, const std::set<std::string>& flags,
                              const std::set<std::string>& withValue)
{
    Args a;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "/" or "-" gives an empty name, which no set contains, so that word stays
        // positional.
        const std::string name =
            w.size() > 1 && (w[0] == '/' || w[0] == '-') ? toLowerAscii(w.substr(1)) : "";
        if (flags.count(name)) {
            if (!a.switches.emplace(name, "").second)
                return std::nullopt;
        } else if (withValue.count(name)) {
            // ++i takes the next word as the value whatever it looks like, so "/v /s" names a
            // value "/s" rather than setting /s.
            if (i + 1 == words.size() || !a.switches.emplace(name, words[++i]).second)
                return std::nullopt;
        } else {
            a.positional.push_back(w);
        }
    }
    return a;
}

class Command {
public:
    Command(const std::filesystem::path& hiveFile, std::ostream& out, std::ostream& err, std::istream& in)
        : m_hiveFile(hiveFile), m_out(out), m_err(err), m_in(in)
    {}

    // Only the verb is compared without case; args keeps it at index 0 so that parseArgs can skip
    // it.
    int run(const std::vector<std::string>& args)
    {
        if (args.empty())
            return syntaxError();
        const std::string verb = toLowerAscii(args[0]);
        if (verb == "/?" || verb == "-?" || verb == "-h" || verb == "--help") {
            m_out << kUsage;
            return 0;
        }
        if (verb == "query")
            return query(args);
        if (verb == "add")
            return add(args);
        if (verb == "delete")
            return remove(args);
        if (verb == "export")
            return exportKey(args);
        if (verb == "import")
            return importFile(args);
        return syntaxError();
    }

private:
    int syntaxError()
    {
        m_err
            << "FEHLER: Ungültige Syntax.\nGeben Sie \"quillexctl reg /?\" ein, um die Syntax anzuzeigen.\n";
        return 1;
    }

    int failure(const std::string& message)
    {
        m_err << message << "\n";
        return 1;
    }

    int done()
    {
        m_out << kDone << "\n";
        return 0;
    }

    // Creates the hive on the first call and keeps it for later calls. When the open fails it
    // prints the error and returns nullptr, and every verb then returns 1.
    RegistryHive* hive()
    {
        if (!m_hive) {
            m_hive = std::make_unique<RegistryHive>(m_hiveFile);
            if (!m_hive->ok()) {
                m_err << "FEHLER: " << m_hive->error() << "\n";
                return nullptr;
            }
        }
        return m_hive.get();
    }

    // Prompts on out and reads one line; end of input counts as no. Case and trailing spaces or
    // carriage returns are ignored, and only j, ja, y or yes accept, so "Ja \r" accepts while "
    // ja" does not.
    bool confirm(const std::string& question)
    {
        m_out << question << " (Ja/Nein)? " << std::flush;
        std::string answer;
        if (!std::getline(m_in, answer))
            answer.clear();
        m_out << "\n";
        answer = toLowerAscii(answer);
        while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
            answer.pop_back();
        return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
    }

    // NotFound and KeyDeleted both give the fixed not-found message; any other status prints its
    // text followed by the hive's last error, so m_hive must exist when this is called.
    int hiveFailure(RegStatus s)
    {
        if (s == RegStatus::NotFound || s == RegStatus::KeyDeleted)
            return failure(kNotFound);
        return failure("FEHLER: " + regStatusText(s) + " " + m_hive->error());
    }

    bool parseKey(const std::string& text, RegRoot& root, std::string& path)
    {
        if (parseRootedKey(text, root, path))
            return true;
        m_err << "FEHLER: Ungültiger Schlüsselname \"" << text
              << "\". Erlaubt sind HKCU\\…, HKEY_CURRENT_USER\\…, HKLM\\… und HKEY_LOCAL_MACHINE\\….\n";
        return false;
    }

    // The default value has an empty name and is shown as (Standard); the four-space separators
    // line up the name, type and data columns.
    static void printValue(std::ostream& o, const RegValue& v)
    {
        o << "    " << (v.name.empty() ? kDefaultName : v.name) << "    " << regTypeName(v.type) << "    "
          << regDataToText(v) << "\n";
    }

    int query(const std::vector<std::string>& words)
    {
        // /v and /ve each select one value and cannot be combined; /ve looks up the empty name.
        const auto a = parseArgs(words, {"ve", "s"}, {"v"});
        if (!a || a->positional.size() != 1 || (a->has("v") && a->has("ve")))
            return syntaxError();
        RegRoot root;
        std::string path;
        if (!parseKey(a->positional[0], root, path))
            return 1;
        RegistryHive* h = hive();
        if (!h)
            return 1;
        RegKey top;
        if (const RegStatus s = h->openKey(root, path, top); s != RegStatus::Ok)
            return hiveFailure(s);

        // Nothing goes out before the query has succeeded.
        std::ostringstream o;
        const bool oneValue = a->has("v") || a->has("ve");
        const std::string wanted = a->has("v") ? a->switches.at("v") : "";
        o << "\n";
        if (!a->has("s")) {
            std::vector<RegValue> values;
            std::vector<std::string> subkeys;
            // Values and subkeys are listed before the single-value branch too, so a failing
            // listing fails the query even when only one value is wanted.
            RegStatus s = h->values(top, values);
            if (s == RegStatus::Ok)
                s = h->subKeys(top, subkeys);
            if (s != RegStatus::Ok)
                return hiveFailure(s);
            if (oneValue) {
                RegValue v;
                s = h->queryValue(top, wanted, v);
                // A key without a default value still answers /ve with success, showing it as not
                // set; a missing value named by /v is an error.
                if (s == RegStatus::NotFound && a->has("ve")) {
                    o << rootedKeyName(root, top.path()) << "\n";
                    o << "    " << kDefaultName << "    REG_SZ    (Wert nicht festgelegt)\n\n";
                    m_out << o.str();
                    return 0;
                }
                if (s != RegStatus::Ok)
                    return hiveFailure(s);
                o << rootedKeyName(root, top.path()) << "\n";
                printValue(o, v);
                o << "\n";
                m_out << o.str();
                return 0;
            }
            o << rootedKeyName(root, top.path()) << "\n";
            for (const auto& v : values)
                printValue(o, v);
            o << "\n";
            for (const auto& sub : subkeys)
                o << rootedKeyName(root, top.path().empty() ? sub : top.path() + "\\" + sub) << "\n";
            m_out << o.str();
            return 0;
        }

        // /s: every key below, each with its values (or the one wanted).
        std::size_t matches = 0;
        // Value names are compared after regFoldName on both sides; with /ve, wanted is empty and
        // so matches only the default value.
        const std::string fold = regFoldName(wanted);
        const RegStatus s = walkRegTree(*h, root, top.path(),
                                        [&](const std::string& current, const std::vector<RegValue>& values) {
                                            std::vector<const RegValue*> shown;
                                            for (const auto& v : values)
                                                if (!oneValue || regFoldName(v.name) == fold)
                                                    shown.push_back(&v);
                                            // With /v or /ve, keys without the value are left out
                                            // entirely; without them every key is printed, even
                                            // one with no values.
                                            if (oneValue && shown.empty())
                                                return RegStatus::Ok;
                                            o << rootedKeyName(root, current) << "\n";
                                            for (const RegValue* v : shown)
                                                printValue(o, *v);
                                            o << "\n";
                                            // matches counts shown values for /v or /ve and keys
                                            // otherwise; only the single-value count is checked
                                            // below, where zero turns the query into the not-found
                                            // failure.
                                            matches += oneValue ? shown.size() : 1;
                                            return RegStatus::Ok;
                                        });
        if (s != RegStatus::Ok)
            return hiveFailure(s);
        if (oneValue && matches == 0)
            return failure(kNotFound);
        m_out << o.str();
        return 0;
    }

    int add(const std::vector<std::string>& words)
    {
        // Type and data are checked before the hive is opened, so bad input fails without touching
        // the file.
        const auto a = parseArgs(words, {"ve", "f"}, {"v", "t", "d"});
        if (!a || a->positional.size() != 1 || (a->has("v") && a->has("ve")))
            return syntaxError();
        RegRoot root;
        std::string path;
        if (!parseKey(a->positional[0], root, path))
            return 1;
        const std::string typeName = a->has("t") ? a->switches.at("t") : "REG_SZ";
        const auto type = regTypeFromName(typeName);
        if (!type)
            return failure("FEHLER: Ungültiger Typ \"" + typeName +
                           "\". Geben Sie \"quillexctl reg /?\" ein.");
        std::string error;
        // A missing /d is parsed as empty text for whatever type was chosen.
        const auto data = regDataFromText(*type, a->has("d") ? a->switches.at("d") : "", error);
        if (!data)
            return failure("FEHLER: " + error);
        RegistryHive* h = hive();
        if (!h)
            return 1;

        // Without /v, /ve, /t or /d only the key is created; any one of them sets a value, the
        // default one unless /v names another, e.g. "add HKCU\\A /d x" sets (Standard) to x.
        const bool setsValue = a->has("v") || a->has("ve") || a->has("t") || a->has("d");
        const std::string name = a->has("v") ? a->switches.at("v") : "";
        // The overwrite prompt appears only when both the key and the value already exist; a
        // failed lookup counts as nothing to overwrite.
        if (setsValue && !a->has("f")) {
            RegKey key;
            RegValue existing;
            if (h->openKey(root, path, key) == RegStatus::Ok &&
                h->queryValue(key, name, existing) == RegStatus::Ok &&
                !confirm("Der Wert " + (name.empty() ? std::string(kDefaultName) : name) +
                         " existiert bereits. Überschreiben"))
                return failure(kCancelled);
        }
        // Key and value together or not at all.
        RegistryHive::Transaction t(*h);
        RegKey key;
        // The transaction's own status is checked first, and each step runs only if the one before
        // succeeded, so commit is reached only when all did.
        RegStatus s = t.status();
        if (s == RegStatus::Ok)
            s = h->createKey(root, path, "", key);
        if (s == RegStatus::Ok && setsValue)
            s = h->setValue(key, name, *type, *data);
        if (s == RegStatus::Ok)
            s = t.commit();
        if (s != RegStatus::Ok)
            return hiveFailure(s);
        return done();
    }

    int remove(const std::vector<std::string>& words)
    {
        const auto a = parseArgs(words, {"ve", "va", "f"}, {"v"});
        // Adding the bools counts how many of /v, /ve and /va were given; more than one is a
        // syntax error.
        if (!a || a->positional.size() != 1 || a->has("v") + a->has("ve") + a->has("va") > 1)
            return syntaxError();
        RegRoot root;
        std::string path;
        if (!parseKey(a->positional[0], root, path))
            return 1;
        const bool wholeKey = !a->has("v") && !a->has("ve") && !a->has("va");
        // A whole-key delete needs a path below the root: plain HKCU or HKLM is refused before the
        // hive is opened.
        if (wholeKey && path.empty())
            return failure("FEHLER: Ein Stammschlüssel kann nicht gelöscht werden.");
        RegistryHive* h = hive();
        if (!h)
            return 1;
        RegKey key;
        if (const RegStatus s = h->openKey(root, path, key); s != RegStatus::Ok)
            return hiveFailure(s);
        const std::string keyName = rootedKeyName(root, key.path());
        const std::string name = a->has("v") ? a->switches.at("v") : "";

        // A single named value must exist before the prompt, so a missing value fails without
        // asking; for /va or a whole key the opened key is enough.
        if (!wholeKey && !a->has("va")) {
            RegValue v;
            if (const RegStatus s = h->queryValue(key, name, v); s != RegStatus::Ok)
                return hiveFailure(s);
        }
        if (!a->has("f")) {
            const std::string question =
                wholeKey ? "Den Registrierungsschlüssel " + keyName + " endgültig löschen"
                : a->has("va")
                    ? "Alle Werte unter dem Registrierungsschlüssel " + keyName + " endgültig löschen"
                    : "Den Registrierungswert " + (name.empty() ? std::string(kDefaultName) : name) +
                          " endgültig löschen";
            if (!confirm(question))
                return failure(kCancelled);
        }

        RegStatus s = RegStatus::Ok;
        if (wholeKey) {
            s = h->deleteTree(root, path);
        } else if (a->has("va")) {
            // All values are deleted inside one transaction; the loop stops at the first failing
            // delete, and commit is then skipped.
            RegistryHive::Transaction t(*h);
            std::vector<RegValue> values;
            s = t.status();
            if (s == RegStatus::Ok)
                s = h->values(key, values);
            for (std::size_t i = 0; s == RegStatus::Ok && i < values.size(); ++i)
                s = h->deleteValue(key, values[i].name);
            if (s == RegStatus::Ok)
                s = t.commit();
        } else {
            s = h->deleteValue(key, name);
        }
        if (s != RegStatus::Ok)
            return hiveFailure(s);
        return done();
    }

    int exportKey(const std::vector<std::string>& words)
    {
        // /y is the only switch; exactly two positional words, the key and the file, are required.
        const auto a = parseArgs(words, {"y"}, {});
        if (!a || a->positional.size() != 2)
            return syntaxError();
        RegRoot root;
        std::string path;
        if (!parseKey(a->positional[0], root, path))
            return 1;
        const std::filesystem::path file = a->positional[1];
        RegistryHive* h = hive();
        if (!h)
            return 1;
        std::string text, error;
        // When exportRegText fills error, that text is reported; otherwise the status is mapped as
        // in the other verbs.
        if (const RegStatus s = exportRegText(*h, root, path, text, error); s != RegStatus::Ok)
            return error.empty() ? hiveFailure(s) : failure("FEHLER: " + error);

        std::error_code ec;
        // The export text is built before the overwrite prompt, so a failing export never asks. A
        // failed existence check sets ec and counts as no file.
        if (std::filesystem::exists(file, ec) && !a->has("y") &&
            !confirm("Die Datei " + file.string() + " existiert bereits. Überschreiben"))
            return failure(kCancelled);
        // The file is written as UTF-16LE, the format the usage text promises for exports.
        const std::string bytes = encodeUtf16Le(text);
        // An export may hold enciphered passwords: only the user may read it.
        if (const std::string why = writeFileAtomically(file, bytes, 0600); !why.empty())
            return failure("FEHLER: Die Datei \"" + file.string() +
                           "\" kann nicht geschrieben werden: " + why);
        return done();
    }

    int importFile(const std::vector<std::string>& words)
    {
        const auto a = parseArgs(words, {}, {});
        if (!a || a->positional.size() != 1)
            return syntaxError();
        const std::string file = a->positional[0];
        std::string content;
        // readWholeFile returns nonzero on any read failure.
        if (readWholeFile(file, content) != 0)
            return failure("FEHLER: Die Datei \"" + file + "\" kann nicht gelesen werden.");
        std::vector<RegFileEntry> entries;
        std::string error;
        // The whole file is parsed before the hive is opened, so a file that fails to parse
        // changes nothing.
        if (!parseRegFile(content, entries, error))
            return failure("FEHLER: \"" + file + "\" wurde nicht importiert. " + error);
        RegistryHive* h = hive();
        if (!h)
            return 1;
        if (importRegEntries(*h, entries, error) != RegStatus::Ok)
            return failure("FEHLER: \"" + file + "\" wurde nicht importiert. " + error);
        return done();
    }

    // A reference: the Command must not outlive the path it was given, which runRegCommand keeps
    // by using a temporary for one call.
    const std::filesystem::path& m_hiveFile;
    std::ostream& m_out;
    std::ostream& m_err;
    std::istream& m_in;
    // Empty until hive() first succeeds or fails; it then holds that hive for the rest of the
    // call.
    std::unique_ptr<RegistryHive> m_hive;
};

} // namespace

// A type not in the table prints as its number in uppercase hex, e.g. a value of 20 prints "0x14".
std::string regTypeName(RegType type)
{
    for (const auto& [t, name] : kTypeNames)
        if (t == type)
            return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(type));
    return buf;
}

// Uppercases the input first, so "reg_dword" is accepted; the whole name must match an entry.
std::optional<RegType> regTypeFromName(const std::string& name)
{
    const std::string upper = toUpperAscii(name);
    for (const auto& [t, n] : kTypeNames)
        if (upper == n)
            return t;
    return std::nullopt;
}

std::optional<Bytes> regDataFromText(RegType type, const std::string& text, std::string& error)
{
    switch (type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        return utf16leBytes(text, true);
    // Parts are split at the two characters backslash and zero typed on the command line, each
    // converted by utf16leBytes, and two zero bytes then end the list. Empty text gives just those
    // two bytes; a leading, trailing or doubled separator yields an empty part and is rejected,
    // e.g. "a\0\0b".
    case RegType::MultiSz: {
        Bytes b;
        if (!text.empty()) {
            std::size_t start = 0;
            while (true) {
                const std::size_t sep = text.find("\\0", start);
                // When no separator remains, npos as the length takes the rest of the text.
                const std::string part = text.substr(start, sep == std::string::npos ? sep : sep - start);
                if (part.empty()) {
                    error =
                        "Eine REG_MULTI_SZ-Zeichenfolge darf keine leeren Teile enthalten: \"" + text + "\".";
                    return std::nullopt;
                }
                const Bytes p = utf16leBytes(part, true);
                b.insert(b.end(), p.begin(), p.end());
                if (sep == std::string::npos)
                    break;
                // Skips the two separator characters.
                start = sep + 2;
            }
        }
        b.insert(b.end(), {0, 0});
        return b;
    }
    case RegType::Dword:
    case RegType::DwordBigEndian: {
        const auto v = parseUnsigned(text, 0xFFFFFFFFull);
        if (!v) {
            error = "Ungültige Daten für " + regTypeName(type) + ": \"" + text +
                    "\" (erwartet: 0 bis 4294967295, dezimal oder mit 0x hexadezimal).";
            return std::nullopt;
        }
        Bytes b(4);
        // Dword stores the least significant byte first, DwordBigEndian the most significant
        // first: 0x12345678 gives 78 56 34 12 or 12 34 56 78.
        for (int i = 0; i < 4; ++i)
            b[type == RegType::Dword ? i : 3 - i] = static_cast<std::uint8_t>(*v >> (8 * i));
        return b;
    }
    case RegType::Qword: {
        const auto v = parseUnsigned(text, ~0ull);
        if (!v) {
            error = "Ungültige Daten für REG_QWORD: \"" + text +
                    "\" (erwartet: 0 bis 18446744073709551615, dezimal oder mit 0x hexadezimal).";
            return std::nullopt;
        }
        Bytes b(8);
        // Least significant byte first: 1 gives 01 00 00 00 00 00 00 00.
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<std::uint8_t>(*v >> (8 * i));
        return b;
    }
    case RegType::Binary:
    case RegType::None: {
        // The optional is returned as it is; error is filled only when parsing failed.
        auto b = parseHexBytes(text);
        if (!b)
            error = "Ungültige Daten für " + regTypeName(type) + ": \"" + text +
                    "\" (erwartet: eine gerade Zahl von Hexadezimalziffern wie 0A1BFF).";
        return b;
    }
    // Other types, such as links and resource lists, cannot be entered as text.
    default:
        error = "Der Typ " + regTypeName(type) + " kann hier nicht angegeben werden.";
        return std::nullopt;
    }
}

// Strings are decoded from UTF-16LE, integers of exactly the right size print as lowercase hex
// with 0x, and everything else, including an integer of the wrong size, falls through to the raw
// bytes as uppercase hex digits.
std::string regDataToText(const RegValue& v)
{
    const auto& d = v.data;
    char buf[32];
    switch (v.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        return fromUtf16leBytes(d, true);
    case RegType::MultiSz: {
        // Parts up to the empty one that ends the list, shown joined by \0.
        const std::u16string units = utf16leUnits(d);
        std::string out;
        std::size_t start = 0;
        // Stops at the first empty part, which ends the list, or at the end of the data: units a,
        // NUL, b, NUL, NUL give "a\0b".
        while (start < units.size()) {
            std::size_t nul = units.find(u'\0', start);
            if (nul == std::u16string::npos)
                nul = units.size();
            if (nul == start)
                break;
            if (!out.empty())
                out += "\\0";
            out += utf16ToUtf8(std::u16string_view(units).substr(start, nul - start));
            start = nul + 1;
        }
        return out;
    }
    case RegType::Dword:
    case RegType::DwordBigEndian:
        if (d.size() == 4) {
            // The top byte is widened to uint32_t before the 24-bit shift so the shift stays
            // unsigned; bytes 78 56 34 12 as Dword give 0x12345678.
            const std::uint32_t x = v.type == RegType::Dword
                                        ? d[0] | (d[1] << 8) | (d[2] << 16) | (std::uint32_t{d[3]} << 24)
                                        : d[3] | (d[2] << 8) | (d[1] << 16) | (std::uint32_t{d[0]} << 24);
            std::snprintf(buf, sizeof buf, "0x%x", x);
            return buf;
        }
        break;
    case RegType::Qword:
        if (d.size() == 8) {
            std::uint64_t x = 0;
            // Builds from the last byte down, reading the data least significant byte first.
            for (int i = 7; i >= 0; --i)
                x = (x << 8) | d[static_cast<std::size_t>(i)];
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(x));
            return buf;
        }
        break;
    default:
        break;
    }
    // Fallback for other types and wrong-sized integers: bytes 0A FF print "0AFF", and no data
    // prints an empty string.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(d.size() * 2);
    for (std::uint8_t b : d) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

int runRegCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                  std::ostream& out, std::ostream& err, std::istream& in)
{
    // A fresh Command per call, so the hive opened during the call is released when it returns.
    return Command(hiveFile, out, err, in).run(args);
}

} // namespace quillex
