// Settings for a program that a test starts on the X server: the first run done, the simulated
// devices chosen, the user known; and a job of Hamlet opened on the player side.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "zeputil/AppConfig.h"

namespace windowtest {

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

// The job Hamlet on the player, Hamlet's role in "Act 1", no bell, prompts on.
inline ProgramSettings RehearsingHamlet()
{
    return {{u"Application", u"LastViewed", "Job"},
            {u"Application", u"Job", "Hamlet"},
            {u"Application", u"RecordingScript", "no"},
            {u"Application", u"PlayerScene", "Act 1"},
            {u"Application", u"PlayerCharacter", "Hamlet"},
            {u"Application", u"Bell", "No"},
            {u"Application", u"Prompt", "Yes"}};
}

// The settings written into the store of the current settings folder, for the data folder.
inline void WriteSettings(std::filesystem::path const& data, ProgramSettings const& settings)
{
    ZEP::AppConfig config(u"Quillora", u"Quillora", ZEP::FromStdUTF8(data.string()), false);
    ASSERT_EQ(config.CheckExists(false), nullptr);
    for (auto const& [section, entry, value] : settings)
        ASSERT_EQ(config.WriteProfileStr(section, entry, ZEP::FromStdUTF8(value)), nullptr);
}

} // namespace windowtest
