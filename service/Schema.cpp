// The database's tables, and what a database of an earlier service is given to match them.
#include "service/Schema.h"

#include <algorithm>
#include <string>
#include <vector>

#include "service/Database.h"

namespace service {

namespace {

char const* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
    area INTEGER NOT NULL,
    email TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    opt_in TEXT NOT NULL DEFAULT '',
    latest_code TEXT,
    verified_code TEXT,
    device TEXT NOT NULL DEFAULT '',
    failed_checks INTEGER NOT NULL DEFAULT 0,
    codes_sent INTEGER NOT NULL DEFAULT 0,
    codes_hour INTEGER NOT NULL DEFAULT 0,
    language TEXT NOT NULL DEFAULT '',
    asked_language TEXT NOT NULL DEFAULT '',
    PRIMARY KEY(area, email));
CREATE TABLE IF NOT EXISTS productions(
    id INTEGER PRIMARY KEY,
    area INTEGER NOT NULL,
    director TEXT NOT NULL,
    original_name TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    writer TEXT NOT NULL DEFAULT '',
    book TEXT NOT NULL DEFAULT '',
    code TEXT NOT NULL,
    committed INTEGER NOT NULL DEFAULT 0,
    first_commit INTEGER,
    version INTEGER NOT NULL DEFAULT 0,
    versioned INTEGER NOT NULL DEFAULT 0,
    UNIQUE(code));
CREATE INDEX IF NOT EXISTS productions_of_director ON productions(area, director, original_name);
CREATE TABLE IF NOT EXISTS characters(
    production INTEGER NOT NULL REFERENCES productions(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    PRIMARY KEY(production, name));
CREATE TABLE IF NOT EXISTS persons(
    id INTEGER PRIMARY KEY,
    production INTEGER NOT NULL REFERENCES productions(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    email TEXT NOT NULL,
    sm INTEGER NOT NULL DEFAULT 0,
    asm INTEGER NOT NULL DEFAULT 0,
    lights INTEGER NOT NULL DEFAULT 0,
    sound INTEGER NOT NULL DEFAULT 0,
    props INTEGER NOT NULL DEFAULT 0,
    crew_code TEXT NOT NULL UNIQUE,
    account TEXT,
    UNIQUE(production, name));
CREATE TABLE IF NOT EXISTS roles(
    person INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    character TEXT NOT NULL,
    kind TEXT NOT NULL,
    PRIMARY KEY(person, character));
CREATE TABLE IF NOT EXISTS scenes(
    production INTEGER NOT NULL REFERENCES productions(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY(production, position));
CREATE TABLE IF NOT EXISTS uploads(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    production INTEGER NOT NULL REFERENCES productions(id) ON DELETE CASCADE,
    kind INTEGER NOT NULL,
    role TEXT NOT NULL,
    uploader TEXT NOT NULL,
    dat_name TEXT NOT NULL,
    total INTEGER NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    completed INTEGER,
    collected INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS uploads_of_role ON uploads(production, kind, role, completed);
CREATE TABLE IF NOT EXISTS pieces(
    upload INTEGER NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,
    label INTEGER NOT NULL,
    size INTEGER NOT NULL,
    PRIMARY KEY(upload, label));
CREATE TABLE IF NOT EXISTS reports(
    id INTEGER PRIMARY KEY,
    area INTEGER NOT NULL,
    email TEXT NOT NULL,
    comments TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS mails(
    id INTEGER PRIMARY KEY,
    area TEXT NOT NULL,
    recipient TEXT NOT NULL,
    subject TEXT NOT NULL,
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    filed INTEGER NOT NULL DEFAULT 0,
    sender TEXT NOT NULL DEFAULT '',
    delivery INTEGER NOT NULL DEFAULT 0,
    delivery_note TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS mails_unfiled ON mails(id) WHERE filed = 0;
CREATE INDEX IF NOT EXISTS mails_to ON mails(recipient, id);
CREATE INDEX IF NOT EXISTS roles_of_character ON roles(character, kind);
CREATE TABLE IF NOT EXISTS commits(
    area INTEGER NOT NULL,
    director TEXT NOT NULL,
    id TEXT NOT NULL,
    production INTEGER NOT NULL REFERENCES productions(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    crew_codes TEXT NOT NULL,
    PRIMARY KEY(area, director, id));
CREATE TABLE IF NOT EXISTS notifications(
    area INTEGER NOT NULL,
    director TEXT NOT NULL,
    id TEXT NOT NULL,
    PRIMARY KEY(area, director, id));
)SQL";

// The column names of a table, in their order.
std::vector<std::string> Columns(Database& db, std::string const& table)
{
    std::vector<std::string> columns;
    for (auto row = db.Prepare(("PRAGMA table_info(" + table + ")").c_str()); row.Step();)
        columns.push_back(row.Text(1));
    return columns;
}

// Adds a column (fixed names of the schema; text unless a kind is given) that a store of an
// earlier service lacks.
void AddMissingColumn(Database& db, std::string const& table, std::string const& column,
                      std::string const& kind = "TEXT NOT NULL DEFAULT ''")
{
    std::vector<std::string> const columns = Columns(db, table);
    if (std::find(columns.begin(), columns.end(), column) == columns.end())
        db.Exec(("ALTER TABLE " + table + " ADD COLUMN " + column + " " + kind).c_str());
}

// A production is known by its code: stores made when one director's original names were unique
// get the table without that rule, the rows and their ids kept (the foreign keys are off while
// the table is made again, so nothing that refers to it goes).
void LetOriginalNamesRepeat(Database& db)
{
    auto table = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'productions'");
    if (!table.Step() || table.Text(0).find("UNIQUE(area, director, original_name)") == std::string::npos)
        return;
    db.Exec("PRAGMA foreign_keys=OFF");
    try {
        Transaction change(db, false);
        db.Exec("CREATE TABLE productions_kept AS SELECT * FROM productions");
        db.Exec("DROP TABLE productions");
        db.Exec(kSchema);
        // The kept columns by name: the table made again may have more.
        std::string columns;
        for (std::string const& column : Columns(db, "productions_kept"))
            columns += (columns.empty() ? "" : ", ") + column;
        db.Exec(("INSERT INTO productions(" + columns + ") SELECT " + columns + " FROM productions_kept")
                    .c_str());
        db.Exec("DROP TABLE productions_kept");
        change.Commit();
    } catch (...) {
        db.Exec("PRAGMA foreign_keys=ON");
        throw;
    }
    db.Exec("PRAGMA foreign_keys=ON");
}

} // namespace

void Schema::Prepare(Database& db)
{
    LetOriginalNamesRepeat(db);
    db.Exec(kSchema);
    // A database of an earlier service, whose mail had no sender and whose accounts no language.
    AddMissingColumn(db, "mails", "sender");
    AddMissingColumn(db, "accounts", "language");
    AddMissingColumn(db, "accounts", "asked_language");
    // Nor what became of its mail at a mail server: none of it was to be sent.
    AddMissingColumn(db, "mails", "delivery", "INTEGER NOT NULL DEFAULT 0");
    AddMissingColumn(db, "mails", "delivery_note");
    db.Exec("CREATE INDEX IF NOT EXISTS mails_waiting ON mails(id) WHERE delivery = 1");
    // Productions of an earlier service: version 0, as the copies their programs hold.
    AddMissingColumn(db, "productions", "version", "INTEGER NOT NULL DEFAULT 0");
    AddMissingColumn(db, "productions", "versioned", "INTEGER NOT NULL DEFAULT 0");
}

} // namespace service
