// The configuration store: named text entries in sections, kept in the settings registry
// (AppConfig) or in a folder tree of small text files (FileTreeConfig).
#pragma once

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

#include <vector>

namespace ZEP {

// A store with one virtual read and the validating reads built on it. A validating read
// returns null, or a new error "Error reading configuration. In section [s] entry : e. ..."
// that the caller owns.
class ConfigBase {
public:
    virtual ~ConfigBase();
    // The entry's text; when it is empty the default is stored and returned.
    virtual String GetString(String section, String entry, String defaultValue) = 0;

    [[nodiscard]] ErrorInfo* TestProfileString(String section, String entry, String& value,
                                               String defaultValue);
    // The value must equal optionA or optionB (case-sensitive).
    [[nodiscard]] ErrorInfo* TestProfileToggle(String section, String entry, String& value, String optionA,
                                               String optionB, String defaultValue);
    // Integer reads refuse a decimal point; numbers are read as 32-bit values.
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, long& value,
                                               String defaultValue);
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, int& value, String defaultValue);
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, unsigned int& value,
                                               String defaultValue);
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, int& value, int min, int max,
                                               String defaultValue);
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, double& value,
                                               String defaultValue);
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, double& value, double min,
                                               double max, String defaultValue);
    // Read as a double (a decimal point is allowed) and cut to 32 bits.
    [[nodiscard]] ErrorInfo* TestProfileNumber(String section, String entry, unsigned long& value,
                                               String defaultValue);

protected:
    [[nodiscard]] static ErrorInfo* ConfigError(String const& section, String const& entry,
                                                String const& message);

private:
    [[nodiscard]] ErrorInfo* ReadInt32(String const& section, String const& entry, long& value,
                                       String const& defaultValue);
};

// The back end of a store.
class AppConfigImpInterface {
public:
    virtual ~AppConfigImpInterface();
    [[nodiscard]] virtual ErrorInfo* CheckExists(bool readOnly) = 0;
    [[nodiscard]] virtual ErrorInfo* WriteProfileStr(String section, String entry, String value) = 0;
    // A read that may create the section.
    virtual String GetStringNoDefault(String section, String entry) = 0;
    // A read that changes nothing.
    virtual String GetReadOnlyString(String section, String entry) = 0;
};

// The registry store: under HKEY_CURRENT_USER (or HKEY_LOCAL_MACHINE when machine-wide) the key
// Software\company\application, one key per section, one string value per entry.
class AppConfig : public ConfigBase {
public:
    AppConfig(String company, String application, String folder, bool machineWide);
    ~AppConfig() override;
    AppConfig(AppConfig const&) = delete;
    AppConfig& operator=(AppConfig const&) = delete;

    // Opens the key path; readOnly asks only for read access.
    [[nodiscard]] ErrorInfo* CheckExists(bool readOnly);
    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String entry, String value);
    String GetString(String section, String entry, String defaultValue) override;
    // Empty when the entry is missing; never writes or creates anything.
    String GetReadOnlyString(String section, String entry);

private:
    AppConfigImpInterface* imp;
};

// A settings file of the user's that could not be read and was set aside: the registry store
// keeps what it held whole and goes on.
struct SetAsideSettings {
    String file;
    String keptAs;
};

// The settings files set aside by this process since the last call, for telling the user once.
std::vector<SetAsideSettings> TakeSetAsideSettings();

// A default that a read wrote back (GetString) and the store refused. Without a hook it is only
// logged. With one, the first refusal since the last take is kept for the program to tell, later
// ones logged, and the hook called with argument on the reading thread each time one is kept: it
// must only hand the news on (post a message), never tell or wait, as a reader may hold a lock.
void SetUnsavedDefaultHook(void (*hook)(void*), void* argument);
// The refusal kept, which the caller owns; null when none.
[[nodiscard]] ErrorInfo* TakeUnsavedDefault();

// The file store: folder/Configuration/section/entry.cfg holding the value as its first line.
class FileTreeConfig : public ConfigBase {
public:
    explicit FileTreeConfig(String folder);
    ~FileTreeConfig() override;
    FileTreeConfig(FileTreeConfig const&) = delete;
    FileTreeConfig& operator=(FileTreeConfig const&) = delete;

    [[nodiscard]] ErrorInfo* CheckExists(bool readOnly);
    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String entry, String value);
    String GetString(String section, String entry, String defaultValue) override;
    String GetReadOnlyString(String section, String entry);
    // The first line of the entry's file, with no default and no write-back.
    String GetStringNoDefault(String section, String entry);

private:
    AppConfigImpInterface* imp;
};

} // namespace ZEP
