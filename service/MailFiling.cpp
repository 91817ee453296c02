// The filing thread and the requests' own filing: see MailFiling.h.
#include "service/MailFiling.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>

#include "service/Database.h"

namespace service {

namespace {

// Mails filed per batch: a batch is what delivery holds in memory.
constexpr int kMailBatch = 32;
// Filed mail is put on disc, a few files at a time, once no new mail has come for this long; while
// mail keeps coming, a few files each time the oldest has waited a second.
constexpr std::chrono::milliseconds kQuietBeforeDisc{20};
constexpr size_t kFilesOnDiscAtOnce = 16;
} // namespace

MailFiling::MailFiling(std::string database, Database& changes, ZEP::Mutex& changing, MailLimits& bounds,
                       Outbox const& files, MailSender& through)
    : databasePath(std::move(database))
    , db(changes)
    , writeLock(changing)
    , limits(bounds)
    , outbox(files)
    , sender(through)
{
}

MailFiling::~MailFiling()
{
    Stop();
    if (filer.joinable())
        filer.join();
}

void MailFiling::Start(int64_t leftover)
{
    {
        ZEP::MutexLock hold(mailLock);
        leftoverCeiling = handledThrough = leftover;
    }
    filer = std::thread([this] { Run(); });
}

void MailFiling::Opened()
{
    {
        ZEP::MutexLock hold(mailLock);
        opened = true;
        mailDue = true;
        heldDue = true;
    }
    mailWake.notify_all();
}

void MailFiling::Stop()
{
    {
        ZEP::MutexLock hold(mailLock);
        stopping = true;
    }
    mailWake.notify_all();
    mailDone.notify_all();
}

void MailFiling::Reset(std::function<void()> const& emptyDatabase)
{
    ZEP::CritSectionLock delivering(&deliverLock);
    emptyDatabase();
    {
        ZEP::MutexLock hold(mailLock);
        leftoverCeiling = handledThrough = 0;
    }
    {
        ZEP::MutexLock hold(fileLock);
        notOnDisc.clear();
        claimed.clear();
    }
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(outbox.Folder(), error))
        std::filesystem::remove(entry.path(), error);
}

void MailFiling::Run()
{
    std::unique_ptr<Database> reader;
    auto lastLook = std::chrono::steady_clock::now();
    while (true) {
        bool again = false;
        bool toDisc = false;
        bool const waiting = FiledNotOnDisc();
        {
            ZEP::MutexLock hold(mailLock);
            bool const due =
                mailWake.wait_for(hold.Native(), waiting ? kQuietBeforeDisc : std::chrono::seconds(1),
                                  [this]() ZEP_REQUIRES(mailLock) { return stopping || mailDue; });
            if (stopping)
                return;
            // Mail filed and not yet on disc goes there once the mail stops coming for a moment.
            toDisc = waiting && !due;
            mailDue = false;
            // The mail held back by the bounds, or left from before the start, is looked at again
            // once a second; new mail at once, from where the last look ended.
            auto const now = std::chrono::steady_clock::now();
            again = heldDue || now - lastLook >= std::chrono::seconds(1);
            if (again) {
                heldDue = false;
                lastLook = now;
            }
        }
        try {
            if (!reader)
                reader = std::make_unique<Database>(databasePath);
            if (toDisc)
                PutFiledOnDisc(std::numeric_limits<size_t>::max(), true);
            else
                FileQueued(*reader, again);
        } catch (DatabaseError const& error) {
            std::cerr << "quillora-service: outbox: " << databasePath << ": " << error.what()
                      << "; the mail is filed once the database can be read and written\n";
            reader.reset();
        }
    }
}

