// The log folded on the checkpointer's thread: a commit never folds it itself until the thread has
// fallen far behind, and the thread folds it soon after it passes its threshold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>

#include "service/Checkpointer.h"
#include "service/Database.h"

using service::Checkpointer;
using service::Database;

namespace {

class CheckpointerTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"checkpointertest"};
    std::string const path = folder.Path("Zoë's productions.db");

    // Commits of about this many pages of the log each, a transaction a commit.
    static void Commit(Database& db, int pages, int commits)
    {
        for (int i = 0; i < commits; ++i) {
            service::Transaction transaction(db);
            db.Prepare("INSERT INTO pieces(bytes) VALUES(randomblob(?))").Bind(int64_t{pages} * 4096).Run();
            transaction.Commit();
        }
    }

    // The database file itself: it grows only as the log is folded into it.
    uintmax_t Folded() const { return std::filesystem::file_size(path); }

    static Database& Made(Database& db)
    {
        db.Exec("PRAGMA page_size=4096");
        db.Exec("CREATE TABLE IF NOT EXISTS pieces(id INTEGER PRIMARY KEY, bytes BLOB)");
        return db;
    }
};

TEST_F(CheckpointerTest, ACommitLeavesTheLogToTheThreadUntilItFallsFarBehind)
{
    Checkpointer checkpointer(path);
    checkpointer.Stop(); // the thread gone: only commits could fold
    Database db(path);
    Made(db);
    checkpointer.Watch(db);
    uintmax_t const empty = Folded();
    Commit(db, 200, Checkpointer::kFoldFrom / 200 + 2);
    EXPECT_EQ(Folded(), empty) << "a commit folded the log below " << Checkpointer::kFoldAtOnce << " pages";
    Commit(db, 1000, Checkpointer::kFoldAtOnce / 1000 + 1);
    EXPECT_GT(Folded(), uintmax_t{Checkpointer::kFoldAtOnce} * 4096 / 2);
}

TEST_F(CheckpointerTest, TheThreadFoldsTheLogOncePastItsThresholdAndAStopEndsIt)
{
    Checkpointer checkpointer(path);
    Database db(path);
    Made(db);
    checkpointer.Watch(db);
    Commit(db, 400, Checkpointer::kFoldFrom / 400 + 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Folded() >= uintmax_t{Checkpointer::kFoldFrom} * 4096; },
                                       std::chrono::seconds(30)))
        << Folded();
    // Folded again after more commits, by the same thread.
    uintmax_t const once = Folded();
    Commit(db, 400, Checkpointer::kFoldFrom / 400 + 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Folded() > once; }, std::chrono::seconds(30)))
        << Folded();
    checkpointer.Stop();
    Commit(db, 400, Checkpointer::kFoldFrom / 400 + 1); // reports to a thread gone: nothing waits
}

} // namespace
