// System error texts, the millisecond clock, the user and the folders made from it, and the
// handling of path texts. Paths use "/" (ZEP::BaseFile::GetDirSeparator); "\" is the foreign
// separator that some helpers convert.
#pragma once

#include <cstdint>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

// " Error code = ", the code in eight hexadecimal places ("000000x5"), ". " and the system's
// message for it (nothing after ". " when there is none). Codes 2, 3, 5, 32 and 183 mean
// not found, path not found, access denied, busy and already exists.
String GetSystemErrMsge(uint32_t code);
// The same for the calling thread's last system error (errno).
String GetSystemErrMsge();

// Nothing here has a message queue to pump, nor kernel objects whose access lists need
// widening: both calls do nothing and report success.
typedef int (*QueueMessageFilter)(void* message);
void CheckQueueDuringLengthyOperation(QueueMessageFilter filter = nullptr);
[[nodiscard]] ErrorInfo* AllowAccessToKernelObject(void* handle);

// The millisecond clock: milliseconds since StartMillisecsCount, wrapping at 2^32.
bool StartMillisecsCount();
unsigned int GetMillisecsCount();
// Sleeps in steps of 20 ms until ms have passed (false) or stop(arg) answers true (true).
bool Interruptable_MS_Sleep(unsigned int ms, void* arg, bool (*stop)(void*));

// Test hook: while a hook is set, GetMillisecsCount returns hook(arg) and StartMillisecsCount
// succeeds; a null hook gives the real clock back. Set it before other threads read the clock.
typedef unsigned int (*MillisecsCountHook)(void* arg);
void SetMillisecsCountHook(MillisecsCountHook hook, void* arg);

// The user and the folders; each folder text is made on first use and then kept, whatever
// the argument of later calls.
String GetUserNameW();
void WriteUserName(String name);
String GetFixedDeviceIdentifier();
// The folder of the program's executable.
String GetAppPath();
// The program's folder, or ../share/<application> beside it when that exists (installed).
String GetInstallDataDir(String application);
String GetInstallationWebSubdirectory();
// $XDG_DATA_HOME/<application>, by default ~/.local/share/<application>.
String GetUserDataDir(String application);
// The XDG pictures and music folders (default ~/Pictures and ~/Music).
String GetUserPictureDir(String application);
String GetUserAudioDir(String application);
// The user's international currency symbol; "EUR" when the system gives none.
String GetOSCurrency();

// Path texts.
String CorrectPathSeparators(String path);
// The text after the last "/", "\" or ":"; the whole path without any.
String RemoveLeadPath(String path);
// The path without what RemoveLeadPath gives and without one separator before it.
String RemoveTrailName(String path);
// The text before the last "." (extension gets the rest, dot included); unchanged without one.
String RemoveExtension(String name, String& extension);
String GetExtension(String name);
// Trimmed, and in double quotes when it holds a blank.
String QuotedPath(String path);
// The path with its ".." elements resolved; a leading run of ".." stays.
String FilterPathReversals(String path);
// Gives the owner write permission; true on success.
bool EnsureWriteable(String path);

} // namespace ZEP
