// quillexctl: the administrator's tool. "reg" works on the settings store,
// "pack" on the script package, "clients" on the accounts of the mail programs,
// "quit" ends the running desktop program, "cert" works on the accepted
// certificates of web spaces.
#include "cert_command.h"
#include "deployment/pack_command.h"
#include "mailclients/clients_command.h"
#include "platform/console_presenter.h"
#include "platform/reg_command.h"
#include "platform/registry_hive.h"
#include "quit_command.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "reg")
        return quillex::runRegCommand({args.begin() + 1, args.end()}, quillex::RegistryHive::defaultPath(),
                                      std::cout, std::cerr, std::cin);
    if (!args.empty() && args[0] == "pack")
        return quillex::runPackCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "clients") {
        // Nobody can answer a notice here: it goes to standard error.
        quillex::ConsolePresenter presenter(std::cerr);
        return quillex::runClientsCommand({args.begin() + 1, args.end()},
                                          quillex::RegistryHive::defaultPath(), presenter, std::cout,
                                          std::cerr);
    }
    if (!args.empty() && args[0] == "quit")
        return quillex::runQuitCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "cert")
        return quillex::runCertCommand({args.begin() + 1, args.end()}, quillex::RegistryHive::defaultPath(),
                                       std::cout, std::cerr);
    std::cerr << "Aufruf: quillexctl reg BEFEHL … (quillexctl reg /? zeigt die Befehle)\n"
                 "        quillexctl pack BEFEHL … (quillexctl pack /? zeigt die Befehle)\n"
                 "        quillexctl clients install|deinstall PROGRAMM …, quillexctl clients deinstall-all\n"
                 "        quillexctl cert list|accept|forget … (quillexctl cert /? zeigt die Befehle)\n"
                 "        quillexctl quit (beendet das laufende Quillex)\n";
    return 1;
}
