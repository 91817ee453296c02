// Folds the database's write-ahead log back into the database on a thread of its own, so that no
// change waits for it: SQLite would fold it in the commit that takes the log past its threshold,
// while that request still holds the service's one turn to write. A connection watched reports
// each commit; past kFoldFrom pages in the log the thread is woken, and past kFoldAtOnce (the
// thread fallen behind) the committing connection folds the log itself, as SQLite would.
#pragma once

#include <condition_variable>
#include <string>
#include <thread>

#include "zepgen/Sync.h"

struct sqlite3;

namespace service {

class Database;

class Checkpointer {
public:
    static constexpr int kFoldFrom = 1000;
    static constexpr int kFoldAtOnce = 16000;

    explicit Checkpointer(std::string databasePath);
    ~Checkpointer();
    Checkpointer(Checkpointer const&) = delete;
    Checkpointer& operator=(Checkpointer const&) = delete;

    // Its commits report to this from now on; it must go before this does.
    void Watch(Database& connection);
    // Ends the thread, cutting a fold under way short (the rest is folded later).
    void Stop();

private:
    static int Committed(void* self, sqlite3* connection, char const* name, int pages);
    void Run();

    std::string const databasePath;
    ZEP::Mutex lock;
    std::condition_variable wake;
    bool due ZEP_GUARDED_BY(lock) = false;
    bool stopping ZEP_GUARDED_BY(lock) = false;
    sqlite3* folding ZEP_GUARDED_BY(lock) = nullptr; // the thread's connection, while it folds
    std::string told; // the last failure said on stderr, of the thread's
    std::thread worker;
};

} // namespace service
