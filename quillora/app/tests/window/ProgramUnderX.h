// What the tests of the program on the X server prepare for it: a user's home with its
// environment, the settings the program starts with (the first run done, the simulated devices
// chosen, the user known), and the runs of its simulated speakers.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/registry/Registry.h"
#include "testsupport/Environment.h"
#include "testsupport/TempFolder.h"
#include "zeputil/AppConfig.h"

namespace windowtest {

// The program, an X server and a folder for screenshots (made here): a fatal failure without them.
inline void RequireProgramAndScreen()
{
    ASSERT_FALSE(testsupport::Env("QUILLORA_PROGRAM").empty()) << "QUILLORA_PROGRAM names the program";
    ASSERT_FALSE(testsupport::Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
    ASSERT_FALSE(testsupport::Env("APP_SCREENS").empty());
    std::filesystem::create_directories(testsupport::Env("APP_SCREENS"));
}

// A parameterised case's name as GoogleTest takes it: its parts joined by '_', each '-' a '_'.
inline std::string CaseName(std::string const& first, std::string const& second)
{
    std::string name = first + "_" + second;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Whether the local service is built: the tests that need it are skipped without it.
inline bool ServiceBuilt()
{
    std::string const service = testsupport::Env("QUILLORA_SERVICE");
    return !service.empty() && std::filesystem::exists(service);
}

// The environment of a user whose home is home: data and settings below it, a run folder of
// its own (made here, private), and the simulated devices of the device file when one is given.
inline std::vector<std::string> UserEnvironment(std::filesystem::path const& home,
                                                std::filesystem::path const& devices = {})
{
    namespace fs = std::filesystem;
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment = {
        "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "share").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + (home / "run").string()};
    if (!devices.empty())
        environment.push_back("QUILLORA_AUDIO_DEVICES=" + devices.string());
    return environment;
}

// Entries as (section, entry, value).
using ProgramSettings = std::vector<std::tuple<char16_t const*, char16_t const*, std::string>>;

inline ProgramSettings FirstRunDone(std::string const& serviceHost, std::string const& email,
                                    std::string const& device, std::string const& name)
{
    return {{u"Application", u"Service Host", serviceHost},
            {u"Application", u"Opening Screen", "9"},
            {u"Application", u"Native", "English"},
            {u"Application", u"Skipping Voices", "yes"},
            {u"Application", u"MicPermissionGranted", "yes"},
            {u"Application", u"AudioInputDevice", "Mic"},
            {u"Application", u"AudioOutputDevice", "Speakers"},
            {u"UserDetails", u"Email", email},
            {u"UserDetails", u"DeviceID", device},
            {u"UserDetails", u"Name", name}};
}

// The settings written into the store of the user whose home is home (home/config/Quillora),
// as the program there finds them; the test's own store keeps its folder.
inline void WriteSettings(std::filesystem::path const& home, ProgramSettings const& settings)
{
    std::string const own = platform::registry::UserRootFolder();
    platform::registry::SetUserRootFolder((home / "config/Quillora").string());
    {
        ZEP::AppConfig config(u"Quillora", u"Quillora", ZEP::FromStdUTF8((home / "share/Quillora").string()),
                              false);
        EXPECT_EQ(config.CheckExists(false), nullptr);
        for (auto const& [section, entry, value] : settings)
            EXPECT_EQ(config.WriteProfileStr(section, entry, ZEP::FromStdUTF8(value)), nullptr);
    }
    platform::registry::SetUserRootFolder(own);
}

// The processor time, in seconds, that each process of a process group has used so far, by
// "pid name" (user and system time of all its threads, from /proc/<pid>/stat).
inline std::map<std::string, double> GroupProcessorSeconds(pid_t group)
{
    namespace fs = std::filesystem;
    std::map<std::string, double> seconds;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator("/proc", error)) {
        std::string const pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // The name stands in parentheses and may hold spaces: the fields follow its last ')'.
        size_t const open = line.find('(');
        size_t const close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long pgrp = 0;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 5)
                pgrp = std::stol(field);
            else if (i == 14 || i == 15)
                ticks += std::stod(field);
        }
        if (pgrp == group)
            seconds[pid + " " + line.substr(open + 1, close - open - 1)] =
                ticks / double(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// How many runs the simulated speakers recorded as out/<stem>-<n>.wav.
inline int SpeakerRuns(std::filesystem::path const& out, std::string const& stem)
{
    int runs = 0;
    while (std::filesystem::exists(out / (stem + "-" + std::to_string(runs + 1) + ".wav")))
        ++runs;
    return runs;
}

// The program's command line with its debugger output on and written to the file log: it tells
// each page the browser has finished loading ("Page shown: <address>").
inline std::vector<std::string> WithShownPages(std::string const& program, std::filesystem::path const& log)
{
    return {"/bin/sh", "-c", "QUILLORA_DEBUG_OUTPUT=1 exec \"$0\" 2>\"$1\"", program, log.string()};
}

// Whether the log of WithShownPages tells that the page of that file name was shown.
inline bool PageShownInLog(std::filesystem::path const& log, std::string const& name)
{
    std::string const text = testsupport::ReadFile(log.string());
    for (size_t at = text.find("Page shown: "); at != std::string::npos;
         at = text.find("Page shown: ", at + 1)) {
        size_t const end = text.find('\n', at);
        std::string const line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find("/" + name) != std::string::npos)
            return true;
    }
    return false;
}

// The file name of the last page the log of WithShownPages tells was shown; "" before any.
inline std::string LastPageShown(std::filesystem::path const& log)
{
    std::string const text = testsupport::ReadFile(log.string());
    size_t const at = text.rfind("Page shown: ");
    if (at == std::string::npos)
        return std::string();
    std::string line = text.substr(at, text.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.substr(line.rfind('/') + 1);
}

// The pages a program writes into its local web folder, and into the folders of a failed
// start's box in its runtime folder, told apart by folder, name and the time each was written: a
// program writes no page twice under one name, but the next program started on the folder may
// write a page of the same name again.
class PageWatch {
public:
    explicit PageWatch(std::filesystem::path localWeb, std::filesystem::path runtime = {})
        : localWeb(std::move(localWeb))
        , runtime(std::move(runtime))
    {
        Mark();
    }

    // The pages written so far are old.
    void Mark()
    {
        for (std::filesystem::directory_entry const& entry : Files())
            seen[entry.path().string()] = LastWritten(entry);
    }
    // Whether a file of a name not there at the mark was written.
    bool WroteSinceMark() const
    {
        for (std::filesystem::directory_entry const& entry : Files())
            if (!seen.count(entry.path().string()))
                return true;
        return false;
    }
    // The text of the page written last since the mark that holds marker and is no wait page
    // (the program's own pages, written anew at its start, come before the pages it shows); ""
    // when there is none yet. Its file name goes to name when asked for.
    // Only pages whose file name accept takes are found, when it is given (a page shown, so that
    // a page written and never shown does not hide the one that was).
    std::string NewPage(std::string const& marker, std::string* name = nullptr,
                        std::function<bool(std::string const&)> const& accept = {}) const
    {
        std::string found;
        std::filesystem::file_time_type last;
        for (std::filesystem::directory_entry const& entry : Files()) {
            std::string const file = entry.path().filename().string();
            if (!New(entry) || entry.path().extension() != ".htm" || (accept && !accept(file)))
                continue;
            std::filesystem::file_time_type const written = LastWritten(entry);
            if (!found.empty() && written < last)
                continue;
            std::string const text = testsupport::ReadFile(entry.path().string());
            // A wait page, in any language, bears the wait page's title.
            if (text.find(marker) != std::string::npos &&
                text.find("Please wait . . .") == std::string::npos &&
                text.find("<title>Quillora Please Wait</title>") == std::string::npos) {
                found = text;
                last = written;
                if (name)
                    *name = file;
            }
        }
        return found;
    }

private:
    static std::filesystem::file_time_type LastWritten(std::filesystem::directory_entry const& entry)
    {
        std::error_code error;
        return entry.last_write_time(error);
    }
    // The files of the local web folder and of the folders of failed starts' boxes.
    std::vector<std::filesystem::directory_entry> Files() const
    {
        std::vector<std::filesystem::path> folders = {localWeb};
        std::error_code error;
        if (!runtime.empty())
            for (auto const& entry : std::filesystem::directory_iterator(runtime, error))
                if (entry.path().filename().string().rfind("Quillora-start-", 0) == 0)
                    folders.push_back(entry.path());
        std::vector<std::filesystem::directory_entry> files;
        for (std::filesystem::path const& folder : folders)
            for (auto const& entry : std::filesystem::directory_iterator(folder, error))
                files.push_back(entry);
        return files;
    }
    bool New(std::filesystem::directory_entry const& entry) const
    {
        auto const old = seen.find(entry.path().string());
        return old == seen.end() || old->second != LastWritten(entry);
    }

    std::filesystem::path localWeb;
    std::filesystem::path runtime;
    std::map<std::string, std::filesystem::file_time_type> seen; // by path, when written
};

} // namespace windowtest
