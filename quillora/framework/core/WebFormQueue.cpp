// The form queue: one thread takes the queued submissions in order, parses their fields, runs
// the checks and the handler, and has the page shown again when something was rejected.
#include "framework/WebFormHandler.h"

#include "zeputil/ErrorLog.h"

namespace ZEP {

// The thread is built with an event of its own from `new Event(true)`.
WebFormHandler::QueueQueryThread::QueueQueryThread()
    : Thread("WebFormHandler :: QueueQueryThread", new Event(true), false)
{
}

ErrorInfo* WebFormHandler::QueueQueryThread::OnSignalled(bool& finished)
{
    finished = false;
    try {
        // Each pass handles at most one queued query. The loop ends only when ProcessNextQuery
        // returns false, that is, when its wait ends on something other than the semaphore.
        while (!finished)
            finished = !ProcessNextQuery(GetRequestStopEvent());
    } catch (ErrorInfo* thrown) {
        // Containers throw their errors as objects: keep the text, free the object.
        ErrorInfo* error = MakeError(u"Unknown exception in QueueQueryThread :: OnSignalled");
        LogAndResetError(error);
        LogAndResetError(thrown);
        // After a throw, finished stays false, unlike after a stop request. Both error objects are
        // logged and reset rather than leaked.
        finished = false;
    } catch (...) {
        ErrorInfo* error = MakeError(u"Unknown exception in QueueQueryThread :: OnSignalled");
        LogAndResetError(error);
        finished = false;
    }
    return nullptr;
}

bool WebFormHandler::ProcessNextQuery(Event* stopEvent)
{
    SVArray<Event*, Event*> events;
    events.Add(stopEvent);
    events.Add(&querySemaphore);
    // Index 0 is the stop event and index 1 the semaphore. Any other result, whether the stop
    // event or a failed wait, makes the thread end its loop.
    int first = WaitOnEvents(events, -1);
    if (first != 1)
        return false;

    QueuedQuery query{nullptr, String()};
    {
        CritSectionLock hold(&queryQueueSection);
        // Waking to an empty queue is not an end: true sends the thread back to wait for the next
        // query.
        if (queryQueue.Size() == 0)
            return true;
        // The query is copied out and removed while the lock is held. Parsing and handling run
        // after the lock is released, so new queries can be queued meanwhile.
        query = queryQueue[0];
        queryQueue.Remove(0);
        querySemaphore.Reset();
    }

    StringMap params("params");
    ParseQueryParameters(query.url, params);
    StringMap good_values("good_values");
    StringMap bad_messages("bad_messages");
    BadValueMap bad_values("bad_values");

    WebFormHandler* handler = query.handler;
    handler->RunParameterChecks(params, good_values, bad_values);
    handler->storedParams.RemoveAll();
    // The stored values are replaced by the accepted values even when the submission is then
    // rejected.
    handler->storedParams = good_values;
    if (bad_values.Size() == 0)
        handler->CheckParameters(params, bad_messages);
    // A rejection from either step redisplays the page and skips HandleForm. A failure to show the
    // page is only logged.
    if (bad_values.Size() > 0 || bad_messages.Size() > 0) {
        ErrorInfo* notShown = RedisplayWithBadValues(good_values, bad_values, bad_messages);
        LogAndResetError(notShown);
        return true;
    }
    if (ErrorInfo* error = handler->HandleForm(good_values)) {
        // RedisplayWithError takes the handler's error and deletes it, so it is not freed here.
        ErrorInfo* notShown = RedisplayWithError(good_values, error);
        LogAndResetError(notShown);
    }
    return true;
}

} // namespace ZEP
