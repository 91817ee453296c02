// Recordings and mixes: uploads in pieces, status, downloads in pieces.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "rules/MailTexts.h"
#include "rules/TextRules.h"
#include "service/Handlers.h"
#include "service/MailLanguages.h"
#include "service/Productions.h"

namespace service {

namespace {

// Bounds a single upload: at most 1000 pieces of 4194304 bytes (4 MiB) each.
constexpr int64_t kMaxPieces = 1000;
constexpr size_t kMaxPieceSize = 4194304;
// A role name that is not a character: it is held through the sm flag on persons rather than
// through the roles table.
constexpr char const* kStageManager = "Stage Manager";

// The value is stored in uploads.kind; QueryRecordings writes kind = 0 into its SQL, so Recording
// must stay 0.
enum class Kind { Recording = 0, Mix = 1 };

// Filled by ReadPiece from the request fields; `label` is 1-based, within 1 to `total`.
struct Piece {
    std::string datName;
    int64_t total = 0;
    int64_t label = 0;
};

// Only the character set is tested: each byte must be one of the 64 Base64 letters or '='. Empty
// data passes.
bool IsBase64(std::string_view data)
{
    // Built once on first use, with 1 marking every byte outside the alphabet.
    static auto const table = [] {
        std::array<unsigned char, 256> bad{};
        bad.fill(1);
        for (char const* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="; *c; ++c)
            bad[static_cast<unsigned char>(*c)] = 0;
        return bad;
    }();
    auto const* bytes = reinterpret_cast<unsigned char const*>(data.data());
    // One test per block keeps the loop free of branches.
    for (size_t block = 0; block < data.size(); block += 4096) {
        size_t const end = std::min(data.size(), block + 4096);
        unsigned bad = 0;
        // ORs a whole block of up to 4096 bytes before testing, so a bad byte stops the scan at
        // the end of its block.
        for (size_t i = block; i < end; ++i)
            bad |= table[bytes[i]];
        if (bad)
            return false;
    }
    return true;
}

// Accepts 1 to 200 characters that pass both rules checks and hold no '/', '\', ':' or "..", so
// the name cannot name a path.
bool IsPlainFileName(std::string const& name)
{
    return !name.empty() && name.size() <= 200 && rules::CanCarryValue(name) && rules::CanCarryHeader(name) &&
        name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// The piece's fields and its file, checked against the limits.
std::optional<Reply> ReadPiece(Call& call, Piece& piece)
{
    Form const& form = call.form;
    // All three numbers must pass IsSmallNumber before any of them is converted.
    if (!rules::IsSmallNumber(call.Field("TotalDats")) || !rules::IsSmallNumber(call.Field("DatLabel")) ||
        !rules::IsSmallNumber(call.Field("DatSize")))
        return Reply::Refusal("DatSize", "DatSize, TotalDats and DatLabel must be whole numbers");
    piece.total = std::stoll(call.Field("TotalDats"));
    piece.label = std::stoll(call.Field("DatLabel"));
    int64_t const size = std::stoll(call.Field("DatSize"));
    // With TotalDats 3, DatLabel 4 is refused, as are 0 and any count above 1000.
    if (piece.total < 1 || piece.total > kMaxPieces)
        return Reply::Refusal("TotalDats", "An upload has at most 1000 pieces");
    if (piece.label < 1 || piece.label > piece.total)
        return Reply::Refusal("DatLabel", "The piece number is outside the upload");
    if (!form.HasFile() || form.FileField() != "userfile")
        return Reply::Refusal("userfile", "The piece is missing");
    // The declared length is compared before the size limit, so DatSize 5000000 with 5000000 bytes
    // passes here and is refused on the next check.
    if (static_cast<size_t>(size) != form.FileData().size())
        return Reply::Refusal("DatSize", "The piece is not as long as DatSize says");
    if (form.FileData().size() > kMaxPieceSize)
        return Reply::Refusal("DatSize", "A piece holds at most 4194304 bytes");
    if (!IsBase64(form.FileData()))
        return Reply::Refusal("userfile", "A piece must be Base64 text");
    piece.datName = call.Field("DatName");
    if (!IsPlainFileName(piece.datName))
        return Reply::Refusal("DatName", "DatName must be a plain file name");
    // No reply means the piece is accepted and every field of `piece` is set.
    return std::nullopt;
}

// Stores the piece of the caller's upload; true when it completed the upload.
bool StorePiece(Call& call, int64_t production, Kind kind, std::string const& role, Piece const& piece)
{
    // Each call keeps one pending upload per production, kind, role and uploader. A piece with
    // another name or count drops the old one, a matching piece resumes it, and the piece that
    // brings the count of labels to `total` completes it.
    Database& db = call.db;
    int64_t const kindId = static_cast<int64_t>(kind);
    // The caller's upload for the role: ?1 to ?6 are production, kind, role, uploader, name, count.
    auto upload = [&](char const* sql) {
        // Binds all six in the order named above, so each SQL text passed in must use ?1 to ?6
        // with those meanings.
        auto statement = db.Prepare(sql);
        statement.Bind(production)
            .Bind(kindId)
            .Bind(role)
            .Bind(call.account)
            .Bind(piece.datName)
            .Bind(piece.total);
        return statement;
    };
    // One under another name or count is given up, its piece files with it.
    char const* const abandoned = "FROM uploads WHERE production = ?1 AND kind = ?2 AND role = ?3 AND "
                                  "uploader = ?4 AND completed IS NULL AND (dat_name <> ?5 OR total <> ?6)";
    // The abandoned uploads' pieces are listed before their rows are deleted, because the same
    // condition finds nothing afterwards. For example, a pending "a.dat" of 5 pieces is given up
    // when "b.dat" of 5 arrives.
    auto given = upload((std::string("SELECT p.upload, p.label FROM pieces p WHERE p.upload IN (SELECT id ") +
                         abandoned + ")")
                            .c_str());
    while (given.Step())
        call.piecesToRemove.emplace_back(given.Int(0), given.Int(1));
    upload((std::string("DELETE ") + abandoned).c_str()).Run();
    // A resent or continued upload with the same name and count finds its pending row here and
    // keeps its earlier pieces.
    auto pending = upload("SELECT id FROM uploads WHERE production = ?1 AND kind = ?2 AND role = ?3 "
                          "AND uploader = ?4 AND dat_name = ?5 AND total = ?6 AND completed IS NULL");
    int64_t id;
    if (pending.Step()) {
        id = pending.Int(0);
    } else {
        upload("INSERT INTO uploads(production, kind, role, uploader, dat_name, total) VALUES(?1, ?2, ?3, "
               "?4, ?5, ?6)")
            .Run();
        // Reads the id of the row just inserted, so nothing may run on `db` between the insert and
        // this call.
        id = db.LastInsertId();
    }
    std::string_view const data = call.form.FileData();
    // Checked before the write, so piecesWritten lists only files this call created and not one
    // that was overwritten.
    bool const replaces =
        db.Prepare("SELECT 1 FROM pieces WHERE upload = ? AND label = ?").Bind(id).Bind(piece.label).Step();
    call.pieces.Write(id, piece.label, data);
    if (!replaces)
        call.piecesWritten.emplace_back(id, piece.label);
    // A resent label replaces its row, so the count below never counts a label twice.
    db.Prepare("INSERT OR REPLACE INTO pieces(upload, label, size) VALUES(?, ?, ?)")
        .Bind(id)
        .Bind(piece.label)
        .Bind(static_cast<int64_t>(data.size()))
        .Run();
    // Labels are unique and within 1 to total, so the count reaches total only when every label
    // has arrived: with total 3 and labels 1, 2, 2, 3, the count is 3 only after label 3.
    auto received = db.Prepare("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM pieces WHERE upload = ?");
    received.Bind(id).Step();
    if (received.Int(0) < piece.total)
        return false;
    // `completed` takes the next number in one order shared by all uploads. LatestVersion picks
    // the highest, and QueryRecordings compares it with the newest collected one; size becomes the
    // sum of the piece sizes.
    db.Prepare(
          "UPDATE uploads SET size = ?, completed = (SELECT COALESCE(MAX(completed), 0) + 1 FROM uploads) "
          "WHERE id = ?")
        .Bind(received.Int(1))
        .Bind(id)
        .Run();
    // Only the newest version keeps its text; the older ones stay counted.
    char const* const older =
        "FROM pieces WHERE upload IN (SELECT id FROM uploads WHERE production = ? AND kind = ? "
        "AND role = ? AND completed IS NOT NULL AND id <> ?)";
    // The older versions' piece files are queued before their piece rows go; their uploads rows
    // stay, so they are still counted as received.
    auto replaced = db.Prepare((std::string("SELECT upload, label ") + older).c_str());
    replaced.Bind(production).Bind(kindId).Bind(role).Bind(id);
    while (replaced.Step())
        call.piecesToRemove.emplace_back(replaced.Int(0), replaced.Int(1));
    db.Prepare((std::string("DELETE ") + older).c_str())
        .Bind(production)
        .Bind(kindId)
        .Bind(role)
        .Bind(id)
        .Run();
    // Only the call whose piece completed the upload returns true, so the callers mail once per
    // version.
    return true;
}

// A completed upload as read back by LatestVersion; size is the byte total of its pieces.
struct Version {
    int64_t id = 0;
    std::string datName;
    int64_t total = 0;
    int64_t size = 0;
};

// Picks the completed upload with the highest `completed`; mixes pass an empty role.
std::optional<Version> LatestVersion(Database& db, int64_t production, Kind kind, std::string const& role)
{
    auto latest =
        db.Prepare("SELECT id, dat_name, total, size FROM uploads WHERE production = ? AND kind = ? "
                   "AND role = ? AND completed IS NOT NULL ORDER BY completed DESC LIMIT 1");
    if (!latest.Bind(production).Bind(static_cast<int64_t>(kind)).Bind(role).Step())
        return std::nullopt;
    return Version{latest.Int(0), latest.Text(1), latest.Int(2), latest.Int(3)};
}

// The piece asked for by Filenumber, or a refusal.
std::optional<Reply> ReadPieceNumber(Call& call, Version const& version, int64_t& number)
{
    // Filenumber is 1-based: for a version of 3 pieces, only 1 to 3 are accepted.
    if (!rules::IsSmallNumber(call.Field("Filenumber")))
        return Reply::Refusal("Filenumber", "Filenumber must be a whole number");
    number = std::stoll(call.Field("Filenumber"));
    if (number < 1 || number > version.total)
        return Reply::Refusal("Filenumber", "There is no piece of this number");
    return std::nullopt;
}

// Reads the size recorded for the piece, then the stored piece at that size. A missing row or an
// empty Read result throws DatabaseError instead of refusing, since a completed version holds
// every label.
std::string PieceText(Call& call, Version const& version, int64_t number)
{
    auto piece = call.db.Prepare("SELECT size FROM pieces WHERE upload = ? AND label = ?");
    std::optional<std::string> text;
    if (piece.Bind(version.id).Bind(number).Step())
        text = call.pieces.Read(version.id, number, piece.Int(0));
    if (!text)
        throw DatabaseError("A piece of a stored version is missing");
    return std::move(*text);
}

// The stage manager needs the sm flag on the caller's person row; any other role needs a principal
// ('p') role for that character.
bool HoldsRole(Call& call, int64_t production, std::string const& role)
{
    if (role == kStageManager)
        return call.db.Prepare("SELECT 1 FROM persons WHERE production = ? AND account = ? AND sm = 1")
            .Bind(production)
            .Bind(call.account)
            .Step();
    return call.db
        .Prepare("SELECT 1 FROM roles r JOIN persons p ON p.id = r.person WHERE p.production = ? AND "
                 "p.account = ? "
                 "AND r.character = ? AND r.kind = 'p'")
        .Bind(production)
        .Bind(call.account)
        .Bind(role)
        .Step();
}

} // namespace

// Lists the principal characters in name order, then Stage Manager last if anyone has the sm flag.
// Each gets a status: "0" when no recording has completed, "n" when none has completed since the
// newest collected one, otherwise the count of those newer versions.
Reply QueryRecordings(Call& call)
{
    auto production = OwnProduction(call);
    if (!production || !production->committed)
        return Reply::Refusal("OriginalName", "You have no production of this name");
    std::vector<std::string> roles;
    auto principal =
        call.db.Prepare("SELECT DISTINCT c.name FROM characters c JOIN roles r ON r.character = c.name "
                        "JOIN persons p ON p.id = r.person AND p.production = c.production "
                        "WHERE c.production = ? AND r.kind = 'p' ORDER BY c.name");
    principal.Bind(production->id);
    while (principal.Step())
        roles.push_back(principal.Text(0));
    if (call.db.Prepare("SELECT 1 FROM persons WHERE production = ? AND sm = 1").Bind(production->id).Step())
        roles.push_back(kStageManager);

    // Per role: versions received and those completed after the newest collected one.
    std::map<std::string, std::pair<int64_t, int64_t>> counts;
    // The subquery finds, per role, the newest `completed` among collected versions; COALESCE
    // makes it 0 when none was collected, so every version counts as new. For example, versions
    // completed at 4, 7 and 9 with 7 collected give 3 received, 1 waiting, status "1".
    auto count = call.db.Prepare(
        "SELECT u.role, COUNT(*), SUM(u.completed > COALESCE(s.seen, 0)) FROM uploads u JOIN "
        "(SELECT role, MAX(CASE WHEN collected = 1 THEN completed END) AS seen FROM uploads "
        "WHERE production = ?1 AND kind = 0 AND completed IS NOT NULL GROUP BY role) s ON s.role = u.role "
        "WHERE u.production = ?1 AND u.kind = 0 AND u.completed IS NOT NULL GROUP BY u.role");
    count.Bind(production->id);
    while (count.Step())
        counts[count.Text(0)] = {count.Int(1), count.Int(2)};

    Reply reply;
    Element& statuses = reply.Add("Statuses");
    // Roles found in uploads but not in the list built above are left out of the reply.
    for (auto const& role : roles) {
        auto const found = counts.find(role);
        int64_t const received = found == counts.end() ? 0 : found->second.first;
        int64_t const waiting = found == counts.end() ? 0 : found->second.second;
        std::string const status = received == 0 ? "0" : waiting == 0 ? "n" : std::to_string(waiting);
        statuses.Add("Role", role).Attr("Status", status);
    }
    return reply;
}

// Serves one piece of the newest recording for the named role to the director.
Reply GetRecordings(Call& call)
{
    auto production = OwnProduction(call);
    if (!production || !production->committed)
        return Reply::Refusal("OriginalName", "You have no production of this name");
    auto version = LatestVersion(call.db, production->id, Kind::Recording, call.Field("Character"));
    if (!version)
        return Reply::Refusal("Character", "No recording of this role has arrived");
    int64_t number = 0;
    if (auto refusal = ReadPieceNumber(call, *version, number))
        return std::move(*refusal);
    Reply reply;
    reply.Add("Filecount", std::to_string(version->total));
    reply.Add("Filename", version->datName);
    reply.Add("Filesize", std::to_string(version->size));
    reply.Top().AddChecked("Data", PieceText(call, *version, number));
    // Only a request for the last piece marks the version as collected, so a download stopped
    // partway leaves the version counted as waiting.
    if (number == version->total)
        call.collect = version->id;
    return reply;
}

// An actor's recording upload. A wrong code and a production the caller is not bound to get the
// same refusal and both set wrongCode; mail goes to the director only when a piece completes the
// upload.
Reply Recordings(Call& call)
{
    auto production = ProductionWithCode(call, call.Field("ProductionCode"));
    if (!production || !IsBoundMember(call, production->id)) {
        call.wrongCode = true;
        return Reply::Refusal("ProductionCode", "You are not a member of a production with this code");
    }
    std::string const& role = call.Field("Character");
    if (!HoldsRole(call, production->id, role))
        return Reply::Refusal("Character", "You do not hold this role in this production");
    Piece piece;
    if (auto refusal = ReadPiece(call, piece))
        return std::move(*refusal);
    if (StorePiece(call, production->id, Kind::Recording, role, piece)) {
        // In the director's language, whatever the actor's.
        MailLanguages const languages(
            call.settings.dataFolder,
            {rules::mailtext::kRecordingAvailable, rules::mailtext::kRecordingCollect});
        std::string const language = AccountLanguage(call, production->director);
        // The body joins the results of In for Msg1 and Msg2 in the director's language.
        call.Mail(production->director, production->name, "RecordingAvailable",
                  languages.In(language, call.Field("Msg1")) + languages.In(language, call.Field("Msg2")));
    }
    return Reply();
}

// A director's mix upload, kept under the empty role. On completion it mails each distinct address
// in persons, building each body only once per language through the `bodies` cache.
Reply Mixes(Call& call)
{
    auto production = ProductionWithCode(call, call.Field("ProductionCode"));
    if (!production || production->director != call.account) {
        call.wrongCode = true;
        return Reply::Refusal("ProductionCode", "You direct no production with this code");
    }
    Piece piece;
    if (auto refusal = ReadPiece(call, piece))
        return std::move(*refusal);
    if (StorePiece(call, production->id, Kind::Mix, "", piece)) {
        // The name goes into the HTML body escaped, as the program escapes the names in its texts.
        std::string const name = rules::HtmlText(call.Field("ProductionName"));
        // Each person's mail in their own language; one not registered yet gets the director's.
        MailLanguages const languages(call.settings.dataFolder,
                                      {rules::mailtext::kMixAvailable, rules::mailtext::kMixCollect});
        std::map<std::string, std::string> bodies;
        auto person =
            call.db.Prepare("SELECT DISTINCT email FROM persons WHERE production = ? ORDER BY email");
        person.Bind(production->id);
        while (person.Step()) {
            std::string const language = AccountLanguage(call, person.Text(0));
            auto body = bodies.find(language);
            if (body == bodies.end())
                body = bodies
                           .emplace(language,
                                    languages.In(language, call.Field("Msg1")) + name +
                                        languages.In(language, call.Field("Msg2")))
                           .first;
            // Each distinct address gets one mail, even if it appears on more than one person row.
            call.Mail(person.Text(0), production->name, "MixAvailable", body->second);
        }
    }
    return Reply();
}

// Serves one piece of the newest mix to the director or to a bound member.
Reply GetMix(Call& call)
{
    auto production = ProductionWithCode(call, call.Field("ProductionCode"));
    if (!production || (production->director != call.account && !IsBoundMember(call, production->id))) {
        call.wrongCode = true;
        return Reply::Refusal("ProductionCode", "You are not a member of a production with this code");
    }
    auto version = LatestVersion(call.db, production->id, Kind::Mix, "");
    Reply reply;
    // With no completed mix the reply is Filecount 0 and not a refusal, and Filenumber is not
    // checked.
    if (!version) {
        reply.Add("Filecount", "0");
        return reply;
    }
    int64_t number = 0;
    if (auto refusal = ReadPieceNumber(call, *version, number))
        return std::move(*refusal);
    // Unlike GetRecordings, fetching the last piece here sets no collect mark.
    reply.Add("Filecount", std::to_string(version->total));
    Element& info = reply.Add("MixInfo");
    info.Add("Filesize", std::to_string(version->size));
    info.Add("Filename", version->datName);
    info.AddChecked("Data", PieceText(call, *version, number));
    return reply;
}

} // namespace service
