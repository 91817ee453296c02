// The validating reads shared by every configuration store.
#include "zeputil/AppConfig.h"

#include "ConfigFront.h"
#include "zeputil/ErrorLog.h"

#include "zepgen/Sync.h"
#include <cmath>
#include <cstdint>
#include <utility>

namespace ZEP {

namespace {

// Why a value read lies outside [min, max]; empty when it lies inside.
template <typename T> String RangeMessage(T value, T min, T max)
{
    // Returns an empty String when value lies inside [min, max], and callers take empty to mean
    // success. For example, value 12 with min 0 and max 10 fails the first test and passes the
    // second, giving "Entry greater than allowed maximum of 10"; value 5 gives an empty message.
    String message;
    if (value < min)
        message << u"Entry less than allowed minimum of " << min;
    else if (value > max)
        message << u"Entry greater than allowed maximum of " << max;
    return message;
}

// Process-wide state shared by SetUnsavedDefaultHook, KeepUnsavedDefault and TakeUnsavedDefault.
// The mutex guards all three fields, and kept holds at most one refusal at a time.
struct UnsavedDefault {
    Mutex mutex;
    void (*hook)(void*) ZEP_GUARDED_BY(mutex) = nullptr;
    void* argument ZEP_GUARDED_BY(mutex) = nullptr;
    // Owned here until TakeUnsavedDefault hands it out, or until setting a null hook moves it out
    // to be logged.
    ErrorInfo* kept ZEP_GUARDED_BY(mutex) = nullptr;
};

UnsavedDefault& Unsaved()
{
    // A function-local static is built on its first call, and C++ makes that first build happen
    // once even when several threads call at the same time.
    static UnsavedDefault unsaved;
    return unsaved;
}

// Keeps the refusal for the program to tell when it asked to be told and none waits; else logs it.
void KeepUnsavedDefault(ErrorInfo* error)
{
    UnsavedDefault& unsaved = Unsaved();
    // The hook and its argument are copied under the mutex, and the hook is called only after the
    // lock is released. That way a hook that calls TakeUnsavedDefault takes the mutex while it is
    // free.
    void (*hook)(void*) = nullptr;
    void* argument = nullptr;
    {
        MutexLock hold(unsaved.mutex);
        // A refusal is kept only when a hook is set and no earlier refusal still waits. Any other
        // refusal stays in error and goes to LogIfFailed. Once it is kept, ownership moves to
        // unsaved.kept.
        if (unsaved.hook && !unsaved.kept) {
            unsaved.kept = error;
            error = nullptr;
            hook = unsaved.hook;
            argument = unsaved.argument;
        }
    }
    LogIfFailed(error);
    if (hook)
        hook(argument);
}

} // namespace

// Setting a null hook moves out any kept refusal and logs it after the lock is released, so no
// refusal is left kept with no one to be told.
void SetUnsavedDefaultHook(void (*hook)(void*), void* argument)
{
    UnsavedDefault& unsaved = Unsaved();
    ErrorInfo* left = nullptr;
    {
        MutexLock hold(unsaved.mutex);
        unsaved.hook = hook;
        unsaved.argument = argument;
        if (!hook)
            std::swap(left, unsaved.kept);
    }
    LogIfFailed(left);
}

// Gives the caller ownership of the kept refusal, or null when none is kept. Clearing it lets the
// next refusal be kept and call the hook again.
ErrorInfo* TakeUnsavedDefault()
{
    UnsavedDefault& unsaved = Unsaved();
    MutexLock hold(unsaved.mutex);
    ErrorInfo* kept = unsaved.kept;
    unsaved.kept = nullptr;
    return kept;
}

ConfigBase::~ConfigBase() = default;
AppConfigImpInterface::~AppConfigImpInterface() = default;

String detail::GetStringOrStoreDefault(AppConfigImpInterface& imp, String const& section, String const& entry,
                                       String const& defaultValue)
{
    String value = imp.GetStringNoDefault(section, entry);
    // An entry that exists but is empty is treated like a missing one: it gets the default, which
    // is written back. If that write fails, the default is still returned.
    if (value.IsEmpty()) {
        value = defaultValue;
        if (ErrorInfo* error = imp.WriteProfileStr(section, entry, value))
            KeepUnsavedDefault(error);
    }
    return value;
}

ErrorInfo* ConfigBase::ConfigError(String const& section, String const& entry, String const& message)
{
    // With section "Audio", entry "Rate" and message "Illegal option. Must be A or B", the text is
    // "Error reading configuration. In section [Audio] entry : Rate. Illegal option. Must be A or
    // B".
    return MakeError(String(u"Error reading configuration. ") + u"In section [" + section + u"] entry : " +
                     entry + u". " + message);
}

ErrorInfo* ConfigBase::TestProfileString(String section, String entry, String& value, String defaultValue)
{
    // GetString reports failure by throwing ErrorInfo*. This turns the throw into the return value
    // and leaves value untouched in that case.
    try {
        value = GetString(section, entry, defaultValue);
    } catch (ErrorInfo* error) {
        return error;
    }
    return nullptr;
}

ErrorInfo* ConfigBase::TestProfileToggle(String section, String entry, String& value, String optionA,
                                         String optionB, String defaultValue)
{
    if (ErrorInfo* error = TestProfileString(section, entry, value, defaultValue))
        return error;
    // The comparison is exact. The text that was read stays in value even when it is refused.
    if (value != optionA && value != optionB)
        return ConfigError(section, entry, String(u"Illegal option. Must be ") + optionA + u" or " + optionB);
    return nullptr;
}

// The text read as a signed 32-bit number; a decimal point is refused.
ErrorInfo* ConfigBase::ReadInt32(String const& section, String const& entry, long& value,
                                 String const& defaultValue)
{
    try {
        String text = GetString(section, entry, defaultValue);
        // Any '.' anywhere in the text refuses it, so "3.0" is an error rather than 3.
        if (text.Find(String(u".")) >= 0)
            return ConfigError(section, entry, String(u"Has illegal decimal point."));
        text >> value;
    } catch (ErrorInfo* error) {
        return error;
    }
    return nullptr;
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, long& value, String defaultValue)
{
    return ReadInt32(section, entry, value, defaultValue);
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, int& value, String defaultValue)
{
    long read = 0;
    ErrorInfo* error = ReadInt32(section, entry, read, defaultValue);
    if (!error)
        value = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(read)));
    return error;
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, unsigned int& value,
                                         String defaultValue)
{
    long read = 0;
    ErrorInfo* error = ReadInt32(section, entry, read, defaultValue);
    // A negative number is wrapped, not refused: -1 is stored as 4294967295.
    if (!error)
        value = static_cast<uint32_t>(read);
    return error;
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, int& value, int min, int max,
                                         String defaultValue)
{
    if (ErrorInfo* error = TestProfileNumber(section, entry, value, defaultValue))
        return error;
    // The range is checked on the value after it is cut to 32 bits, not on the text as written.
    String message = RangeMessage(value, min, max);
    return message.IsEmpty() ? nullptr : ConfigError(section, entry, message);
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, double& value, String defaultValue)
{
    try {
        String text = GetString(section, entry, defaultValue);
        // Unlike ReadInt32, no check for a decimal point is made here.
        text >> value;
    } catch (ErrorInfo* error) {
        return error;
    }
    return nullptr;
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, double& value, double min, double max,
                                         String defaultValue)
{
    if (ErrorInfo* error = TestProfileNumber(section, entry, value, defaultValue))
        return error;
    String message = RangeMessage(value, min, max);
    return message.IsEmpty() ? nullptr : ConfigError(section, entry, message);
}

ErrorInfo* ConfigBase::TestProfileNumber(String section, String entry, unsigned long& value,
                                         String defaultValue)
{
    double read = 0.0;
    // The text is read as a double, so "2.9" is accepted and truncated to 2.
    if (ErrorInfo* error = TestProfileNumber(section, entry, read, defaultValue))
        return error;
    // Truncated toward zero as a 64-bit integer (kept inside its range), then cut to 32 bits.
    double whole = std::trunc(read);
    int64_t wide;
    // NaN becomes 0, and values at or beyond the int64 limits are clamped before the cast, since
    // converting a double outside an integer type's range is undefined. For example, 5e9 gives
    // wide 5000000000, and cutting it to 32 bits gives 705032704.
    if (std::isnan(whole))
        wide = 0;
    else if (whole >= 9223372036854775807.0)
        wide = INT64_MAX;
    else if (whole <= -9223372036854775808.0)
        wide = INT64_MIN;
    else
        wide = static_cast<int64_t>(whole);
    // Going through uint64_t wraps negatives, so -1 becomes 4294967295.
    value = static_cast<uint32_t>(static_cast<uint64_t>(wide));
    return nullptr;
}

} // namespace ZEP
