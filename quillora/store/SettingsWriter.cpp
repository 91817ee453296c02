// Settings writes, a failure told once.
#include "store/SettingsWriter.h"

#include "framework/BasicApplication.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

using ZEP::String;

void SettingsWriter::WriteProfile(String const& entry, String const& value)
{
    WriteSetting(u"Application", entry, value);
}

// Returns false when no config is loaded or the write fails. unsaved holds whether the last write
// failed, so the user is told only of the first failure after a success. Repeated failures are
// only logged.
bool SettingsWriter::WriteSetting(char16_t const* section, String const& entry, String const& value)
{
    if (!app.appConfig)
        return false;
    ZEP::ErrorInfo* error = app.appConfig->WriteProfileStr(section, entry, value);
    bool const failed = error != nullptr;
    bool const told = unsaved.exchange(failed);
    if (error && !told)
        damagedFiles.TellUnsaved(error);
    else
        ZEP::LogIfFailed(error);
    return !failed;
}

void SettingsWriter::TellUnsavedDefault()
{
    // Drains every pending unsaved-default error. Each one arriving while unsaved is already set
    // is only logged.
    while (ZEP::ErrorInfo* error = ZEP::TakeUnsavedDefault()) {
        if (unsaved.exchange(true))
            ZEP::LogAndResetError(error);
        else
            damagedFiles.TellUnsaved(error);
    }
}
