// The waiting of the managers' operations that run on the message thread; the chain format
// itself is shared with the program's engine.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioChainFormat.h>

#include <cstddef>
#include <functional>
#include <typeindex>

namespace ZEP::zepaudio {

// The result of a device operation while the back end is taken down (between a pause and a resume).
SafeItem<ErrorInfo> BackEndTakenDown();

// One manager operation carried out on the message thread: its completion event and result.
class AudioOperation {
public:
    // How long a caller waits for the message thread; far above the back end's own waits.
    static constexpr int waitMs = 30000;

    AudioOperation();

    // On the message thread the step runs at once. Elsewhere post is called with the completion
    // event and the caller waits for it, for the shutdown event or for the time-out.
    SafeItem<ErrorInfo> Run(Event& shutdown, std::function<void(Event*)> const& post,
                            std::function<SafeItem<ErrorInfo>()> const& step);
    // Stores the result, then wakes the caller.
    void Complete(SafeItem<ErrorInfo> result);

private:
    Event completed;
    Mutex lock;
    SafeItem<ErrorInfo> result ZEP_GUARDED_BY(lock);
};

// A manager's six operations, in the order of its hooks, and the shutdown that releases them.
enum class AudioOperationKind { Init, Exit, Start, Stop, StartBoth, StopBoth };

class AudioOperations {
public:
    AudioOperations();

    SafeItem<ErrorInfo> Run(AudioOperationKind kind, std::function<void(Event*)> const& post,
                            std::function<SafeItem<ErrorInfo>()> const& step);
    void Complete(AudioOperationKind kind, SafeItem<ErrorInfo> result);
    // Releases every waiting and later operation: the application is shutting down.
    void ReleaseWaits() { shutdown.Set(); }

private:
    AudioOperation operations[6];
    Event shutdown;
};

} // namespace ZEP::zepaudio
