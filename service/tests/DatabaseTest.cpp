// Statements kept prepared on a connection: each use starts afresh with its own bindings.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <thread>
#include <vector>

#include <testsupport/TempFolder.h>

#include "service/Database.h"

using service::Database;
using service::DatabaseError;

namespace {

// Counts the statements the connection currently holds prepared, by walking sqlite3_next_stmt from
// nullptr until it returns null; a count of 1 after several uses shows one statement was kept and
// reused rather than a new one made each time.
int Statements(Database& db)
{
    int count = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db.Handle(), nullptr); stmt;
         stmt = sqlite3_next_stmt(db.Handle(), stmt))
        ++count;
    return count;
}

// Prepares the query anew on each call and joins the names read, each followed by ';': from 2
// gives "O'Brien;Офелия;", and from 4, matching no row, gives "".
std::string Names(Database& db, int64_t from)
{
    auto names = db.Prepare("SELECT name FROM cast_list WHERE id >= ? ORDER BY id");
    names.Bind(from);
    std::string all;
    while (names.Step())
        all += names.Text(0) + ";";
    return all;
}

// Members are initialised in declaration order, so the temporary folder exists before db opens a
// file inside it; each test gets a fresh folder and database.
class DatabaseTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"databasetest"};
    Database db{folder.Path("test.db")};

    void SetUp() override
    {
        db.Exec("CREATE TABLE cast_list(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)");
        // The doubled quote and the non-ASCII names check that text goes in and comes back byte
        // for byte.
        db.Exec("INSERT INTO cast_list(id, name) VALUES(1, 'Zoë'), (2, 'O''Brien'), (3, 'Офелия')");
    }
};

TEST_F(DatabaseTest, AStatementStaysPreparedAfterItsUse)
{
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    // Still one after the second call: the second Prepare of the same text reused the kept
    // statement.
    EXPECT_EQ(Statements(db), 1);
    EXPECT_EQ(Names(db, 2), "O'Brien;Офелия;");
    EXPECT_EQ(Statements(db), 1);
}

TEST_F(DatabaseTest, RepeatedUsesTakeTheirOwnBindings)
{
    // Bindings alternate between rounds, so any binding or cursor left from the previous use would
    // show up as a wrong string.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Names(db, 3), "Офелия;");
        EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
        EXPECT_EQ(Names(db, 4), "");
    }
}

TEST_F(DatabaseTest, AStatementLeftMidStepStartsAgain)
{
    {
        auto names = db.Prepare("SELECT name FROM cast_list WHERE id >= ? ORDER BY id");
        names.Bind(1);
        // Only the first row is read; the statement is destroyed with rows still pending.
        ASSERT_TRUE(names.Step());
        EXPECT_EQ(names.Text(0), "Zoë");
    }
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    // The half-read statement holds no read transaction open.
    EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
    // An immediate write transaction that begins and commits shows the abandoned read left no lock
    // behind.
    db.Exec("BEGIN IMMEDIATE");
    db.Exec("COMMIT");
}

TEST_F(DatabaseTest, TheSameTextTwiceAtOnceIsTwoStatements)
{
    // The outer statement stays mid-step while Names prepares the same text, so Names must get a
    // second statement; reusing this one would reset it and lose its place at O'Brien.
    auto outer = db.Prepare("SELECT name FROM cast_list WHERE id >= ? ORDER BY id");
    outer.Bind(2);
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    EXPECT_EQ(outer.Text(0), "O'Brien");
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ(outer.Text(0), "Офелия");
    EXPECT_FALSE(outer.Step());
}

TEST_F(DatabaseTest, AFailedStatementCanBeUsedAgain)
{
    char const* const insert = "INSERT INTO cast_list(id, name) VALUES(?, ?)";
    // The duplicate name breaks UNIQUE, so Run throws; the same text is then prepared and run
    // successfully.
    EXPECT_THROW(db.Prepare(insert).Bind(4).Bind("Zoë").Run(), DatabaseError);
    db.Prepare(insert).Bind(4).Bind("Puck").Run();
    EXPECT_EQ(Names(db, 4), "Puck;");
}

