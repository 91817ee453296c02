// The database's schema: its tables and indexes, made where missing, and the changes that bring
// a database of an earlier service up to them, its rows kept.
#pragma once

namespace service {

class Database;

class Schema {
public:
    // Makes what is missing and brings an earlier database up to date; throws DatabaseError.
    static void Prepare(Database& db);
};

} // namespace service
