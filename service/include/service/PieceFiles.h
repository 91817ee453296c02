// The text of uploaded pieces, one file each in <state>/pieces/, named by the numbers the
// database gives them ("<upload>-<label>"): no request text is part of a name. The database
// says which pieces exist; a file without its row is left over from a stop and removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service {

class Database;

class PieceFiles {
public:
    explicit PieceFiles(std::string folder);

    // Writes the piece under a temporary name and renames it into place.
    void Write(int64_t upload, int64_t label, std::string_view data) const;
    // The piece, when its file is there with the size the database recorded; a file there that
    // cannot be opened throws DatabaseError naming its cause.
    std::optional<std::string> Read(int64_t upload, int64_t label, int64_t size) const;
    void Remove(int64_t upload, int64_t label) const;
    // Removes every file that no row of the pieces table names.
    void RemoveOrphans(Database& db) const;
    void RemoveAll() const;

private:
    std::string PathOf(int64_t upload, int64_t label) const;

    std::string folder;
};

} // namespace service
