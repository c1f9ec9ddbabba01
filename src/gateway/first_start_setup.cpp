/*
 * Carries out the welcome wizard's settings changes. The upload wizard's script set-up goes into
 * the in-memory program settings at once, mail-program choices are applied only when asked, and
 * completeFirstStart clears the first-start flag and writes everything. Each change reads the
 * whole ProgramSettings, edits one part and stores it back.
 */
#include "gateway/first_start_setup.h"

#include "platform/message_box.h"
#include "settings/registry_settings.h"

#include <exception>

namespace quillex {

FirstStartSetup::FirstStartSetup(RegistrySettings& settings, MailClientContext& mailClients,
                                 HelpRequest openHelp)
    : m_settings(settings), m_mailClients(mailClients), m_openHelp(std::move(openHelp))
{}

UploadWizardInput FirstStartSetup::uploadWizardInput() const
{
    const ProgramSettings settings = m_settings.programSettings();
    UploadWizardInput input;
    input.script = scriptSetupOf(settings);
    // An empty ProxySettings is given whatever proxy is stored.
    input.proxySettings = ProxySettings{};
    input.socksSettings = settings.socksSettings;
    return input;
}

void FirstStartSetup::takeUploadWizardResult(const UploadWizardResult& result)
{
    ProgramSettings settings = m_settings.programSettings();
    putScriptSetup(settings, scriptSetupFrom(result));
    m_settings.setProgramSettings(settings);
}

void FirstStartSetup::finish(bool apply, const MailProgramChoices& choices)
{
    if (apply) {
        try {
            applyMailProgramChoices(m_mailClients, choices);
        } catch (const std::exception& e) {
            // The error is shown and not rethrown, so the help below still opens.
            messageBox(m_mailClients.presenter, e.what(), {}, MsgKind::Error, MsgButtons::Ok);
        }
    }
    // The help opens whether or not apply was set.
    openHelp(kHelpAfterWelcome);
}

void completeFirstStart(RegistrySettings& settings)
{
    ProgramSettings program = settings.programSettings();
    program.firstStart = false;
    settings.setProgramSettings(program);
    settings.writeProgramSettings();
}

} // namespace quillex
