/*
 * Converts the script set-up between the settings record and the upload wizard's result, and
 * normalises the proxy record. scriptSetupOf and putScriptSetup copy the same four fields in
 * opposite directions.
 */
#include "settings/script_setup.h"

namespace quillex {

ScriptSetup scriptSetupOf(const ProgramSettings& settings)
{
    return {settings.fileUploadSettings, settings.scriptURL, settings.scriptPassword,
            settings.smtpServerUseSMTP};
}

void putScriptSetup(ProgramSettings& settings, const ScriptSetup& setup)
{
    settings.fileUploadSettings = setup.fileUploadSettings;
    settings.scriptURL = setup.scriptURL;
    settings.scriptPassword = setup.scriptPassword;
    settings.smtpServerUseSMTP = setup.smtpServerUseSMTP;
}

FileUploadSettings emptyFileUploadSettings()
{
    FileUploadSettings empty;
    empty.useFileUpload = false;
    empty.ftpUpload = false;
    empty.ftpPort = 0;
    empty.ftpPassive = false;
    return empty;
}

ScriptSetup scriptSetupFrom(const UploadWizardResult& result)
{
    ScriptSetup setup;
    // Unless the user asked to keep this run's FTP data, the record is cleared rather than left at
    // registry defaults.
    setup.fileUploadSettings =
        result.saveFileUploadSettings ? result.savedFileUploadSettings : emptyFileUploadSettings();
    // A manual upload takes manualDomain; the FTP path takes domain.
    setup.scriptURL = result.manualUpload ? result.manualDomain : result.domain;
    setup.scriptPassword = result.scriptPassword;
    setup.smtpServerUseSMTP = result.smtpServerUseSMTP;
    return setup;
}

ProxySettings proxyAsChosen(ProxySettings proxy)
{
    // Manual without a server name becomes NoProxy; every other field is kept as passed in.
    if (proxy.proxySetting == ProxySetting::Manual && proxy.proxyServer.empty())
        proxy.proxySetting = ProxySetting::NoProxy;
    return proxy;
}

} // namespace quillex
