// The log folded on a thread of its own: see Checkpointer.h.
#include "service/Checkpointer.h"

#include <iostream>
#include <memory>

#include <sqlite3.h>

#include "service/Database.h"

namespace service {

// The worker starts here and runs until Stop, which the destructor calls before join so that join
// never waits on a thread asleep in Run.
Checkpointer::Checkpointer(std::string path)
    : databasePath(std::move(path))
{
    worker = std::thread([this] { Run(); });
}

Checkpointer::~Checkpointer()
{
    Stop();
    worker.join();
}

void Checkpointer::Watch(Database& connection)
{
    // From here on, each commit on this connection calls Committed on the committing thread with
    // the log's page count.
    sqlite3_wal_hook(connection.Handle(), &Checkpointer::Committed, this);
}

void Checkpointer::Stop()
{
    ZEP::MutexLock guard(lock);
    stopping = true;
    // A fold in progress is cut short so that join does not wait for it; folding is set and
    // cleared only under this lock.
    if (folding)
        sqlite3_interrupt(folding);
    wake.notify_all();
}

int Checkpointer::Committed(void* self, sqlite3* connection, char const* name, int pages)
{
    auto* checkpointer = static_cast<Checkpointer*>(self);
    // A large log is folded at once by the committing connection, a middling one is left to the
    // worker, and a small one waits.
    if (pages >= kFoldAtOnce) {
        // A failure here leaves the log as it is, to be folded by the next commit or the thread.
        sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kFoldFrom) {
        ZEP::MutexLock guard(checkpointer->lock);
        checkpointer->due = true;
        checkpointer->wake.notify_one();
    }
    return SQLITE_OK;
}

void Checkpointer::Run()
{
    std::unique_ptr<Database> own;
    while (true) {
        {
            ZEP::MutexLock guard(lock);
            wake.wait(guard.Native(), [this]() ZEP_REQUIRES(lock) { return stopping || due; });
            if (stopping)
                return;
            // Cleared before folding, so a commit that comes during the fold sets it again and
            // brings one more fold.
            due = false;
        }
        std::string failed;
        try {
            // The worker's own connection is opened at the first fold and again after a
            // DatabaseError has dropped it.
            if (!own)
                own = std::make_unique<Database>(databasePath);
            {
                ZEP::MutexLock guard(lock);
                // Stop may have come while the connection opened; checking under the lock means
                // Stop either sees folding set or Run returns.
                if (stopping)
                    return;
                folding = own->Handle();
            }
            // Passive: it takes what no reader still needs and waits for no one.
            int const result = sqlite3_wal_checkpoint_v2(own->Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                         nullptr, nullptr);
            {
                ZEP::MutexLock guard(lock);
                folding = nullptr;
            }
            // Busy and interrupted folds are expected outcomes and are not reported.
            if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_INTERRUPT)
                failed = sqlite3_errmsg(own->Handle());
        } catch (DatabaseError const& error) {
            failed = error.what();
            own.reset();
        }
        // A failure is told only when its text differs from the last; a success empties told, so a
        // later repeat is told again.
        if (!failed.empty() && failed != told)
            std::cerr << "quillora-service: the log of " << databasePath
                      << " cannot be folded into it: " << failed << "; it grows until it can\n";
        told = failed;
    }
}

} // namespace service
