/*
 * Holds the shared error for a taken-down back end, and the blocking handshake behind each device
 * operation. AudioOperations keeps one AudioOperation per kind, so each kind completes and waits
 * on its own. A call on the message thread runs its step directly. Any other thread posts the
 * request, then waits on the operation's completed event and the shared shutdown event. Complete
 * stores the result under the lock before signalling, so the waiter always reads the finished
 * result.
 */
#include "zepaudio/LibraryChainFormat.h"

#include <juce_events/juce_events.h>

namespace ZEP::zepaudio {

SafeItem<ErrorInfo> BackEndTakenDown()
{
    return SafeItem<ErrorInfo>(MakeError(u"The audio devices are taken down until the application resumes"));
}

AudioOperation::AudioOperation()
    : completed(true)
{
}

SafeItem<ErrorInfo> AudioOperation::Run(Event& shutdown, std::function<void(Event*)> const& post,
                                        std::function<SafeItem<ErrorInfo>()> const& step)
{
    // Waiting here on the message thread would block the thread that must do the work, so the step
    // runs inline instead.
    if (juce::MessageManager::existsAndIsCurrentThread()) {
        completed.Reset();
        Complete(step());
    } else {
        // Once shutdown is signalled, nothing is posted, and the caller gets an error at once.
        if (EventSignalled(shutdown))
            return SafeItem<ErrorInfo>(MakeError(u"Audio is shutting down"));
        // The event is reset before posting, so an earlier completion cannot satisfy this wait.
        completed.Reset();
        post(&completed);
        SVArray<Event*, Event*> events;
        events.Add(&completed);
        events.Add(&shutdown);
        // The index matches the order added: 0 is completed, 1 is shutdown, and anything else
        // means the wait ran out after waitMs.
        int const signalled = WaitOnEvents(events, waitMs);
        if (signalled == 1)
            return SafeItem<ErrorInfo>(MakeError(u"Audio is shutting down"));
        if (signalled != 0)
            return SafeItem<ErrorInfo>(MakeError(u"The audio operation did not complete in time"));
    }
    // The result is read under the lock because Complete writes it from the message thread.
    MutexLock hold(lock);
    return result;
}

void AudioOperation::Complete(SafeItem<ErrorInfo> outcome)
{
    {
        MutexLock hold(lock);
        result = outcome;
    }
    completed.Set();
}

AudioOperations::AudioOperations()
    : shutdown(true)
{
}

SafeItem<ErrorInfo> AudioOperations::Run(AudioOperationKind kind, std::function<void(Event*)> const& post,
                                         std::function<SafeItem<ErrorInfo>()> const& step)
{
    // The kind's numeric value picks the slot, while the shutdown event is shared by all kinds.
    return operations[static_cast<int>(kind)].Run(shutdown, post, step);
}

void AudioOperations::Complete(AudioOperationKind kind, SafeItem<ErrorInfo> result)
{
    operations[static_cast<int>(kind)].Complete(result);
}

} // namespace ZEP::zepaudio
