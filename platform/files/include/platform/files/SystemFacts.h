// Facts about the user and the program, over POSIX and the XDG conventions.
#pragma once

#include <cstdint>
#include <string>

namespace platform::files {

// The name of the user the process runs as; empty when unknown.
std::string UserName();
// The full path of the running program; empty when unknown.
std::string ExecutablePath();
// The installed data folder of a program in programFolder: ../share/<application> beside it
// when that folder exists (an installed program), else programFolder itself (the build tree).
std::string InstallDataFolder(const std::string& programFolder, const std::string& application);
// $HOME, else the home folder in the password database; empty when neither is known.
std::string HomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else HOME/.local/share.
std::string DataHome();
// A folder of the user's XDG user folders ("PICTURES", "MUSIC", ...) read from
// user-dirs.dirs in $XDG_CONFIG_HOME (default HOME/.config); HOME/fallback when unset or unreadable.
std::string UserFolder(const std::string& key, const std::string& fallback);
// Reads one key out of the text of a user-dirs.dirs file; false when it is absent or malformed.
bool ParseUserDirsLine(const std::string& text, const std::string& key, const std::string& home,
                       std::string& folder);
// The international currency symbol of the user's monetary locale, trimmed; empty when none.
std::string CurrencySymbol();
// A steady clock in microseconds.
int64_t MonotonicMicroseconds();

} // namespace platform::files
