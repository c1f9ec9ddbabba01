#pragma once

#include "settings/program_settings.h"
#include "settings/proxy_settings.h"

#include <string>

// The script set-up that the upload wizard edits and both set-up dialogs
// carry, and what goes into and comes out of the upload wizard.
namespace quillex {

struct ScriptSetup {
    FileUploadSettings fileUploadSettings;
    std::string scriptURL;
    std::string scriptPassword;
    bool smtpServerUseSMTP = false;

    bool operator==(const ScriptSetup&) const = default;
};

ScriptSetup scriptSetupOf(const ProgramSettings& settings);
void putScriptSetup(ProgramSettings& settings, const ScriptSetup& setup);

// What the upload wizard starts with: the script set-up, the proxy for its
// HTTP requests and the SOCKS server for its FTP connection.
struct UploadWizardInput {
    ScriptSetup script;
    ProxySettings proxySettings;
    SocksSettings socksSettings;
};

// What the upload wizard reports when it ended with OK.
struct UploadWizardResult {
    bool saveFileUploadSettings = false; // the user asked to keep the FTP data of this run
    FileUploadSettings savedFileUploadSettings;
    bool manualUpload = false; // the scripts were saved for an upload by hand
    std::string domain;        // address of the FTP folder (FTP path)
    std::string manualDomain;  // address of the upload folder (manual path)
    std::string scriptPassword;
    bool smtpServerUseSMTP = false;
};

// A record with nothing in it: empty texts, false flags, port 0 (not the
// defaults of a clean registry).
FileUploadSettings emptyFileUploadSettings();

// The script set-up a successful upload-wizard run leaves: the FTP data only
// when the user asked to keep them, the address of the path the wizard took.
ScriptSetup scriptSetupFrom(const UploadWizardResult& result);

// The proxy record as the dialogs hand it on: the manual choice without a
// server means no proxy.
ProxySettings proxyAsChosen(ProxySettings proxy);

} // namespace quillex
