// Requests to the web service and the queue that runs them one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/SafeItem.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"
#include "zepxml/HttpClient.h"
#include "zepxml/XML.h"

namespace ZEP {

// One request: an endpoint, named text parameters and at most one file; once run, it holds
// the service's XML reply.
class SimpleSoap : public XML {
public:
    SimpleSoap(String endpoint, unsigned int id, String subId);
    SimpleSoap(SimpleSoap const&) = delete;
    SimpleSoap& operator=(SimpleSoap const&) = delete;
    ~SimpleSoap() override;

    void AddParameter(String name, String value);
    void AddFileUploadParam(String path) { uploadFile = path; }
    String FileUploadParam() const { return uploadFile; }
    // The raw reply goes to this file instead of being read as XML.
    void SetHtmlResult(String path) { htmlResult = path; }
    String HtmlResult() const { return htmlResult; }
    String GetUrl() const { return url; }
    unsigned int QueryID() const { return queryId; }
    String QuerySubID() const { return querySubId; }
    VArray<String> const& GetNames() const { return names; }
    VArray<String> const& GetValues() const { return values; }

    [[nodiscard]] virtual ErrorInfo* RunQuery(HttpClient* client);

private:
    uint32_t queryId;
    String querySubId;
    VArray<String> names;
    VArray<String> values;
    String url;
    String uploadFile;
    String htmlResult;
};

using SoapHandle = SafeItem<SimpleSoap>;

class SoapQueue {
public:
    struct Entry {
        SoapHandle request;
        Event* completion; // null: the queue reports through OnQueryCompleted
        ErrorInfo* error;
    };

    class QueueThread : public Thread {
    public:
        QueueThread(SoapQueue* owner, Event* stop);

    protected:
        [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override;

    private:
        SoapQueue* queue;
    };

    SoapQueue();
    virtual ~SoapQueue();
    SoapQueue(SoapQueue const&) = delete;
    SoapQueue& operator=(SoapQueue const&) = delete;

    virtual void OnQueryCompleted(SoapHandle request, ErrorInfo* error);

    [[nodiscard]] ErrorInfo* StartRunning(HttpClient* httpClient);
    // Serves every request already queued, then ends the worker.
    [[nodiscard]] ErrorInfo* StopRunning();
    bool Running() const;
    // Requests queued and not yet taken by the worker.
    size_t Waiting() const;
    // Queues the request and waits until it has run; the error belongs to the caller. While the
    // worker is not running the request fails at once with "Request queue is not running". With
    // nothing queued or running, the request runs on the caller's thread: no hand-over.
    [[nodiscard]] ErrorInfo* AddBlockingSoap(SoapHandle request);
    // Any thread: cancels the request being run.
    void CancelCallbackRequest();

private:
    friend class QueueThread;

    [[nodiscard]] ErrorInfo* ServeOne(bool& finished);
    [[nodiscard]] static ErrorInfo* Run(HttpClient* client, SimpleSoap* request);
    [[nodiscard]] static ErrorInfo* ApplyReplyConvention(SimpleSoap* request);
    void ClaimRun();
    void EndRun();
    // Guards the queue's entries and marks of every queue.
    static CritSection& QueueSection();

    SVArray<Entry*, Entry*> entries ZEP_GUARDED_BY(QueueSection());
    CountingSemaphore semaphore;
    Event stopEvent;
    bool requestRunning ZEP_GUARDED_BY(QueueSection()) = false;
    bool accepting ZEP_GUARDED_BY(QueueSection()) = false;
    HttpClient* client ZEP_GUARDED_BY(QueueSection()) = nullptr;
    QueueThread* worker;
    // One request runs at a time, on the worker or on a caller's thread.
    Mutex runLock;
    std::condition_variable runEnded;
    bool running ZEP_GUARDED_BY(runLock) = false;
};

} // namespace ZEP
