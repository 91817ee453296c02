// Web-service requests and the queue whose single worker runs them in arrival order.
#include "zepxml/SoapQueue.h"

#include <memory>

#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

namespace ZEP {

CritSection& SoapQueue::QueueSection()
{
    // One section shared by every queue. It guards the entries, accepting, client and
    // requestRunning.
    static CritSection section("SoapQueue :: queueSection");
    return section;
}

SimpleSoap::SimpleSoap(String endpoint, unsigned int id, String subId)
    : queryId(id)
    , querySubId(subId)
    , url(endpoint)
{
    names.SetCapacityIncrease(12);
    values.SetCapacityIncrease(12);
}

SimpleSoap::~SimpleSoap() {}

void SimpleSoap::AddParameter(String name, String value)
{
    // Names and values are kept in matching order, and RunQuery pairs them by index.
    names.Add(name);
    values.Add(value);
}

ErrorInfo* SimpleSoap::RunQuery(HttpClient* client)
{
    client->ClearFormFields();
    // The fields are paired up to the end of the shorter list.
    for (size_t i = 0; i < names.Size() && i < values.Size(); ++i) {
        client->fieldNames.Add(names[i]);
        client->fieldValues.Add(values[i]);
    }
    if (!uploadFile.IsEmpty()) {
        client->uploadFilePath = uploadFile;
        client->uploadFieldName = String(u"userfile");
    }
    // Without a result path, the reply is read as XML into this request. With one, the reply text
    // is written to that file as UTF-8 instead.
    if (htmlResult.IsEmpty()) {
        // The reply's bytes go to the reader as they came.
        unsigned char* data = nullptr;
        size_t length = 0;
        ErrorInfo* error = client->RetrieveRaw(url, data, length);
        // Takes ownership before the error check, so the reply bytes are freed on every path.
        std::unique_ptr<unsigned char[]> bytes(data);
        if (error)
            return error;
        error = ReadUTF8(reinterpret_cast<char const*>(bytes.get()), length);
        // An error status is told as such, unless the service explains its refusal in its
        // reply, which is then read as any other.
        long const status = client->replyStatus;
        // A status of 0 counts as no status. For example, a 500 reply that parses and holds an
        // ErrorPrefix tag returns the result of parsing, while a 404 reply that fails to parse
        // gives the status text ending in "404".
        if (status != 0 && (status < 200 || status > 299) &&
            (error || !TopTag() || !TopTag()->FindNestedTag(u"ErrorPrefix"))) {
            delete error;
            return MakeError(NATIVE(u"The service could not answer this request. HTTP status:") + u" " +
                             (String() << static_cast<int>(status)));
        }
        return error;
    }
    String reply;
    // The qualified call runs the version of Retrieve defined in HttpClient, not an override.
    ErrorInfo* error = client->HttpClient::Retrieve(url, reply);
    if (error)
        return error;

    FormatableTextFile file(htmlResult, nullptr);
    error = file.Open(false);
    if (error)
        return error;
    static_cast<String&>(file) << reply;
    error = file.FlushFile(true, BaseFile::Utf8);
    // The file is closed even when the flush failed, and both errors are kept.
    return SafeConcat(error, file.Close());
}

SoapQueue::QueueThread::QueueThread(SoapQueue* owner, Event* stop)
    : Thread("SoapQueue :: QueueThread", stop, true)
    , queue(owner)
{
}

// Each wake-up of the worker serves at most one entry. finished becomes true once the stop event
// is signalled.
ErrorInfo* SoapQueue::QueueThread::OnSignalled(bool& finished) { return queue->ServeOne(finished); }

SoapQueue::SoapQueue()
    : semaphore(nullptr, 0)
    , stopEvent(true)
    , worker(nullptr)
{
    entries.SetCapacityIncrease(5);
    // The worker is built here but starts only in StartRunning.
    worker = new QueueThread(this, &stopEvent);
}

SoapQueue::~SoapQueue()
{
    if (worker->Running())
        DiscardError(StopRunning()); // stopping cannot fail
    delete worker;
}

void SoapQueue::OnQueryCompleted(SoapHandle, ErrorInfo* error) { delete error; }

ErrorInfo* SoapQueue::StartRunning(HttpClient* httpClient)
{
    {
        CritSectionLock lock(&QueueSection());
        // The client is set before the worker starts, so the worker sees it.
        client = httpClient;
    }
    ErrorInfo* error = worker->StartRunning();
    if (!error) {
        CritSectionLock lock(&QueueSection());
        // Requests are accepted only once the worker has started, so after a failed start every
        // request is refused.
        accepting = true;
    }
    return error;
}

bool SoapQueue::Running() const { return worker->Running(); }

size_t SoapQueue::Waiting() const
{
    CritSectionLock lock(&QueueSection());
    return entries.Size();
}

ErrorInfo* SoapQueue::StopRunning()
{
    {
        CritSectionLock lock(&QueueSection());
        // Stops new requests first, so nothing can be queued while the queue is shutting down.
        accepting = false;
    }
    worker->BlockingStopRunning();
    // A request running on its caller's thread ends within the transfer time-out.
    ClaimRun();
    EndRun();
    // Nothing can be left, since nothing is queued once stopping began; any entry still here
    // is released rather than left waiting.
    std::vector<Entry*> left;
    {
        CritSectionLock lock(&QueueSection());
        for (size_t i = 0; i < entries.Size(); ++i)
            left.push_back(entries[i]);
        entries.Truncate(0);
    }
    for (Entry* entry : left) {
        ErrorInfo* error = MakeError(u"Request queue is not running");
        if (entry->completion) {
            entry->error = error;
            entry->completion->Set();
        } else {
            OnQueryCompleted(entry->request, error);
            delete entry;
        }
    }
    return nullptr;
}

void SoapQueue::ClaimRun()
{
    MutexLock hold(runLock);
    // Waits until no request runs, then takes the turn. Together with EndRun, this lets only one
    // request run at a time, whether on the worker or on a caller's thread.
    runEnded.wait(hold.Native(), [this]() ZEP_REQUIRES(runLock) { return !running; });
    running = true;
}

void SoapQueue::EndRun()
{
    {
        MutexLock hold(runLock);
        // The flag is cleared under the lock, and the waiters are woken after it is released. Each
        // waiter checks the flag again before it proceeds.
        running = false;
    }
    runEnded.notify_all();
}

ErrorInfo* SoapQueue::Run(HttpClient* client, SimpleSoap* request)
{
    ErrorInfo* error = request->RunQuery(client);
    // A request whose reply went to a file has no status to look at.
    if (!error && request->HtmlResult().IsEmpty())
        error = ApplyReplyConvention(request);
    return error;
}

ErrorInfo* SoapQueue::AddBlockingSoap(SoapHandle request)
{
    Entry* entry = nullptr;
    HttpClient* runner;
    {
        CritSectionLock lock(&QueueSection());
        if (!accepting)
            return MakeError(u"Request queue is not running");
        runner = client;
        bool here = false;
        // Runs on the caller's thread only when nothing is waiting, so a caller never goes ahead
        // of queued entries. The turn is taken while the queue section is still held.
        if (entries.Size() == 0) {
            MutexLock hold(runLock);
            here = !running;
            running = true;
        }
        if (here) {
            requestRunning = true;
        } else {
            // The worker or StopRunning stores the error and sets the event. The caller then frees
            // the event and the entry.
            entry = new Entry{request, new Event(true), nullptr};
            entries.Add(entry);
            // Wakes the worker.
            semaphore.Set();
        }
    }
    if (!entry) {
        // Nothing is queued and nothing runs: waking the worker would only add two thread switches.
        ErrorInfo* error = Run(runner, request.GetItem());
        {
            CritSectionLock lock(&QueueSection());
            requestRunning = false;
        }
        EndRun();
        return error;
    }
    SVArray<Event*, Event*> events;
    events.Add(entry->completion);
    WaitOnEvents(events, -1);
    delete entry->completion;
    ErrorInfo* error = entry->error;
    delete entry;
    return error;
}

void SoapQueue::CancelCallbackRequest()
{
    CritSectionLock lock(&QueueSection());
    // Cancels only while a request with a waiting caller is running. The flag is cleared first, so
    // a second call does nothing.
    if (requestRunning) {
        requestRunning = false;
        DiscardError(client->CancelRequest()); // cancelling cannot fail
    }
}

ErrorInfo* SoapQueue::ApplyReplyConvention(SimpleSoap* request)
{
    XMLTag* top = request->TopTag();
    ErrorInfo* error = nullptr;
    if (XMLTag* success = top->FindNestedTag(u"Success")) {
        int status = 0;
        success->GetValue() >> status;
        // A status of 0 or below counts as success. For example, a Success tag holding 3 gives
        // "Soap error: 3".
        if (status > 0)
            error = MakeError(u"Soap error: ", status);
    } else {
        error = MakeError(u"Missing error status tag in xml");
    }
    if (XMLTag* prefix = top->FindNestedTag(u"ErrorPrefix"))
        error = SafeConcat(MakeError(prefix->GetValue()), error);
    return error;
}

ErrorInfo* SoapQueue::ServeOne(bool& finished)
{
    SVArray<Event*, Event*> events;
    events.Add(&semaphore);
    events.Add(&stopEvent);
    int const signalled = WaitOnEvents(events, -1);
    // The events are checked in the order they were added: 0 is the semaphore, 1 is the stop
    // event.
    if (signalled == 1) {
        finished = true;
        return nullptr;
    }
    if (signalled != 0) {
        // Any other result of the wait is logged, and the worker keeps running.
        ErrorInfo* error = MakeError(u"General error waiting on SoapQueue event");
        LogAndResetError(error);
        return nullptr;
    }

    // The turn to run comes first: a request running on its caller's thread ends before the
    // next one is taken, and callers arriving meanwhile queue behind what is waiting.
    ClaimRun();
    Entry* entry = nullptr;
    HttpClient* runner;
    {
        CritSectionLock lock(&QueueSection());
        runner = client;
        if (entries.Size() > 0) {
            entry = entries[0];
            entries.Remove(0);
            semaphore.Reset();
            if (entry->completion)
                requestRunning = true;
        }
    }
    // Woken with nothing to take, for example after StopRunning emptied the list, so the turn is
    // given back.
    if (!entry) {
        EndRun();
        return nullptr;
    }

    ErrorInfo* error = Run(runner, entry->request.GetItem());
    {
        CritSectionLock lock(&QueueSection());
        if (entry->completion)
            requestRunning = false;
    }
    // The turn is given back before the waiting caller is woken.
    EndRun();

    if (entry->completion) {
        entry->error = error;
        entry->completion->Set();
    } else {
        OnQueryCompleted(entry->request, error);
        delete entry;
    }
    return nullptr;
}

} // namespace ZEP
