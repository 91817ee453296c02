// Links of a processing chain: fixed-size buffers travel from a source to a sink through
// the links' rings, driven from the source end (push) or the sink end (pull). Links that
// process on their own run a task on the thread pool given to SetThreadPoolToUse.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zeputil/RotatingFixedBuffers.h>

#include <atomic>

namespace ZEP {

class ThreadPool;
struct ChainLinkTask;

class ChainLink {
protected:
    ChainLink();
    virtual ~ChainLink();

public:
    ChainLink(ChainLink const&) = delete;
    ChainLink& operator=(ChainLink const&) = delete;

    // The pool on which every internal link of the process runs its task.
    static void SetThreadPoolToUse(ThreadPool* pool);
    static ThreadPool* GetThreadPoolToUse();

    RotatingFixedBuffers& GetBuffers() { return buffers; }
    // Sets only this link's preceding link, with no back reference.
    void SetPreceedingLink(ChainLink* link) { preceding = link; }
    void SetTraceName(String name);
    String GetTraceName() const { return traceName; }

    virtual void LinkToPreceeding(ChainLink* link);
    virtual void LinkToFollowing(ChainLink* link);
    virtual ChainLink* GetPreceeding();
    // The preceding link has ended a write into its ring.
    virtual void PushProcess();
    // The following link wants a buffer.
    virtual void PullProcess();
    // Stops this link's processing and passes the stop on.
    virtual void StopLinkedProcessing() = 0;
    // On the thread that starts the chain: makes this link's task and gives it to the pool, then
    // passes the start on, so that the steps asked for while the chain runs only post to the
    // tasks (a device's thread allocates and starts nothing).
    virtual void StartLinkedProcessing() {}
    // Once the chain's tasks have stopped, on the caller's thread: one step of this link and of
    // those after it on what their preceding rings still hold; true when any held something.
    virtual bool ProcessLeft() { return false; }

protected:
    // One processing step: at most one buffer in from the preceding ring, at most one out.
    virtual void Process() = 0;

    ChainLink* GetFollowing() const { return following; }

    // Marks a stop (a start) under way on this link for its lifetime, so that one that comes
    // back around the chain (push links meeting pull links) ends where it began.
    class WalkGuard {
    public:
        explicit WalkGuard(std::atomic<bool>& flag);
        ~WalkGuard();
        WalkGuard(WalkGuard const&) = delete;
        WalkGuard& operator=(WalkGuard const&) = delete;
        bool Entered() const { return entered; }

    private:
        std::atomic<bool>& flag;
        bool entered;
    };
    class StopGuard : public WalkGuard {
    public:
        explicit StopGuard(ChainLink& link)
            : WalkGuard(link.stopping)
        {
        }
    };
    class StartGuard : public WalkGuard {
    public:
        explicit StartGuard(ChainLink& link)
            : WalkGuard(link.starting)
        {
        }
    };

private:
    friend struct ChainLinkTask;

    ChainLink* preceding;
    ChainLink* following;
    RotatingFixedBuffers buffers;
    String traceName;
    std::atomic<bool> stopping;
    std::atomic<bool> starting;
};

// The chain entry, written by outside code into its own ring.
class ExternalPushLink : public ChainLink {
public:
    ExternalPushLink() = default;
    ~ExternalPushLink() override = default;

    bool TestWrite() { return GetBuffers().TestWrite(); }
    unsigned char** BeginWrite() { return GetBuffers().BeginWrite(); }
    unsigned char* ForOverWrite() { return GetBuffers().ForOverWrite(); }
    void WriteReplace(unsigned char* buffer) { GetBuffers().WriteReplace(buffer); }
    // Ends the write on the own ring, then pushes the following link.
    virtual void EndWrite();
    void StopLinkedProcessing() override;
    void StartLinkedProcessing() override;
    // Stops the chain, then takes what its rings still hold through its links on the caller's
    // thread, so that nothing written before the stop is lost however far behind the chain was.
    void FinishLinkedProcessing();
};

// The chain exit: outside code reads the preceding link's ring.
class ExternalPullLink : public ChainLink {
public:
    ExternalPullLink() = default;
    ~ExternalPullLink() override = default;

    bool TestRead();
    // Asks the preceding link for a buffer, then returns the one ready, or null.
    virtual unsigned char** BeginRead();
    unsigned char* ForPeekRead();
    void EndRead();
    void StopLinkedProcessing() override;
    void StartLinkedProcessing() override;
};

// The pool task of a link, or of any part of a chain that works off the device's thread: steps
// are asked for from any thread and run one by one on the task.
class InternalLinkTask {
public:
    InternalLinkTask();
    ~InternalLinkTask();
    InternalLinkTask(InternalLinkTask const&) = delete;
    InternalLinkTask& operator=(InternalLinkTask const&) = delete;

    bool TaskRequested();
    // Read without a lock: a task is requested and has not ended, so Request only posts.
    bool Live() const { return live.load(); }

