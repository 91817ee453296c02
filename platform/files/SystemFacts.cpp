// The user, the program and the clock, over POSIX and the XDG conventions.
#include "platform/files/SystemFacts.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/files/Folders.h"

namespace platform::files {

namespace {

bool PasswordEntry(std::string* name, std::string* home)
{
    // sysconf may give -1 when there is no fixed size, and 4096 is the starting size then.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles on ERANGE up to 1 MiB; past that, or on any other error, there is no
        // entry.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // rc 0 with found null means the effective user has no entry.
        if (rc != 0 || !found)
            return false;
        if (name)
            *name = entry.pw_name ? entry.pw_name : "";
        if (home)
            *home = entry.pw_dir ? entry.pw_dir : "";
        return true;
    }
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string UserName()
{
    std::string name;
    // Empty when the password database has no entry for the effective user.
    if (!PasswordEntry(&name, nullptr))
        return std::string();
    return name;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink writes no terminator and cuts without telling, so a result that fills the
        // buffer may be cut and is read again with double the room.
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// A programFolder "/opt/x/bin" with application "app" looks for "/opt/x/share/app"; without that
// folder, a slash or an application, programFolder itself is returned.
std::string InstallDataFolder(const std::string& programFolder, const std::string& application)
{
    size_t slash = programFolder.rfind('/');
    if (slash != std::string::npos && !application.empty()) {
        std::string shared = programFolder.substr(0, slash) + "/share/" + application;
        if (IsDirectory(shared))
            return shared;
    }
    return programFolder;
}

std::string HomeFolder()
{
    // HOME wins even where it differs from the password entry; the result is empty when neither
    // gives a folder.
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    PasswordEntry(nullptr, &home);
    return home;
}

std::string DataHome()
{
    std::string data = Env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the default under home is used.
    if (!data.empty() && data[0] == '/')
        return data;
    return HomeFolder() + "/.local/share";
}

bool ParseUserDirsLine(const std::string& text, const std::string& key, const std::string& home,
                       std::string& folder)
{
    const std::string wanted = "XDG_" + key + "_DIR=";
    std::istringstream lines(text);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        // Leading blanks are skipped; blank lines and lines of other keys are passed over.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, wanted.size(), wanted) != 0)
            continue;
        std::string value = line.substr(start + wanted.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        // The value is "$HOME/relative" or "/absolute", in double quotes.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        std::string result;
        // With home "/home/u", "$HOME/Music" gives "/home/u/Music" and "$HOME" gives "/home/u";
        // "$HOMEX/a" and relative values are refused.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            result = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            result = value;
        else
            continue;
        if (result.find('"') != std::string::npos)
            continue;
        // Trailing slashes go, but "/" alone stays, so "$HOME/" gives home itself.
        while (result.size() > 1 && result.back() == '/')
            result.pop_back();
        folder = result;
        found = true; // the last valid line wins, as the shell would have it
    }
    return found;
}

std::string UserFolder(const std::string& key, const std::string& fallback)
{
    std::string home = HomeFolder();
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/')
        config = home + "/.config";
    // A missing or unreadable file leaves the fallback under home.
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        std::string folder;
        // A folder set to HOME itself means the folder is switched off; fall back then.
        if (ParseUserDirsLine(text.str(), key, home, folder) && folder != home)
            return folder;
    }
    return home + "/" + fallback;
}

std::string CurrencySymbol()
{
    // The empty locale name takes the monetary locale from the environment.
    locale_t loc = ::newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return std::string();
    // The text belongs to the locale, so it is copied before freelocale; the international symbol
    // usually ends in a separating space, removed below.
    std::string symbol = ::nl_langinfo_l(INT_CURR_SYMBOL, loc);
    ::freelocale(loc);
    while (!symbol.empty() && (symbol.back() == ' ' || symbol.back() == '\t'))
        symbol.pop_back();
    return symbol;
}

int64_t MonotonicMicroseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // E.g. 2 s and 500000 ns give 2000500; this clock does not follow changes of the wall time.
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace platform::files
