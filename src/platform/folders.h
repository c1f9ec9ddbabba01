#pragma once

#include <string>
#include <vector>

// Where the program finds and keeps its files on a Linux desktop. Folders are
// returned without a trailing "/" except where noted.
namespace quillex {

// The user's home folder: $HOME when it is an absolute path, else the one the
// password database names; empty when neither is known.
std::string homeFolder();

// The user's folder for application data: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share; the program's own folder when no home
// folder is known either.
std::string appDataFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();
// configHome() + "/quillex": where the settings live.
std::string configFolder();
// The absolute entries of $XDG_CONFIG_DIRS in their order, /etc/xdg when unset.
std::vector<std::string> systemConfigFolders();

// $TMPDIR when it names a folder, else /tmp; "/" when neither exists.
// Always ends in "/".
std::string getTempDirectory();

// The folder of the running executable.
std::string programFolder();
// Full path of the running executable; empty when it cannot be found.
std::string programFile();

// A file that ships with the program: in the executable's folder when it is
// there (a build tree), else in ../share/quillex/ beside it (an installed tree).
std::string besideProgram(const std::string& name);
std::string besideProgram(const std::string& name, const std::string& programDir);

} // namespace quillex
