// A thin layer over SQLite: one connection, statements with bound parameters, transactions.
// Every failure throws DatabaseError; no request text is ever part of SQL text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

class Database {
public:
    // Opens (or makes) the file with WAL, foreign keys on and a busy time-out.
    explicit Database(std::string const& path);
    ~Database();
    Database(Database const&) = delete;
    Database& operator=(Database const&) = delete;

    // Runs fixed SQL text of the service's own (schema, pragmas, transactions).
    void Exec(char const* sql);
    // Statements stay prepared on the connection: reset and their bindings cleared when the
    // Statement goes, reused by the next Prepare of the same text. A text still in use is
    // prepared afresh.
    Statement Prepare(char const* sql);
    int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return db; }

private:
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    friend class Statement;
    sqlite3* db = nullptr;
    std::map<std::string, Kept, std::less<>> kept;
};

class Statement {
public:
    Statement(sqlite3* db, char const* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    // Parameters are numbered from 1, in the order of the ? marks; each call binds the next.
    Statement& Bind(std::string_view text);
    Statement& Bind(char const* text) { return Bind(std::string_view(text)); }
    Statement& Bind(std::string const& text) { return Bind(std::string_view(text)); }
    Statement& Bind(int64_t number);
    Statement& Bind(int number) { return Bind(static_cast<int64_t>(number)); }
    Statement& BindNull();

    // True while a row is there.
    bool Step();
    // Runs a statement that gives no rows.
    void Run();

    std::string Text(int column) const;
    int64_t Int(int column) const;
    bool IsNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt, Database::Kept* kept);

    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
    Database::Kept* kept = nullptr; // given back on destruction, not finalized
    int next = 1;
};

// BEGIN IMMEDIATE (a reading one: BEGIN) on construction; rolled back unless Commit was called.
class Transaction {
public:
    explicit Transaction(Database& db, bool reading = false);
    ~Transaction();
    void Commit();

private:
    Database& db;
    bool done = false;
};

} // namespace service