TEST_F(DatabaseTest, AStatementFollowsAChangedSchema)
{
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    db.Exec("DROP TABLE cast_list");
    // With the table gone the kept statement throws; once the table is made again, with name as
    // its third column, it reads the new column layout.
    EXPECT_THROW(Names(db, 1), DatabaseError);
    db.Exec("CREATE TABLE cast_list(id INTEGER PRIMARY KEY, extra TEXT, name TEXT)");
    db.Exec("INSERT INTO cast_list(id, extra, name) VALUES(7, 'x', 'Puck')");
    EXPECT_EQ(Names(db, 1), "Puck;");
    db.Exec("ALTER TABLE cast_list ADD COLUMN later TEXT");
    EXPECT_EQ(Names(db, 1), "Puck;");
}

TEST_F(DatabaseTest, ABindingIsNotCarriedIntoTheNextUse)
{
    char const* const insert = "INSERT INTO cast_list(id, name) VALUES(?, ?)";
    db.Prepare(insert).Bind(4).Bind("Puck").Run();
    // Only the first parameter bound: the name left unbound is NULL, refused by NOT NULL.
    EXPECT_THROW(db.Prepare(insert).Bind(5).Run(), DatabaseError);
    EXPECT_EQ(Names(db, 4), "Puck;");
}

TEST_F(DatabaseTest, AKeptStatementSeesWhatAnotherConnectionCommitted)
{
    // A second connection to the same file, with its own kept statements.
    Database other(folder.Path("test.db"));
    {
        // Left mid-step: its reset must end the read, or the next use would see this snapshot.
        auto names = db.Prepare("SELECT name FROM cast_list WHERE id >= ? ORDER BY id");
        names.Bind(1);
        ASSERT_TRUE(names.Step());
    }
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    other.Prepare("INSERT INTO cast_list(id, name) VALUES(?, ?)").Bind(4).Bind("Ærø-Łódź").Run();
    // The row committed by the other connection must appear, so the reused statement takes a fresh
    // snapshot.
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;Ærø-Łódź;");
    // The table made again by the other connection, its columns in another order.
    other.Exec("DROP TABLE cast_list");
    other.Exec("CREATE TABLE cast_list(extra TEXT, name TEXT, id INTEGER PRIMARY KEY)");
    other.Exec("INSERT INTO cast_list(extra, name, id) VALUES('x', 'Puck', 9)");
    EXPECT_EQ(Names(db, 1), "Puck;");
}

TEST_F(DatabaseTest, AReopenedConnectionPreparesAfresh)
{
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    auto reopened = std::make_unique<Database>(folder.Path("test.db"));
    // A new connection holds no statements, since kept statements belong to a single connection.
    EXPECT_EQ(Statements(*reopened), 0);
    EXPECT_EQ(Names(*reopened, 2), "O'Brien;Офелия;");
    reopened.reset();
    db.Exec("DELETE FROM cast_list WHERE id = 2");
    // Reopened after the delete, it reads the current rows, not what an earlier connection held.
    reopened = std::make_unique<Database>(folder.Path("test.db"));
    EXPECT_EQ(Names(*reopened, 2), "Офелия;");
}

TEST_F(DatabaseTest, ConnectionsOnTwoThreadsKeepStatementsOfTheirOwn)
{
    std::vector<std::unique_ptr<Database>> connections;
    for (int i = 0; i < 2; ++i)
        connections.push_back(std::make_unique<Database>(folder.Path("test.db")));
    std::vector<std::string> wrong(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            Database& mine = *connections[static_cast<size_t>(i)];
            for (int round = 0; round < 300; ++round) {
                // Cycles through 1 to 4, offset by the thread index so the two threads run
                // different bindings at once: in round 0, thread 0 reads from 1 and thread 1 reads
                // from 2.
                int64_t const from = (round + i) % 4 + 1;
                std::string const expected = from == 1 ? "Zoë;O'Brien;Офелия;"
                    : from == 2                        ? "O'Brien;Офелия;"
                    : from == 3                        ? "Офелия;"
                                                       : "";
                std::string const got = Names(mine, from);
                // Each thread writes only its own slot and keeps only its first mismatch.
                if (got != expected && wrong[static_cast<size_t>(i)].empty())
                    wrong[static_cast<size_t>(i)] = "from " + std::to_string(from) + ": " + got;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong[0], "");
    EXPECT_EQ(wrong[1], "");
    for (auto& connection : connections) {
        // Each connection ends with exactly one kept statement, owned by its own handle.
        EXPECT_EQ(Statements(*connection), 1);
        sqlite3_stmt* kept = sqlite3_next_stmt(connection->Handle(), nullptr);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(sqlite3_db_handle(kept), connection->Handle());
    }
}

} // namespace
