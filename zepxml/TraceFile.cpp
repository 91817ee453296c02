// The trace file: lines appended under one lock, uploaded to the service and emptied on request.
#include "zepxml/VaruVivov.h"

#include <memory>
#include <string>
#include <string_view>

#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zepgen/Sync.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/SoapQueue.h"

namespace ZEP {

namespace {

struct TraceState {
    // One state for all tracing, so lines from every thread go to one file.
    Mutex lock; // serialises every write to the file
    String path ZEP_GUARDED_BY(lock);
    bool pathSet ZEP_GUARDED_BY(lock) = false;
    HttpClient* client ZEP_GUARDED_BY(lock) = nullptr;
};

TraceState& State()
{
    static TraceState state;
    return state;
}

std::string UTF8(String const& text)
{
    // The first call only measures. The count includes a terminator, which the resize to n - 1
    // removes.
    size_t const n = EncodeToUTF8(text, nullptr, false);
    std::string out(n, '\0');
    EncodeToUTF8(text, &out[0], false);
    out.resize(n - 1);
    return out;
}

String CurrentPath()
{
    TraceState& s = State();
    MutexLock guard(s.lock);
    return s.path;
}

} // namespace

VaruVivov::VaruVivov(char const* name)
    : className(DecodeFromUTF8(name, false))
{
}

VaruVivov::FuncTrace::FuncTrace(char const* functionName, VaruVivov const& tracedClass)
    : function(DecodeFromUTF8(functionName, false))
    , owner(tracedClass)
{
    // A FuncTrace writes an "Entering" line when it is created and a "Leaving" line when it is
    // destroyed, so the two lines enclose the scope that holds it.
    VaruVivov::Trace(String(u"Entering ") + owner.className + u"::" + function);
}

VaruVivov::FuncTrace::~FuncTrace()
{
    VaruVivov::Trace(String(u"Leaving ") + owner.className + u"::" + function);
}

void VaruVivov::FuncTrace::Trace(String text) const
{
    VaruVivov::Trace(owner.className + u"::" + function + u": " + text);
}

void VaruVivov::Trace(String text)
{
    String line(text);
    line << newline;
    // The line is encoded before the lock is taken, which keeps the time under the lock short.
    // Until a path is set, lines are dropped.
    std::string const bytes = UTF8(line);
    TraceState& s = State();
    MutexLock guard(s.lock);
    if (!s.pathSet)
        return;
    LogIfFailed(AppendWhole(s.path, bytes));
}

void VaruVivov::SetTracePath(String path)
{
    TraceState& s = State();
    MutexLock guard(s.lock);
    s.path = path;
    s.pathSet = true;
}

ErrorInfo* VaruVivov::SetTraceClient(HttpClient* client)
{
    TraceState& s = State();
    {
        MutexLock guard(s.lock);
        s.client = client;
    }
    String const path = CurrentPath();

    bool exists = false;
    {
        ReadableFile file(path, nullptr);
        ErrorInfo* error = file.Open();
        // Whether the file exists is judged only by whether it opens.
        exists = error == nullptr;
        delete error;
        DiscardError(file.Close()); // only opened to see that it is there
    }
    if (exists) {
        SimpleSoap upload(u"php/VaruVivov.php", 0, u"0");
        upload.AddParameter(u"dummy", u"dummy");
        upload.AddFileUploadParam(path);
        // A failed upload returns before the file is emptied, so its lines are kept.
        if (ErrorInfo* error = upload.RunQuery(client))
            return error;
    }

    MutexLock guard(s.lock);
    // The file is emptied under the lock, so no line is appended while it is being replaced.
    return ReplaceFile(path, std::string_view());
}

} // namespace ZEP
