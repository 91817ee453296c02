// Files the mail that requests queue in the database into the outbox, within the mail bounds: a
// request files its own mail at once (claimed before its change is seen), and a thread of its own
// files the rest, looks again every second at the mail the bounds held back, and puts the files on
// disc a few at a time before it marks their rows filed and wakes the sender. Mail left from
// before a start waits until Opened.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/MailLimits.h"
#include "service/MailSender.h"
#include "service/Outbox.h"
#include "zepgen/Sync.h"

namespace service {

class Database;

class MailFiling {
public:
    // db is the connection of the changes, used under writeLock; the thread opens its own.
    MailFiling(std::string databasePath, Database& db, ZEP::Mutex& writeLock, MailLimits& limits,
               Outbox const& outbox, MailSender& sender);
    ~MailFiling();
    MailFiling(MailFiling const&) = delete;
    MailFiling& operator=(MailFiling const&) = delete;

    // Starts the thread; mail up to `leftover` was queued before the start.
    void Start(int64_t leftover);
    // The port is open: the mail left from before the start is filed too.
    void Opened();
    // Ends the thread's work and every wait for it; what is left is filed after the next start.
    void Stop();
    // Runs emptyDatabase with no pass under way, then forgets the mail and empties the outbox.
    void Reset(std::function<void()> const& emptyDatabase);

    // A request claims its mail before its change is seen by the filing thread, and lets it go
    // when the change is not kept.
    void Claim(std::vector<MailMessage> const& mails, bool claim);
    // Files a request's mail (its messages, when it mailed few) and wakes the filing thread.
    void Queued(std::vector<MailMessage> const& mails);
    // Waits (at most `within`) until every mail queued so far is filed or held back by the
    // bounds; false when the time ran out.
    bool Handled(std::chrono::milliseconds within);

private:
    // The thread: files queued mail whenever there is some, and looks at the mail held back by
    // the bounds again every second.
    void Run();
    // Files the queued mail that the bounds let go, a bounded batch at a time: the mail after the
    // last looked at, or, again, all that is not filed.
    void FileQueued(Database& reader, bool again);
    // Files one mail unless the bounds hold it back, its file cannot be written or another
    // thread has it (claimed, unless claimedBefore by this one); whether it was filed.
    bool FileOne(MailMessage const& message, bool claimedBefore);
    void Release(std::vector<int64_t> const& ids);
    bool FiledNotOnDisc();
    // Puts the files of the mail filed on disc, oldest first, at most `most` of them, and marks
    // their rows filed; then they are sent. When yielding, it stops once new mail is due.
    void PutFiledOnDisc(size_t most, bool yielding);

    std::string const databasePath;
    Database& db ZEP_GUARDED_BY(writeLock);
    ZEP::Mutex& writeLock;
    MailLimits& limits;
    Outbox const& outbox;
    MailSender& sender;
    ZEP::CritSection deliverLock; // held by the filing thread's passes
    ZEP::Mutex fileLock; // held a moment for each mail filed, by a request or the filing thread
    std::set<int64_t> claimed ZEP_GUARDED_BY(fileLock); // mail being filed or filed, its row not yet marked
    std::vector<int64_t>
        notOnDisc ZEP_GUARDED_BY(fileLock); // mail filed, its file not yet on disc nor its row marked
    std::chrono::steady_clock::time_point notOnDiscSince ZEP_GUARDED_BY(fileLock);
    ZEP::Mutex mailLock;
    std::condition_variable mailWake; // the filing thread's
    std::condition_variable mailDone; // the waiting requests'
    bool mailDue ZEP_GUARDED_BY(mailLock) = false;
    bool heldDue ZEP_GUARDED_BY(mailLock) = false; // the mail not filed is to be looked at again
    bool opened ZEP_GUARDED_BY(mailLock) = false;
    int64_t leftoverCeiling ZEP_GUARDED_BY(mailLock) = 0; // mail up to this id was left from before the start
    int64_t handledThrough ZEP_GUARDED_BY(mailLock) = 0; // mail up to this id is filed or held back
    std::atomic<bool> stopping{false};
    std::thread filer;
};

} // namespace service
