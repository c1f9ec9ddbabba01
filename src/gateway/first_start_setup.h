#pragma once

#include "gateway/help_context.h"
#include "mailclients/mail_client_context.h"
#include "mailclients/mail_program_choices.h"
#include "settings/script_setup.h"

#include <functional>

namespace quillex {

class RegistrySettings;

// Opens the help at a topic, by its context number.
using HelpRequest = std::function<void(int contextId)>;

// What the welcome wizard of the first start changes, without the wizard.
// Unlike the settings dialog it writes the upload wizard's results into the
// settings in memory at once; the mail programs change only when the user
// finished the wizard; the caller saves at the end in any case.
class FirstStartSetup {
public:
    FirstStartSetup(RegistrySettings& settings, MailClientContext& mailClients, HelpRequest openHelp);

    // The upload wizard started from here gets the stored script set-up and
    // SOCKS server but no proxy: its requests go out directly.
    UploadWizardInput uploadWizardInput() const;
    void takeUploadWizardResult(const UploadWizardResult& result);

    // After the wizard closed: the mail-program choices when it was finished
    // ("apply"), then the help in every case. A failing mail-program store
    // ends the changes and is shown as an error before the help opens.
    void finish(bool apply, const MailProgramChoices& choices);

    // A help request of the wizard (its link).
    void openHelp(int contextId) const
    {
        if (m_openHelp)
            m_openHelp(contextId);
    }

private:
    RegistrySettings& m_settings;
    MailClientContext& m_mailClients;
    HelpRequest m_openHelp;
};

// The first start is over: FirstStart cleared and everything saved. The
// program's start does this once the welcome wizard has closed.
void completeFirstStart(RegistrySettings& settings);

} // namespace quillex
