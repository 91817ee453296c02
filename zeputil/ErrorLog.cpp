// The error log's files: three per year, one entry per error.
#include "zeputil/ErrorLog.h"

#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/ParsableText.h"
#include "zepgen/ReplaceFile.h"
#include "zepgen/Sync.h"
#include "zeputil/Time.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace ZEP {

namespace {

struct LogState {
    CritSection logging{"logging"};
    bool folderSet ZEP_GUARDED_BY(logging) = false;
    String folder ZEP_GUARDED_BY(logging);
    unsigned currentFile ZEP_GUARDED_BY(logging) = 0;
    // The last entry could not be written, and standard error says so.
    bool unwritable ZEP_GUARDED_BY(logging) = false;
};

LogState& State()
{
    static LogState* state = new LogState; // lives to the end of the process
    return *state;
}

// Deletes the file when its first entry is from another year than the new one.
void RemoveStaleFile(String const& path, int year)
{
    String yearText;
    yearText << year;
    LineParsableFile file(path, nullptr);
    ErrorInfo* error = file.Open();
    if (error) {
        delete error;
        return;
    }
    String line;
    int got = file.NextLine(line, error, 0);
    if (error || got == 0) {
        delete error;
        return;
    }
    ParsableText parser(line);
    String first;
    if (!parser.GetNextElem(&first, 0))
        return;
    if (first.Left(4) != yearText.Left(4)) {
        DiscardError(file.Close()); // only read, and removed next
        ::unlink(ToStdUTF8(path).c_str());
    }
}

void WriteEntry(LogState& st, String const& text, String const& timeText, int month, int year)
    ZEP_REQUIRES(st.logging)
{
    unsigned n = month <= 4 ? 1 : month <= 8 ? 2 : 3;
    String path = st.folder + BaseFile::GetDirSeparator();
    path << n << u".log";
    if (st.currentFile == 0 || st.currentFile != n) {
        RemoveStaleFile(path, year);
        st.currentFile = n;
    }
    // The entry and its terminating zero byte in one write: whole or not at all.
    String line;
    line << timeText << u" " << text << newline;
    std::string entry(EncodeToUTF8(line, nullptr, false), '\0');
    EncodeToUTF8(line, entry.data(), false);
    ErrorInfo* failed = AppendWhole(path, entry);
    // A log that cannot be written (a full disc) is said once on standard error, not lost unseen.
    if (failed && !st.unwritable)
        std::fprintf(stderr, "The error log cannot be written, so errors are not logged until it can: %s\n",
                     ToStdUTF8(failed->Text()).c_str());
    st.unwritable = failed != nullptr;
    delete failed;
}

// A link the file writers found in the way, with the name it was set aside as.
void LogSetAside(String const& path, String const& keptAs)
{
    ErrorInfo* error =
        MakeError(String(u"A link found where a file of the program should be was set aside, the "
                         u"file it leads to unchanged:"),
                  path, String(u"kept as ") + keptAs);
    LogAndResetError(error);
}

} // namespace

void SetErrLogPath(String folder)
{
    AddSetAsideListener(&LogSetAside);
    LogState& st = State();
    CritSectionLock lock(&st.logging);
    st.folder = String(folder.c_str());
    st.folderSet = true;
}

void LogAndResetError(ErrorInfo*& error)
{
    if (!error)
        return;
    LogState& st = State();
    CritSectionLock lock(&st.logging);
    UTCTime now = UTCTime::GetTimeNow();
    if (st.folderSet)
        WriteEntry(st, error->Text(), now.YMDHMS(true), now.GetMonth(), now.GetYear());
    delete error;
    error = nullptr;
}

void LogIfFailed(ErrorInfo* error) { LogAndResetError(error); }

void LogToIDETime(String text)
{
    LocalTime local(UTCTime::GetTimeNow());
    String line = text;
    line << u" at " << local.YMDHM(true) << u":" << leadzero << width(2) << local.GetSecond();
    LogToIDE(line);
}

} // namespace ZEP
