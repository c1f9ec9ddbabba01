/*
 * Answers whether a program of a mail family runs now by handing that family's fixed list of
 * executable names to isProgramRunning, which matches them against the process list.
 */
#include "mailclients/mail_program.h"

#include "platform/process_list.h"

#include <array>
#include <string_view>

namespace quillex {

bool isMailProgramRunning(MailProgramFamily family)
{
    // The Windows programs run here only under Wine, by their executable names.
    static constexpr std::array<std::string_view, 3> kOutlookExpress = {"msimn.exe", "winmail.exe",
                                                                        "wlmail.exe"};
    static constexpr std::array<std::string_view, 1> kOutlook = {"outlook.exe"};
    // Each program appears both by its plain name and by its "-bin" form, so either name in the
    // process list counts as running.
    static constexpr std::array<std::string_view, 9> kMozilla = {
        "thunderbird", "thunderbird-bin", "seamonkey", "seamonkey-bin", "mozilla",
        "mozilla-bin", "netscape",        "icedove",   "icedove-bin"};
    switch (family) {
    case MailProgramFamily::OutlookExpress:
        return isProgramRunning(kOutlookExpress);
    case MailProgramFamily::Outlook:
        return isProgramRunning(kOutlook);
    case MailProgramFamily::Mozilla:
        return isProgramRunning(kMozilla);
    }
    // Reached only for a value outside the three enumerators; such a family counts as not running.
    return false;
}

} // namespace quillex
