// Statements kept prepared on a connection: each use starts afresh with its own bindings.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <testsupport/TempFolder.h>

#include "service/Database.h"

using service::Database;
using service::DatabaseError;

namespace {

int Statements(Database& db)
{
    int count = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db.Handle(), nullptr); stmt;
         stmt = sqlite3_next_stmt(db.Handle(), stmt))
        ++count;
    return count;
}

std::string Names(Database& db, int64_t from)
{
    auto names = db.Prepare("SELECT name FROM cast_list WHERE id >= ? ORDER BY id");
    names.Bind(from);
    std::string all;
    while (names.Step())
        all += names.Text(0) + ";";
    return all;
}

class DatabaseTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"databasetest"};
    Database db{folder.Path("test.db")};

    void SetUp() override
    {
        db.Exec("CREATE TABLE cast_list(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)");
        db.Exec("INSERT INTO cast_list(id, name) VALUES(1, 'Zoë'), (2, 'O''Brien'), (3, 'Офелия')");
    }
};

TEST_F(DatabaseTest, AStatementStaysPreparedAfterItsUse)
{
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    EXPECT_EQ(Statements(db), 1);
    EXPECT_EQ(Names(db, 2), "O'Brien;Офелия;");
    EXPECT_EQ(Statements(db), 1);
}

TEST_F(DatabaseTest, RepeatedUsesTakeTheirOwnBindings)
{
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
        ASSERT_TRUE(names.Step());
        EXPECT_EQ(names.Text(0), "Zoë");
    }
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    // The half-read statement holds no read transaction open.
    EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
    db.Exec("BEGIN IMMEDIATE");
    db.Exec("COMMIT");
}

TEST_F(DatabaseTest, TheSameTextTwiceAtOnceIsTwoStatements)
{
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
    EXPECT_THROW(db.Prepare(insert).Bind(4).Bind("Zoë").Run(), DatabaseError);
    db.Prepare(insert).Bind(4).Bind("Puck").Run();
    EXPECT_EQ(Names(db, 4), "Puck;");
}

TEST_F(DatabaseTest, AStatementFollowsAChangedSchema)
{
    EXPECT_EQ(Names(db, 1), "Zoë;O'Brien;Офелия;");
    db.Exec("DROP TABLE cast_list");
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

} // namespace
