// Writing the program's settings for the store and the application: a failed write is told once
// until a write succeeds again, and logged every time.
#pragma once

#include <atomic>

#include "store/DamagedFiles.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

class SettingsWriter {
public:
    // app gives the configuration store (none: nothing is written); damagedFiles tells a failed
    // write.
    SettingsWriter(ZEP::BasicApplication& app, DamagedFiles const& damagedFiles)
        : app(app)
        , damagedFiles(damagedFiles)
    {
    }
    SettingsWriter(SettingsWriter const&) = delete;
    SettingsWriter& operator=(SettingsWriter const&) = delete;

    // Writes the entry of the "Application" settings; a failure is told once (TellUnsaved) until
    // a write succeeds again, and logged every time.
    void WriteProfile(ZEP::String const& entry, ZEP::String const& value);
    // The same for an entry of any section of the settings; true when it was written.
    bool WriteSetting(char16_t const* section, ZEP::String const& entry, ZEP::String const& value);
    // Each default that a settings read wrote back and the store refused (ZEP::TakeUnsavedDefault),
    // told as a failed settings write is; never from a device's thread or under a lock.
    void TellUnsavedDefault();

    // A settings write failed and was told; the next failures are only logged.
    std::atomic<bool> unsaved{false};

private:
    ZEP::BasicApplication& app;
    DamagedFiles const& damagedFiles;
};
