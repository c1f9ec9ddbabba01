#pragma once

#include "mailclients/mail_client_context.h"
#include "platform/registry_hive.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// Windows Mail and Windows Live Mail keep each account in an XML file of its
// own (*.oeaccount) below a store folder named by the registry value
// "Store Root". On Linux such a store exists only where a user (or a test)
// put the files and wrote the value.
enum class WindowsMailProgram { WindowsMail, WindowsLiveMail };

// %NAME% references replaced by the environment's values; a name that is not
// set stays as written, as does a lone "%".
std::string expandEnvironmentReferences(std::string_view text);

class WindowsMailStore {
public:
    WindowsMailStore(RegistryHive& hive, WindowsMailProgram program);

    WindowsMailProgram program() const { return m_program; }
    // The expanded "Store Root" with a trailing "/"; empty when the value is
    // missing or empty (then there are no accounts).
    const std::string& storeFolder() const { return m_storeFolder; }

    // One entry per POP3 account file below the store folder: the incoming
    // server, a TAB and the file's full path. Folders are taken in sorted
    // order, hidden ones (".name") left out; a file that also names an IMAP or
    // news server is no POP3 account.
    std::vector<std::string> getAllWMPOP3AccountFileNames() const;

private:
    WindowsMailProgram m_program;
    std::string m_storeFolder;
};

// Redirect the POP3 accounts to the local servers, or give them back. Each
// shows the program's restart notice when it changed a file while the program
// runs; a file that cannot be saved ends the run with std::runtime_error after
// that notice step.
StoreOutcome installWMFilter(MailClientContext& ctx);
StoreOutcome deinstallWMFilter(MailClientContext& ctx);
StoreOutcome installWLMFilter(MailClientContext& ctx);
StoreOutcome deinstallWLMFilter(MailClientContext& ctx);

} // namespace quillex