void MailFiling::FileQueued(Database& reader, bool again)
{
    ZEP::CritSectionLock guard(&deliverLock);
    int64_t after = 0;
    {
        ZEP::MutexLock hold(mailLock);
        // The mail left from before a stop waits for the port.
        if (!opened)
            after = leftoverCeiling;
        // Mail up to handledThrough was filed or held back: only a second look goes over it.
        if (!again)
            after = std::max(after, handledThrough);
    }
    while (!stopping) {
        auto const batch = Outbox::Unfiled(reader, after, kMailBatch);
        if (batch.empty())
            break;
        for (auto const& message : batch) {
            if (stopping)
                break;
            after = message.id;
            // Beyond the bounds, a mail waits for the window; one that cannot be written is
            // tried again on the next pass, and one filed already (by its request, or waiting to
            // go on disc) is passed over. A mail's file is whole in the outbox at once, and on
            // disc with the others filed about then; its row stays unfiled until it is.
            FileOne(message, false);
        }
        {
            ZEP::MutexLock hold(mailLock);
            handledThrough = std::max(handledThrough, after);
        }
        mailDone.notify_all();
        bool due = false;
        {
            ZEP::MutexLock hold(fileLock);
            due = !notOnDisc.empty() &&
                std::chrono::steady_clock::now() - notOnDiscSince >= std::chrono::seconds(1);
        }
        if (due)
            PutFiledOnDisc(kFilesOnDiscAtOnce, false);
    }
}

bool MailFiling::FiledNotOnDisc()
{
    ZEP::MutexLock hold(fileLock);
    return !notOnDisc.empty();
}

void MailFiling::PutFiledOnDisc(size_t most, bool yielding)
{
    ZEP::CritSectionLock guard(&deliverLock);
    for (size_t done = 0; done < most && !stopping;) {
        std::vector<int64_t> filed;
        {
            ZEP::MutexLock hold(fileLock);
            size_t const count = std::min({notOnDisc.size(), kFilesOnDiscAtOnce, most - done});
            if (count == 0)
                break;
            filed.assign(notOnDisc.begin(), notOnDisc.begin() + static_cast<std::ptrdiff_t>(count));
            notOnDisc.erase(notOnDisc.begin(), notOnDisc.begin() + static_cast<std::ptrdiff_t>(count));
            done += count;
        }
        // Files that could not be put on disc are written again by the next second look.
        bool marked = false;
        try {
            if (outbox.PutOnDisc(filed)) {
                ZEP::MutexLock writing(writeLock);
                Transaction transaction(db);
                for (int64_t id : filed)
                    Outbox::MarkFiled(db, id);
                transaction.Commit();
                marked = true;
            }
        } catch (...) {
            Release(filed);
            throw;
        }
        Release(filed);
        if (marked)
            sender.Wake();
        if (yielding) {
            ZEP::MutexLock hold(mailLock);
            if (mailDue)
                break;
        }
    }
    ZEP::MutexLock hold(fileLock);
    notOnDiscSince = std::chrono::steady_clock::now();
}

bool MailFiling::Handled(std::chrono::milliseconds within)
{
    int64_t last = 0;
    {
        ZEP::MutexLock writing(writeLock);
        auto newest = db.Prepare("SELECT coalesce(max(id), 0) FROM mails");
        newest.Step();
        last = newest.Int(0);
    }
    ZEP::MutexLock hold(mailLock);
    mailDue = true;
    mailWake.notify_all();
    return mailDone.wait_for(hold.Native(), within,
                             [&]() ZEP_REQUIRES(mailLock) { return handledThrough >= last; });
}

void MailFiling::Claim(std::vector<MailMessage> const& mails, bool claim)
{
    ZEP::MutexLock hold(fileLock);
    for (auto const& message : mails)
        if (claim)
            claimed.insert(message.id);
        else
            claimed.erase(message.id);
}

void MailFiling::Release(std::vector<int64_t> const& ids)
{
    ZEP::MutexLock hold(fileLock);
    for (int64_t id : ids)
        claimed.erase(id);
}

bool MailFiling::FileOne(MailMessage const& message, bool claimedBefore)
{
    {
        ZEP::MutexLock hold(fileLock);
        if (!claimedBefore && !claimed.insert(message.id).second)
            return false;
        if (!limits.Fits(message.sender, message.to, 0, 0)) {
            claimed.erase(message.id);
            return false;
        }
        limits.Add(message.sender, {message.to});
    }
    bool const written = outbox.File(message, true);
    ZEP::MutexLock hold(fileLock);
    if (!written) {
        claimed.erase(message.id);
        return false;
    }
    if (notOnDisc.empty())
        notOnDiscSince = std::chrono::steady_clock::now();
    notOnDisc.push_back(message.id);
    return true;
}

void MailFiling::Queued(std::vector<MailMessage> const& mails)
{
    for (auto const& message : mails)
        FileOne(message, true);
    {
        ZEP::MutexLock hold(mailLock);
        mailDue = true;
    }
    mailWake.notify_all();
}

} // namespace service
