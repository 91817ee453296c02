// The error log: errors that no caller can take are written, stamped with the UTC date and
// time, to one of three files in the log folder (1.log for January to April, 2.log for May
// to August, 3.log for September to December). Until a folder is set entries are dropped.
#pragma once

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

// Sets the folder of the log files (it is not created or checked); from then on each link the
// file writers set aside (see ReplaceFile.h) is logged.
void SetErrLogPath(String folder);

// Writes the error to the log, deletes it and sets the pointer to null. A null pointer does
// nothing. Never fails: an entry that cannot be written is lost.
void LogAndResetError(ErrorInfo*& error);

// For a write that nobody waits for: logs its error (which names the file) and deletes it;
// nothing for null.
void LogIfFailed(ErrorInfo* error);

// Sends the text, " at " and the local date and time to the debugger output.
void LogToIDETime(String text);

} // namespace ZEP
