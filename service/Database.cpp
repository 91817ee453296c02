/*
 * Wraps one SQLite connection and throws DatabaseError on every failure. Prepare keeps one
 * prepared statement for each SQL text and lends it out as a Statement. When that statement is
 * already lent, Prepare gives a separate one-off statement instead. A Statement binds its
 * parameters in order, steps, reads columns, and on destruction either returns the kept statement,
 * reset, or finalizes its own. Transaction begins on construction and rolls back on destruction
 * unless Commit succeeded.
 */
#include "service/Database.h"

#include <sqlite3.h>

namespace service {

namespace {

[[noreturn]] void Fail(sqlite3* db, char const* what)
{
    // A null connection is reported as "no database" instead of asking SQLite for its message.
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

Database::Database(std::string const& path)
{
    // Connections run on many threads at once: no global count of memory behind one mutex.
    static bool const configured = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
    (void)configured;
    // With NOMUTEX, SQLite does not lock the connection, so one Database must not be used by two
    // threads at once.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The message is copied before the close that frees it; the handle is closed even on
        // failure, because the destructor does not run when a constructor throws.
        std::string const message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        db = nullptr;
        throw DatabaseError("Cannot open the database " + path + ": " + message);
    }
    // Waits up to 10 s for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 10000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
}

Database::~Database()
{
    // Kept statements are finalized first so the close can release the connection.
    for (auto& entry : kept)
        sqlite3_finalize(entry.second.stmt);
    sqlite3_close_v2(db);
}

void Database::Exec(char const* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string const text = message ? message : "unknown error";
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

Statement Database::Prepare(char const* sql)
{
    auto found = kept.find(std::string_view(sql));
    if (found == kept.end()) {
        Statement fresh(db, sql);
        found = kept.emplace(sql, Kept{fresh.stmt, false}).first;
        // Nulled, so that fresh's destructor finalizes nothing; the handle now belongs to kept.
        fresh.stmt = nullptr;
    } else if (found->second.busy) {
        // For example, a second Prepare of the same SQL while the first is still being stepped
        // gets a one-off statement, finalized when it ends.
        return Statement(db, sql);
    }
    // Stays set until the Statement's destructor clears it.
    found->second.busy = true;
    return Statement(db, found->second.stmt, &found->second);
}

int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db); }

int Database::Changes() const { return sqlite3_changes(db); }

Statement::Statement(sqlite3* database, char const* sql)
    : db(database)
{
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        Fail(db, "Cannot prepare a statement");
}

Statement::Statement(sqlite3* database, sqlite3_stmt* statement, Database::Kept* keeper)
    : db(database)
    , stmt(statement)
    , kept(keeper)
{
}

Statement::~Statement()
{
    if (!kept) {
        sqlite3_finalize(stmt);
        return;
    }
    // Ends any step left half done (and its read transaction); the error of a failed step was
    // thrown already.
    sqlite3_reset(stmt);
    // Clears the bindings so the next borrower does not inherit old values.
    sqlite3_clear_bindings(stmt);
    kept->busy = false;
}

Statement::Statement(Statement&& other) noexcept
    : db(other.db)
    , stmt(other.stmt)
    , kept(other.kept)
    , next(other.next)
{
    other.stmt = nullptr;
    // The moved-from object then neither finalizes the statement nor releases the kept entry a
    // second time.
    other.kept = nullptr;
}

Statement& Statement::Bind(std::string_view text)
{
    // Each Bind takes the next parameter in order; SQLITE_TRANSIENT makes SQLite copy the text, so
    // the view need not outlive the call.
    if (sqlite3_bind_text64(stmt, next++, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        Fail(db, "Cannot bind a text");
    return *this;
}

Statement& Statement::Bind(int64_t number)
{
    if (sqlite3_bind_int64(stmt, next++, number) != SQLITE_OK)
        Fail(db, "Cannot bind a number");
    return *this;
}

Statement& Statement::BindNull()
{
    if (sqlite3_bind_null(stmt, next++) != SQLITE_OK)
        Fail(db, "Cannot bind a null");
    return *this;
}

bool Statement::Step()
{
    int const rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(db, "A statement failed");
}

void Statement::Run()
{
    while (Step()) {
    }
}

std::string Statement::Text(int column) const
{
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(stmt, column));
    // The byte count keeps embedded NULs; a NULL column reads as an empty string, so IsNull is
    // what tells the two apart.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

Transaction::Transaction(Database& database, bool reading)
    : db(database)
{
    // Kept prepared, as every statement of a request: not parsed again each time.
    db.Prepare(reading ? "BEGIN" : "BEGIN IMMEDIATE").Run();
}

Transaction::~Transaction()
{
    if (!done) {
        try {
            db.Prepare("ROLLBACK").Run();
        } catch (DatabaseError const&) {
            // A failed rollback leaves SQLite's own recovery to the next statement.
        }
    }
}

void Transaction::Commit()
{
    db.Prepare("COMMIT").Run();
    // Set only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
    done = true;
}

} // namespace service