    // Asks the pool for the task unless one is requested and alive.
    void Start(char16_t const* name, void (*task)(void*, Event*), void* link, void (*step)(void*));
    // Adds one pending step to the task. With the task alive this takes no lock and never waits,
    // so a device's thread may ask; only a chain that was not started has its task made here.
    void Request(char16_t const* name, void (*task)(void*, Event*), void* link, void (*step)(void*));
    // Adds one pending step to a task that is alive; never makes one. Takes no lock and never waits.
    void Wake();
    // Stops the task: at once when it has not started (it will then never touch the link),
    // else by its stop event, waiting until it has returned.
    void Stop();

    // The pool task function to give Start and Request.
    static void RunTask(void* task, Event* stop);

private:
    friend struct ChainLinkTask;

    // The task made and given to the pool unless one is alive.
    void EnsureTask(char16_t const* name, void (*task)(void*, Event*), void* link, void (*step)(void*))
        ZEP_REQUIRES(lock);

    Mutex lock;
    ChainLinkTask* task ZEP_GUARDED_BY(lock); // the requested task, null when none
    // A task being stopped, held until it has returned.
    ChainLinkTask* stopping ZEP_GUARDED_BY(lock);
    // A task is requested and has not ended: a step needs only a post.
    std::atomic<bool> live;
    WakeSemaphore pending;
};

// A push-driven link processing on a pool task or, when coupled, on the caller's thread.
class InternalPushLink : public virtual ChainLink {
public:
    InternalPushLink();
    ~InternalPushLink() override;

    // From now on the link processes on the thread that calls its PushProcess.
    void CoupleToPredecessor() { coupled = true; }
    bool TaskRequested() { return pushTask.TaskRequested(); }

    void PushProcess() override;
    void StopLinkedProcessing() override;
    void StartLinkedProcessing() override;
    bool ProcessLeft() override;

    static void DoPushProcessing(void* link, Event* stop);

protected:
    // The own task's stop, then the following link's.
    void StopPushPart();
    // The own task's start, then the following link's.
    void StartPushPart();

    InternalLinkTask pushTask;

private:
    static void Step(void* link);

    bool coupled;
};

// A pull-driven link processing on a pool task.
class InternalPullLink : public virtual ChainLink {
public:
    InternalPullLink();
    ~InternalPullLink() override;

    bool TaskRequested() { return pullTask.TaskRequested(); }

    void PullProcess() override;
    void StopLinkedProcessing() override;
    void StartLinkedProcessing() override;

    static void DoPullProcessing(void* link, Event* stop);

protected:
    // The preceding link's stop, then the own task's.
    void StopPullPart();
    // The preceding link's start, then the own task's.
    void StartPullPart();

    InternalLinkTask pullTask;

private:
    static void Step(void* link);
};

// Push-driven on its input side, read by a pull-driven side.
class CrossoverLink : public InternalPushLink, public InternalPullLink {
public:
    CrossoverLink() = default;
    ~CrossoverLink() override = default;

    void PullProcess() override {}
    void StopLinkedProcessing() override;
    void StartLinkedProcessing() override;
};

// Feeds one input buffer to several internal links at once and completes when all are done.
class ParallelLinkArray {
protected:
    ParallelLinkArray();

public:
    virtual ~ParallelLinkArray();
    ParallelLinkArray(ParallelLinkArray const&) = delete;
    ParallelLinkArray& operator=(ParallelLinkArray const&) = delete;

    virtual RotatingFixedBuffers& GetOwnBuffers() = 0;
    virtual ChainLink* GetPrevChainLink() = 0;

    // Empties the list and force-resets both countdowns.
    void RemoveParallelLinks();

protected:
    // Every parallel link has read the shared input and written its output.
    virtual void OnParallelLinksDone() = 0;
    // The shared input has been released; the own output is about to be ended.
    virtual void OnSharedInputReleased() = 0;

    void AddLink(ChainLink* link);
    // One step of the array; on a chain task its waits also end on the task's stop.
    void ParallelProcess();

    SVArray<ChainLink*, ChainLink*> parallelLinks;
    CountingSemaphore allRead;
    CountingSemaphore allWritten;
};

class ParallelPushLinkArray : public InternalPushLink, public ParallelLinkArray {
public:
    ParallelPushLinkArray() = default;

    void AddParallelLink(InternalPushLink* link) { AddLink(link); }
    void PushProcess() override;
    void StartLinkedProcessing() override;
    RotatingFixedBuffers& GetOwnBuffers() override { return GetBuffers(); }
    ChainLink* GetPrevChainLink() override { return GetPreceeding(); }

protected:
    void Process() override;
};

class ParallelPullLinkArray : public InternalPullLink, public ParallelLinkArray {
public:
    ParallelPullLinkArray() = default;

    void AddParallelLink(InternalPullLink* link) { AddLink(link); }
    void PullProcess() override;
    void StartLinkedProcessing() override;
    RotatingFixedBuffers& GetOwnBuffers() override { return GetBuffers(); }
    ChainLink* GetPrevChainLink() override { return GetPreceeding(); }

protected:
    void Process() override;
};

} // namespace ZEP
