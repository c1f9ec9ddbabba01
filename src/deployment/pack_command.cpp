/*
 * Builds, lists and extracts the script package from the command line and turns each outcome into
 * an exit code. runPackCommand splits the words after "pack" into a command, positional arguments
 * and an optional extract password, then calls one of three helpers. build reads every script
 * named in kScriptFiles before writing. list prints the stored names. extract prints one entry's
 * bytes unchanged, optionally with the password written in. A ScriptPackageError from the package
 * code becomes exit code 1 with its message; wrong arguments give 2 with the usage text.
 */
#include "deployment/pack_command.h"

#include "deployment/script_package.h"
#include "platform/codepage.h"
#include "platform/console_presenter.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

namespace quillex {
namespace {

// Shown on out when help is asked for, and on err after a syntax error.
constexpr const char* kUsage =
    "quillexctl pack BEFEHL …  baut und liest das Script-Paket von Quillex.\n"
    "\n"
    "  pack build   ORDNER DATEI       packt die Scripts aus ORDNER in die Paketdatei DATEI\n"
    "  pack list    DATEI              zeigt die Namen der Einträge, einen je Zeile\n"
    "  pack extract DATEI NAME [--password KENNWORT]\n"
    "                                  gibt den Eintrag NAME auf der Standardausgabe aus, mit\n"
    "                                  --password so vorbereitet wie beim Hochladen\n"
    "\n"
    "  Gepackt werden class.mailer.inc.php, class.smtp.php, quillex.php, LICENSE und\n"
    "  pop3.class.inc.php, in dieser Reihenfolge. Fehlt eine davon, wird nichts geschrieben.\n";

int usageError(std::ostream& err)
{
    err << "FEHLER: Ungültige Syntax.\n\n" << kUsage;
    return 2;
}

int failure(std::ostream& err, const std::string& message)
{
    err << "FEHLER: " << message << "\n";
    return 1;
}

// The whole file, or an error message naming it.
bool readWholeFile(const std::filesystem::path& file, Bytes& content, std::string& error)
{
    std::error_code ec;
    // Passing an error_code means a missing path, a directory or a failed status query all give
    // the "missing" message instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "Die Datei \"" + file.string() + "\" fehlt.";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    if (in)
        buffer << in.rdbuf();
    // A file that could not be opened leaves in false, so it is reported as unreadable rather than
    // stored empty.
    if (!in || in.bad()) {
        error = "Die Datei \"" + file.string() + "\" kann nicht gelesen werden.";
        return false;
    }
    const std::string bytes = buffer.str();
    content.assign(bytes.begin(), bytes.end());
    return true;
}

int build(const std::string& folder, const std::string& packageFile, std::ostream& out, std::ostream& err)
{
    // Every file is read before anything is written: a missing one leaves no package.
    std::vector<ScriptPackageEntry> entries;
    // The package keeps the order of kScriptFiles, and the first unreadable file stops the build
    // before anything is written.
    for (const auto name : kScriptFiles) {
        ScriptPackageEntry entry{std::string(name), {}};
        std::string error;
        if (!readWholeFile(std::filesystem::path(folder) / name, entry.content, error))
            return failure(err, error + " Das Script-Paket wurde nicht geschrieben.");
        entries.push_back(std::move(entry));
    }
    // Throws ScriptPackageError for a bad name or a failed write, which runPackCommand turns into
    // exit code 1.
    writeScriptPackage(entries, packageFile);
    out << "Das Script-Paket " << packageFile << " enthält " << entries.size() << " Scripts.\n";
    return 0;
}

int list(const std::string& packageFile, std::ostream& out)
{
    for (const auto& entry : readScriptPackageDirectory(packageFile))
        out << cp1252ToUtf8(entry.name) << "\n";
    return 0;
}

int extract(const std::string& packageFile, const std::string& name, const std::string* password,
            std::ostream& out, std::ostream& err)
{
    ConsolePresenter presenter(err);
    MemoryStream stream;
    // A name that is not found is reported on err through the presenter and gives exit code 1.
    // Text mode strips blanks exactly as an upload does.
    if (!loadScriptFromPackage(name, stream, true, presenter, packageFile))
        return 1;
    // prepareScript only changes the main script, so a password given with any other entry has no
    // effect.
    if (password)
        prepareScript(name, stream, *password);
    out.write(reinterpret_cast<const char*>(stream.data.data()), static_cast<std::streamsize>(stream.size()));
    out.flush();
    return out ? 0 : failure(err, "Die Ausgabe kann nicht geschrieben werden.");
}

} // namespace

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Help is accepted only as the single argument, so "pack --help build" is a syntax error.
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "-h" || args[0] == "--help")) {
        out << kUsage;
        return 0;
    }
    if (args.empty())
        return usageError(err);

    const std::string& command = args[0];
    std::vector<std::string> positional;
    std::optional<std::string> password;
    // For example, "extract P quillex.php --password pw" gives positional {P, quillex.php} and
    // password "pw". For build or list, "--password" counts as a positional argument, so the count
    // check fails.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (command == "extract" && args[i] == "--password") {
            // A second --password, or one with no value after it, is a syntax error.
            if (password || i + 1 >= args.size())
                return usageError(err);
            password = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }

    try {
        if (command == "build" && positional.size() == 2)
            return build(positional[0], positional[1], out, err);
        if (command == "list" && positional.size() == 1)
            return list(positional[0], out);
        if (command == "extract" && positional.size() == 2)
            return extract(positional[0], positional[1], password ? &*password : nullptr, out, err);
    } catch (const ScriptPackageError& e) {
        return failure(err, e.what());
    }
    return usageError(err);
}

} // namespace quillex
