/*
 * Turns the words after "clients" into per-program choices or the deinstall-all case, opens the
 * hive file and hands both to the mail program operations. It maps the outcome onto an exit code.
 * Help words print the usage to out, and a call it does not understand prints it to err. The hive
 * is checked before any store is touched, and exceptions from the operations become code 1 with
 * their message.
 */
#include "mailclients/clients_command.h"

#include "mailclients/mail_program_choices.h"
#include "platform/registry_hive.h"

#include <chrono>
#include <exception>
#include <optional>
#include <ostream>

namespace quillex {
namespace {

const char* const kUsage = "Aufruf: quillexctl clients install PROGRAMM …\n"
                           "       quillexctl clients deinstall PROGRAMM …\n"
                           "       quillexctl clients deinstall-all\n"
                           "PROGRAMM: outlook-express, outlook (mit Windows Messaging), mozilla,\n"
                           "          windows-mail, windows-live-mail\n";

// Maps a program word onto its row in choices; nullptr for an unknown word, which makes the whole
// call a usage error.
MailProgramChoice* rowOf(MailProgramChoices& choices, const std::string& program)
{
    if (program == "outlook-express")
        return &choices.outlookExpress;
    if (program == "outlook")
        return &choices.outlook;
    if (program == "mozilla")
        return &choices.mozilla;
    if (program == "windows-mail")
        return &choices.windowsMail;
    if (program == "windows-live-mail")
        return &choices.windowsLiveMail;
    return nullptr;
}

// The choices the words name, or nothing for a call that is not understood.
std::optional<MailProgramChoices> choicesFrom(const std::vector<std::string>& args)
{
    // The verb needs at least one program after it, so "install" alone is a usage error.
    if (args.size() < 2 || (args[0] != "install" && args[0] != "deinstall"))
        return std::nullopt;
    const MailProgramChoice choice =
        args[0] == "install" ? MailProgramChoice::Install : MailProgramChoice::Deinstall;
    MailProgramChoices choices;
    // Every named program gets the same choice, and a word named twice only sets its row again.
    // Rows not named keep the value MailProgramChoices gives them.
    for (std::size_t i = 1; i < args.size(); ++i) {
        MailProgramChoice* row = rowOf(choices, args[i]);
        if (!row)
            return std::nullopt;
        *row = choice;
    }
    return choices;
}

} // namespace

int runClientsCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                      MessagePresenter& presenter, std::ostream& out, std::ostream& err,
                      RunningCheck isRunning)
{
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "--help")) {
        out << kUsage;
        return 0;
    }
    // deinstall-all counts only as the sole word; with more words it reaches choicesFrom, which
    // rejects it as a verb.
    const bool all = args.size() == 1 && args[0] == "deinstall-all";
    const std::optional<MailProgramChoices> choices = all ? std::nullopt : choicesFrom(args);
    if (!all && !choices) {
        err << kUsage;
        return 2;
    }
    // On a hive that cannot be read every store would find no accounts and the
    // closing notice would claim a change that never happened.
    RegistryHive hive(hiveFile);
    if (!hive.ok()) {
        err << "FEHLER: " << hive.error() << "\n";
        return 1;
    }
    // Nobody answers the request to end a mail program here: look again at once.
    MailClientContext ctx{hive, presenter, std::move(isRunning), std::chrono::milliseconds(0)};
    try {
        const ProgramsStillRunning left =
            all ? deinstallAllFilters(ctx) : applyMailProgramChoices(ctx, *choices);
        // Only the exit code reports a program that was left running; nothing is written to err.
        if (!left.empty())
            return 3;
    } catch (const std::exception& e) {
        err << "FEHLER: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillex
