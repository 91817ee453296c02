#include "zeputil/ChainLink.h"

#include <zepgen/ErrorInfo.h>
#include <zeputil/ErrorLog.h>
#include <zeputil/ThreadPool.h>

namespace ZEP {

namespace {
std::atomic<ThreadPool*> chainPool{nullptr};

// The stop event of the chain task running on this thread, null elsewhere.
thread_local Event* runningTaskStop = nullptr;

// How long a waiting chain task goes without looking at its stop event: a stop of ours wakes it
// at once, a closing pool's within this.
constexpr int kStopLookMs = 100;

// A wait list of one or two events on the stack: a parallel array allocates nothing per packet.
struct EventPair {
    Event* events[2];
    size_t count;
    size_t Size() const { return count; }
    Event* operator[](size_t i) const { return events[i]; }
};
} // namespace

// One requested pool task of a link. It is shared by the link and the task and freed by
// whichever lets go last, so a task that starts after its link stopped it never touches the link.
struct ChainLinkTask {
    ChainLinkTask(InternalLinkTask& owner_, void* link_, void (*step_)(void*))
        : owner(owner_)
        , link(link_)
        , step(step_)
        , stop(nullptr)
        , cancelled(false)
        , started(false)
        , finished(false)
        , done(true)
        , before(nullptr)
        , refs(2)
    {
    }

    ~ChainLinkTask()
    {
        if (before)
            before->Release();
    }

    void Release()
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }

    // The pool task: takes one pending count per step until its stop event comes.
    static void Run(void* arg, Event* stop)
    {
        ChainLinkTask* t = static_cast<ChainLinkTask*>(arg);
        bool cancelled;
        {
            MutexLock hold(t->mutex);
            cancelled = t->cancelled;
            t->started = !cancelled;
            t->finished = cancelled;
            t->stop = stop;
        }
        if (cancelled) {
            t->done.Set();
            t->Release();
            return;
        }
        if (t->before) {
            // The steps of one link never overlap: this task steps once the one that was
            // stopping when it was asked for has returned.
            EventPair const waitFor{{&t->before->done, stop}, 2};
            WaitOnEvents(waitFor, -1);
        }
        InternalLinkTask& owner = t->owner;
        runningTaskStop = stop;
        for (;;) {
            bool const step = owner.pending.Wait(kStopLookMs);
            // A stop wins over the steps still pending.
            if (EventSignalled(*stop))
                break;
            if (step)
                t->step(t->link);
        }
        runningTaskStop = nullptr;
        {
            // A task that ends without a stop of ours (its pool closed) is asked for anew.
            MutexLock hold(owner.lock);
            if (owner.task == t)
                owner.live.store(false);
        }
        {
            MutexLock hold(t->mutex);
            t->finished = true;
        }
        t->done.Set();
        t->Release();
    }

    InternalLinkTask& owner;
    void* link;
    void (*step)(void*);
    Mutex mutex;
    Event* stop ZEP_GUARDED_BY(mutex);
    bool cancelled ZEP_GUARDED_BY(mutex);
    bool started ZEP_GUARDED_BY(mutex);
    bool finished ZEP_GUARDED_BY(mutex);
    Event done;
    ChainLinkTask* before; // with a reference of its own
    std::atomic<int> refs;
};

// ChainLink

ChainLink::ChainLink()
    : preceding(nullptr)
    , following(nullptr)
    , stopping(false)
    , starting(false)
{
}

ChainLink::~ChainLink() = default;

void ChainLink::SetThreadPoolToUse(ThreadPool* pool) { chainPool.store(pool); }

ThreadPool* ChainLink::GetThreadPoolToUse() { return chainPool.load(); }

void ChainLink::SetTraceName(String name)
{
    traceName = name;
    buffers.SetTraceName(name);
}

void ChainLink::LinkToPreceeding(ChainLink* link)
{
    preceding = link;
    if (link)
        link->following = this;
}

void ChainLink::LinkToFollowing(ChainLink* link)
{
    following = link;
    if (link)
        link->preceding = this;
}

ChainLink* ChainLink::GetPreceeding() { return preceding; }

void ChainLink::PushProcess() {}

void ChainLink::PullProcess() {}

ChainLink::WalkGuard::WalkGuard(std::atomic<bool>& flag_)
    : flag(flag_)
    , entered(!flag_.exchange(true))
{
}

ChainLink::WalkGuard::~WalkGuard()
{
    if (entered)
        flag.store(false);
}

// External links

void ExternalPushLink::EndWrite()
{
    GetBuffers().EndWrite();
    if (ChainLink* next = GetFollowing())
        next->PushProcess();
}

void ExternalPushLink::StopLinkedProcessing()
{
    StopGuard guard(*this);
    if (guard.Entered() && GetFollowing())
        GetFollowing()->StopLinkedProcessing();
}

void ExternalPushLink::FinishLinkedProcessing()
{
    StopLinkedProcessing();
    ChainLink* next = GetFollowing();
    if (!next)
        return;
    // Each round moves every buffer left at least one link on unless a link can take nothing.
    int const rounds = 4 * (GetBuffers().BufferCount() + 1);
    for (int round = 0; round < rounds && next->ProcessLeft(); ++round) {
    }
}

void ExternalPushLink::StartLinkedProcessing()
{
    StartGuard guard(*this);
    if (guard.Entered() && GetFollowing())
        GetFollowing()->StartLinkedProcessing();
}

bool ExternalPullLink::TestRead()
{
    ChainLink* source = GetPreceeding();
    if (!source)
        return false;
    source->PullProcess();
    return source->GetBuffers().TestRead();
}

unsigned char** ExternalPullLink::BeginRead()
{
    ChainLink* source = GetPreceeding();
    if (!source)
        return nullptr;
    source->PullProcess();
    return source->GetBuffers().BeginRead();
}

unsigned char* ExternalPullLink::ForPeekRead()
{
    ChainLink* source = GetPreceeding();
    return source ? source->GetBuffers().ForPeekRead() : nullptr;
}

void ExternalPullLink::EndRead()
{
    if (ChainLink* source = GetPreceeding())
        source->GetBuffers().EndRead();
}

void ExternalPullLink::StopLinkedProcessing()
{
    StopGuard guard(*this);
    if (guard.Entered() && GetPreceeding())
        GetPreceeding()->StopLinkedProcessing();
}

void ExternalPullLink::StartLinkedProcessing()
{
    StartGuard guard(*this);
    if (guard.Entered() && GetPreceeding())
        GetPreceeding()->StartLinkedProcessing();
}

// The task of an internal link

InternalLinkTask::InternalLinkTask()
    : task(nullptr)
    , stopping(nullptr)
    , live(false)
{
}

InternalLinkTask::~InternalLinkTask()
{
    MutexLock hold(lock);
    if (task) {
        // The owner stops a chain before destroying it; a task still asked for is let go.
        MutexLock holdTask(task->mutex);
        task->cancelled = true;
    }
    if (task)
        task->Release();
    if (stopping)
        stopping->Release();
}

void InternalLinkTask::RunTask(void* task, Event* stop) { ChainLinkTask::Run(task, stop); }

bool InternalLinkTask::TaskRequested()
{
    MutexLock hold(lock);
    if (!task)
        return false;
    MutexLock holdTask(task->mutex);
    return !task->finished;
}

void InternalLinkTask::EnsureTask(char16_t const* name, void (*run)(void*, Event*), void* link,
                                  void (*step)(void*))
{
    bool alive = false;
    if (task) {
        MutexLock holdTask(task->mutex);
        alive = !task->finished;
    }
    if (alive)
        return;
    // A task that ended without a stop of ours (its pool closed) is replaced.
    if (task)
        task->Release();
    ChainLinkTask* fresh = new ChainLinkTask(*this, link, step);
    if (stopping) {
        stopping->refs.fetch_add(1);
        fresh->before = stopping;
    }
    task = fresh;
    live.store(true);
    ThreadPool* pool = ChainLink::GetThreadPoolToUse();
    bool refused = false;
    ErrorInfo* error = pool ? pool->RunTask(String(name), run, fresh, nullptr, &refused)
                            : MakeError(u"No thread pool is set for processing chains; task", String(name));
    if (refused && !error)
        error = MakeError(u"The thread pool is closing and refused the task", String(name));
    if (error) {
        // Refused: logged, and the next step asks again.
        LogAndResetError(error);
        task = nullptr;
        live.store(false);
        fresh->Release();
        fresh->Release();
    }
}

void InternalLinkTask::Start(char16_t const* name, void (*run)(void*, Event*), void* link,
                             void (*step)(void*))
{
    MutexLock hold(lock);
    EnsureTask(name, run, link, step);
}

void InternalLinkTask::Request(char16_t const* name, void (*run)(void*, Event*), void* link,
                               void (*step)(void*))
{
    if (!live.load()) {
        MutexLock hold(lock);
        EnsureTask(name, run, link, step);
    }
    pending.Post();
}

void InternalLinkTask::Wake()
{
    if (live.load())
        pending.Post();
}

void InternalLinkTask::Stop()
{
    ChainLinkTask* t;
    bool wait = false;
    {
        MutexLock hold(lock);
        t = task;
        task = nullptr;
        live.store(false);
        if (!t)
            return;
        MutexLock holdTask(t->mutex);
        if (!t->started) {
            t->cancelled = true;
        } else if (!t->finished) {
            // The task cannot return while this lock is held, so its stop event is still its own.
            t->stop->Set();
            wait = true;
            // A task asked for before this one has returned waits for it.
            t->refs.fetch_add(1);
            if (stopping)
                stopping->Release();
            stopping = t;
        }
    }
    if (wait) {
        // Wakes the task from its wait at once.
        pending.Post();
        SVArray<Event*, Event*> done;
        done.Add(&t->done);
        WaitOnEvents(done, -1);
        MutexLock hold(lock);
        if (stopping == t) {
            stopping = nullptr;
            t->Release();
        }
    }
    pending.Drain();
    t->Release();
}

// InternalPushLink

InternalPushLink::InternalPushLink()
    : coupled(false)
{
}

InternalPushLink::~InternalPushLink() = default;

void InternalPushLink::Step(void* arg)
{
    InternalPushLink* link = static_cast<InternalPushLink*>(arg);
    ChainLink* source = link->GetPreceeding();
    uint64_t const read = source ? source->GetBuffers().ReadsEnded() : 0;
    link->Process();
    // Room made in the preceding ring: a preceding link that stopped for want of it is asked to
    // go on, as no new packet may come to ask it (its own source full and waiting).
    if (source && source->GetBuffers().ReadsEnded() != read)
        if (auto* before = dynamic_cast<InternalPushLink*>(source); before && !before->coupled)
            before->pushTask.Wake();
    if (ChainLink* next = link->GetFollowing())
        next->PushProcess();
}

void InternalPushLink::PushProcess()
{
    if (coupled) {
        Step(this);
        return;
    }
    pushTask.Request(u"InternalPushLink", &DoPushProcessing, this, &Step);
}

void InternalPushLink::DoPushProcessing(void* task, Event* stop) { InternalLinkTask::RunTask(task, stop); }

void InternalPushLink::StopPushPart()
{
    if (!coupled)
        pushTask.Stop();
    if (ChainLink* next = GetFollowing())
        next->StopLinkedProcessing();
}

void InternalPushLink::StopLinkedProcessing()
{
    StopGuard guard(*this);
    if (guard.Entered())
        StopPushPart();
}

bool InternalPushLink::ProcessLeft()
{
    ChainLink* source = GetPreceeding();
    bool const held = source && source->GetBuffers().TestRead();
    if (held)
        Process();
    ChainLink* next = GetFollowing();
    bool const later = next && next->ProcessLeft();
    return held || later;
}

void InternalPushLink::StartPushPart()
{
    if (!coupled)
        pushTask.Start(u"InternalPushLink", &DoPushProcessing, this, &Step);
    if (ChainLink* next = GetFollowing())
        next->StartLinkedProcessing();
}

void InternalPushLink::StartLinkedProcessing()
{
    StartGuard guard(*this);
    if (guard.Entered())
        StartPushPart();
}

// InternalPullLink

InternalPullLink::InternalPullLink() = default;

InternalPullLink::~InternalPullLink() = default;

void InternalPullLink::Step(void* arg)
{
    InternalPullLink* link = static_cast<InternalPullLink*>(arg);
    if (ChainLink* source = link->GetPreceeding())
        source->PullProcess();
    link->Process();
}

void InternalPullLink::PullProcess()
{
    pullTask.Request(u"InternalPullLink", &DoPullProcessing, this, &Step);
}

void InternalPullLink::DoPullProcessing(void* task, Event* stop) { InternalLinkTask::RunTask(task, stop); }

void InternalPullLink::StopPullPart()
{
    if (ChainLink* source = GetPreceeding())
        source->StopLinkedProcessing();
    pullTask.Stop();
}

void InternalPullLink::StopLinkedProcessing()
{
    StopGuard guard(*this);
    if (guard.Entered())
        StopPullPart();
}

void InternalPullLink::StartPullPart()
{
    if (ChainLink* source = GetPreceeding())
        source->StartLinkedProcessing();
    pullTask.Start(u"InternalPullLink", &DoPullProcessing, this, &Step);
}

void InternalPullLink::StartLinkedProcessing()
{
    StartGuard guard(*this);
    if (guard.Entered())
        StartPullPart();
}

// CrossoverLink

void CrossoverLink::StopLinkedProcessing()
{
    StopGuard guard(*this);
    if (!guard.Entered())
        return;
    StopPushPart();
    StopPullPart();
}

void CrossoverLink::StartLinkedProcessing()
{
    StartGuard guard(*this);
    if (!guard.Entered())
        return;
    StartPullPart();
    StartPushPart();
}

// Parallel arrays

ParallelLinkArray::ParallelLinkArray() {}

ParallelLinkArray::~ParallelLinkArray() = default;

void ParallelLinkArray::RemoveParallelLinks()
{
    parallelLinks.DestroyAll();
    allRead.ForceReset();
    allWritten.ForceReset();
}

void ParallelLinkArray::AddLink(ChainLink* link)
{
    ChainLink* source = GetPrevChainLink();
    link->SetPreceedingLink(source);
    if (source)
        source->GetBuffers().SetEndReadNotifyRequired(&allRead);
    link->GetBuffers().SetEndWriteNotifyRequired(&allWritten);
    parallelLinks.Add(link);
    int const n = static_cast<int>(parallelLinks.Size());
    allRead.SetCountdownMode(n);
    allWritten.SetCountdownMode(n);
}

void ParallelLinkArray::ParallelProcess()
{
    ChainLink* source = GetPrevChainLink();
    if (!source || !source->GetBuffers().TestRead() || !GetOwnBuffers().TestWrite())
        return;
    bool const parallel = parallelLinks.Size() > 0;
    if (parallel) {
        // On a pool task the waits also watch the task's stop event, so a stop always ends them.
        Event* stop = runningTaskStop;
        for (CountingSemaphore* countdown : {&allRead, &allWritten}) {
            EventPair const waitFor{{countdown, stop}, stop ? 2u : 1u};
            if (WaitOnEvents(waitFor, -1) != 0)
                return;
        }
    }
    OnParallelLinksDone();
    if (parallel) {
        allRead.Reset();
        allWritten.Reset();
        source->GetBuffers().ForceEndRead();
    }
    OnSharedInputReleased();
    GetOwnBuffers().EndWrite();
}

void ParallelPushLinkArray::PushProcess()
{
    for (size_t i = 0; i < parallelLinks.Size(); ++i)
        parallelLinks[i]->PushProcess();
    InternalPushLink::PushProcess();
}

void ParallelPushLinkArray::StartLinkedProcessing()
{
    for (size_t i = 0; i < parallelLinks.Size(); ++i)
        parallelLinks[i]->StartLinkedProcessing();
    InternalPushLink::StartLinkedProcessing();
}

void ParallelPushLinkArray::Process() { ParallelProcess(); }

void ParallelPullLinkArray::PullProcess()
{
    for (size_t i = 0; i < parallelLinks.Size(); ++i)
        parallelLinks[i]->PullProcess();
    InternalPullLink::PullProcess();
}

void ParallelPullLinkArray::StartLinkedProcessing()
{
    for (size_t i = 0; i < parallelLinks.Size(); ++i)
        parallelLinks[i]->StartLinkedProcessing();
    InternalPullLink::StartLinkedProcessing();
}

void ParallelPullLinkArray::Process() { ParallelProcess(); }

} // namespace ZEP
