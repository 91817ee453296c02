// Productions: the list, the documents, codes, invitations, commits and notifications.
#include "service/Productions.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>

#include "rules/CommitIds.h"
#include "rules/Limits.h"
#include "rules/MailTexts.h"
#include "rules/TextRules.h"
#include "service/Handlers.h"
#include "service/MailLanguages.h"

namespace service {

namespace {

// Used twice by CommitProduction: once on the request's personnel count before anything is stored,
// and once on the production's total after the commit is applied.
constexpr char const* kTooManyPersons = "A production has at most 1000 persons";
// OwnProduction throws this when no code is given and two committed productions of this director
// share the original name.
constexpr char const* kNameShared = "Give the production's code: more than one production has this name";
// Sent when a commit names a version other than the production's current one.
constexpr char const* kChangedElsewhere =
    "This production was committed from another computer since this computer took its copy. Nothing "
    "was committed and your changes are kept on this computer: take the service's copy, check your "
    "changes on it and commit again";
// Sent when a commit names no version after an earlier commit to this production did name one.
constexpr char const* kNoVersion =
    "This production is kept in step by a newer Quillora: update Quillora on this computer, then open "
    "the production again and commit";
constexpr char const* kNotCommitId = "A commit's identity is 32 digits of lower-case hexadecimal";
constexpr char const* kNotNotificationId = "A notification's identity is at most 400 bytes";
// The column order is the one ReadProduction reads by position; the trailing space lets a WHERE
// clause follow.
char const* const kProductionColumns =
    "SELECT id, director, original_name, name, writer, book, code, committed, version, versioned FROM "
    "productions ";

ProductionRow ReadProduction(Statement const& row)
{
    ProductionRow production;
    production.id = row.Int(0);
    production.director = row.Text(1);
    production.originalName = row.Text(2);
    production.name = row.Text(3);
    production.writer = row.Text(4);
    production.book = row.Text(5);
    production.code = row.Text(6);
    production.committed = row.Int(7) != 0;
    production.version = row.Int(8);
    production.versioned = row.Int(9) != 0;
    return production;
}

// Codes are compared after trimming and upper-casing, so " p12ab " matches the stored code P12AB.
std::string UpperCode(std::string_view text)
{
    std::string code(rules::TrimBlanks(text));
    for (char& c : code)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

char const* YesNo(bool on) { return on ? "yes" : "no"; }

// A version as the service writes it: digits without a leading zero, and not too many of them.
bool IsVersion(std::string const& text)
{
    // Only the form std::to_string produces can match a stored version: "0" and "12" pass, "007"
    // and "" fail. At most 18 digits keeps the number within int64_t.
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos &&
        (text == "0" || text[0] != '0');
}

// The items of a list, without the empty ones.
std::vector<std::string> Items(std::string const& text, char separator)
{
    // Splits the text and drops empty items: "a,,b," split on ',' gives a and b.
    std::vector<std::string> items = Split(text, separator);
    items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
    return items;
}

// A commit's requested changes, read and checked before anything is stored.
struct CrewEntry {
    std::string name;
    // Bound in this order to the columns sm, asm, lights, sound, props in ApplyCommit.
    bool flags[5]; // SM, ASM, Lights, Sound, Props: the order of the request
};

struct RoleEntry {
    std::string name;
    std::string character;
    // WriteProduction reports "p" as Principal and "u" as Understudy, and any other kind as
    // neither.
    std::string kind; // "p", "u", "a"; "" for a removal
};

struct CommitChanges {
    std::vector<std::string> addedCharacters, removedCharacters;
    std::vector<std::pair<std::string, std::string>> updatedPersonnel;
    std::vector<std::string> removedPersonnel;
    std::vector<CrewEntry> updatedCrew;
    std::vector<std::string> removedCrew;
    std::vector<RoleEntry> updatedActing, removedActing;
    // scenesSent tells an absent UpdatedScenes, which keeps the stored scenes, from an empty one,
    // which removes them all.
    std::vector<std::string> allActingRevoked;
    bool scenesSent = false;
    std::vector<std::string> scenes;
};

struct Problem {
    std::string field;
    std::string message;
};

// True only when the entry rule reports no problem at all.
bool Valid(rules::Entry entry, std::string const& text)
{
    return rules::CheckEntry(entry, text) == rules::EntryProblem::None;
}

// An entry that may be left out: empty, or as the rule of its kind allows.
std::optional<Problem> CheckOptional(char const* field, rules::Entry entry, std::string const& text)
{
    // An empty text is accepted without consulting the rule, and a refusal carries the form
    // field's name.
    rules::EntryProblem const problem =
        text.empty() ? rules::EntryProblem::None : rules::CheckEntry(entry, text);
    if (problem == rules::EntryProblem::None)
        return std::nullopt;
    return Problem{field, rules::EntryMessage(entry, problem)};
}

// An entry of fields joined by ",", whose first field (a person's name) may not hold a comma:
// the last `count` fields are taken from the right.
bool SplitEntry(std::string const& entry, size_t count, std::string& name, std::vector<std::string>& rest)
{
    // Takes count fields from the right, so the name keeps any commas in it. "Ann,Lear," with
    // count 2 gives the name Ann, then Lear and an empty kind. The entry fails when it has fewer
    // than count commas.
    rest.assign(count, {});
    size_t end = entry.size();
    for (size_t i = count; i > 0; --i) {
        // When end is 0 the rfind searches the whole string, but the test below still fails
        // because no name can be left.
        size_t const comma = entry.rfind(',', end == 0 ? std::string::npos : end - 1);
        if (comma == std::string::npos || end == 0)
            return false;
        rest[i - 1] = entry.substr(comma + 1, end - comma - 1);
        end = comma;
    }
    name = entry.substr(0, end);
    return true;
}

// Reads and checks every list before anything is stored, returning the first problem found. On a
// problem, changes may be partly filled and are not used. Lists of single names are separated by
// ',', and entries made of several fields by ']'.
std::optional<Problem> ReadCommit(Form const& form, CommitChanges& changes)
{
    for (auto const* field : {"AddedCharacters", "RemovedCharacters"}) {
        // The field name selects which list the checked items go into.
        auto& list =
            std::string(field) == "AddedCharacters" ? changes.addedCharacters : changes.removedCharacters;
        for (auto const& character : Items(form.Get(field), ','))
            if (auto problem = CheckOptional(field, rules::Entry::CharacterName, character))
                return problem;
            else
                list.push_back(character);
    }
    for (auto const& entry : Items(form.Get("UpdatedPersonnel"), ']')) {
        // Splits at the last comma: "Ann,ann@x" gives the name Ann and the email. With no comma
        // the whole entry is the name and the email is empty. The email is lower-cased before it
        // is checked.
        size_t const comma = entry.rfind(',');
        std::string const name = comma == std::string::npos ? entry : entry.substr(0, comma);
        std::string const email = comma == std::string::npos ? "" : LowerCase(entry.substr(comma + 1));
        if (!Valid(rules::Entry::PersonName, name))
            return Problem{"UpdatedPersonnel",
                           "A person's name cannot hold a comma, \"]\", a slash, \">\" or a quote"};
        if (rules::EntryProblem const problem = rules::CheckEntry(rules::Entry::EmailAddress, email);
            problem != rules::EntryProblem::None)
            return Problem{"UpdatedPersonnel", rules::EntryMessage(rules::Entry::EmailAddress, problem)};
        changes.updatedPersonnel.emplace_back(name, email);
    }
    for (auto const* field : {"RemovedPersonnel", "RemovedCrewNames", "AllActingRevoked"}) {
        std::string const key = field;
        auto& list = key == "RemovedPersonnel" ? changes.removedPersonnel
            : key == "RemovedCrewNames"        ? changes.removedCrew
                                               : changes.allActingRevoked;
        // These removal lists are taken unchecked; a name that matches no row simply removes
        // nothing.
        list = Items(form.Get(field), ',');
    }
    for (auto const& entry : Items(form.Get("UpdatedCrewRoles"), ']')) {
        CrewEntry crew;
        std::vector<std::string> flags;
        if (!SplitEntry(entry, 5, crew.name, flags))
            return Problem{"UpdatedCrewRoles", "A crew entry needs a name and five yes or no flags"};
        for (size_t i = 0; i < 5; ++i) {
            if (flags[i] != "yes" && flags[i] != "no")
                return Problem{"UpdatedCrewRoles", "A crew entry needs a name and five yes or no flags"};
            crew.flags[i] = flags[i] == "yes";
        }
        changes.updatedCrew.push_back(crew);
    }
    for (auto const* field : {"UpdatedActingRoles", "RemovedActingRoles"}) {
        bool const removal = std::string(field) == "RemovedActingRoles";
        for (auto const& entry : Items(form.Get(field), ']')) {
            RoleEntry role;
            std::vector<std::string> parts;
            if (!SplitEntry(entry, 2, role.name, parts))
                return Problem{field, "An acting role needs a name, a character and a kind"};
            role.character = parts[0];
            role.kind = parts[1];
            // An update needs kind p, u or a. A removal needs an empty kind, sent as a trailing
            // comma such as "Ann,Lear,".
            bool const kindOk =
                removal ? role.kind.empty() : (role.kind == "p" || role.kind == "u" || role.kind == "a");
            if (!kindOk || !Valid(rules::Entry::CharacterName, role.character))
                return Problem{field, "An acting role needs a name, a character and a kind"};
            (removal ? changes.removedActing : changes.updatedActing).push_back(role);
        }
    }
    // Only whether the field was sent matters here; its items may still be none.
    changes.scenesSent = form.Has("UpdatedScenes");
    for (auto const& scene : Items(form.Get("UpdatedScenes"), ',')) {
        if (auto problem = CheckOptional("UpdatedScenes", rules::Entry::Detail, scene))
            return problem;
        changes.scenes.push_back(scene);
    }
    return std::nullopt;
}

std::optional<int64_t> PersonId(Database& db, int64_t production, std::string const& name)
{
    auto person = db.Prepare("SELECT id FROM persons WHERE production = ? AND name = ?");
    if (!person.Bind(production).Bind(name).Step())
        return std::nullopt;
    return person.Int(0);
}

bool HasCharacter(Database& db, int64_t production, std::string const& name)
{
    return db.Prepare("SELECT 1 FROM characters WHERE production = ? AND name = ?")
        .Bind(production)
        .Bind(name)
        .Step();
}

// The steps run in a fixed order: removals before additions, crew clearing before crew updates,
// and role revocations before role updates. A character removed and added in one commit therefore
// ends up present, and role updates see the characters and persons as they stand after this
// commit's other changes.
std::optional<Problem> ApplyCommit(Database& db, int64_t production, CommitChanges const& changes)
{
    for (auto const& character : changes.removedCharacters) {
        db.Prepare("DELETE FROM characters WHERE production = ? AND name = ?")
            .Bind(production)
            .Bind(character)
            .Run();
        // The removed character's roles are deleted explicitly, limited to persons of this
        // production.
        db.Prepare("DELETE FROM roles WHERE character = ? AND person IN (SELECT id FROM persons WHERE "
                   "production = ?)")
            .Bind(character)
            .Bind(production)
            .Run();
    }
    // "OR IGNORE" makes adding a character that is already present harmless.
    for (auto const& character : changes.addedCharacters)
        db.Prepare("INSERT OR IGNORE INTO characters(production, name) VALUES(?, ?)")
            .Bind(production)
            .Bind(character)
            .Run();
    for (auto const& name : changes.removedPersonnel)
        db.Prepare("DELETE FROM persons WHERE production = ? AND name = ?").Bind(production).Bind(name).Run();
    // An existing person of that name only has the email changed, so the crew code is kept. A new
    // person gets a fresh code.
    for (auto const& [name, email] : changes.updatedPersonnel) {
        if (PersonId(db, production, name)) {
            db.Prepare("UPDATE persons SET email = ? WHERE production = ? AND name = ?")
                .Bind(email)
                .Bind(production)
                .Bind(name)
                .Run();
        } else {
            // The 'C' code is checked against crew codes of all productions, not only this one.
            std::string const code = NewCode(db, 'C', "SELECT 1 FROM persons WHERE crew_code = ?");
            db.Prepare("INSERT INTO persons(production, name, email, crew_code) VALUES(?, ?, ?, ?)")
                .Bind(production)
                .Bind(name)
                .Bind(email)
                .Bind(code)
                .Run();
        }
    }
    // Clears all five crew flags but keeps the person and their acting roles.
    for (auto const& name : changes.removedCrew)
        db.Prepare("UPDATE persons SET sm = 0, asm = 0, lights = 0, sound = 0, props = 0 WHERE production = "
                   "? AND name = ?")
            .Bind(production)
            .Bind(name)
            .Run();
    for (auto const& crew : changes.updatedCrew) {
        auto person = PersonId(db, production, crew.name);
        if (!person)
            return Problem{"UpdatedCrewRoles", "A crew entry names a person who is not in the production"};
        auto update =
            db.Prepare("UPDATE persons SET sm = ?, asm = ?, lights = ?, sound = ?, props = ? WHERE id = ?");
        // Five Bind calls in the CrewEntry order, then the id, matching the six placeholders.
        for (bool flag : crew.flags)
            update.Bind(flag ? 1 : 0);
        update.Bind(*person).Run();
    }
    for (auto const& name : changes.allActingRevoked)
        db.Prepare(
              "DELETE FROM roles WHERE person IN (SELECT id FROM persons WHERE production = ? AND name = ?)")
            .Bind(production)
            .Bind(name)
            .Run();
    for (auto const& role : changes.removedActing)
        db.Prepare("DELETE FROM roles WHERE character = ? AND person IN "
                   "(SELECT id FROM persons WHERE production = ? AND name = ?)")
            .Bind(role.character)
            .Bind(production)
            .Bind(role.name)
            .Run();
    for (auto const& role : changes.updatedActing) {
        auto person = PersonId(db, production, role.name);
        if (!person)
            return Problem{"UpdatedActingRoles",
                           "An acting role names a person who is not in the production"};
        // The character must exist after this commit's removals and additions have been applied.
        if (!HasCharacter(db, production, role.character))
            return Problem{"UpdatedActingRoles",
                           "An acting role names a character who is not in the production"};
        db.Prepare("INSERT OR REPLACE INTO roles(person, character, kind) VALUES(?, ?, ?)")
            .Bind(*person)
            .Bind(role.character)
            .Bind(role.kind)
            .Run();
    }
    // When scenes were sent they replace the stored list wholesale, numbered from 1 in the order
    // sent.
    if (changes.scenesSent) {
        db.Prepare("DELETE FROM scenes WHERE production = ?").Bind(production).Run();
        int position = 0;
        for (auto const& scene : changes.scenes)
            db.Prepare("INSERT INTO scenes(production, position, text) VALUES(?, ?, ?)")
                .Bind(production)
                .Bind(++position)
                .Bind(scene)
                .Run();
    }
    return std::nullopt;
}

// known: a name the service keeps already, which keeps working though it has more letters than
// a new name may have.
std::optional<Problem> CheckProductionName(std::string const& field, std::string const& name, bool known)
{
    // Empty is always refused. TooLong is forgiven only for a known name no longer than
    // kLongestEntry. CannotCarry covers the plus sign, which separates name from original name in
    // GetProductions.
    rules::EntryProblem const problem = rules::CheckEntry(rules::Entry::ProductionName, name);
    if (problem == rules::EntryProblem::Empty)
        return Problem{field, "A production needs a name"};
    if (problem == rules::EntryProblem::TooLong && !(known && name.size() <= rules::kLongestEntry))
        return Problem{field, rules::EntryMessage(rules::Entry::ProductionName, problem)};
    if (problem == rules::EntryProblem::CannotCarry)
        return Problem{field,
                       "A production's name cannot hold a plus sign, a line break or a mark that the "
                       "service cannot send back"};
    return std::nullopt;
}

Reply Refuse(Problem const& problem) { return Reply::Refusal(problem.field, problem.message); }

// A commit's answer: the version it made and the crew code of each person, kept as lines of the
// name, a tab and the code (names hold no line break, codes no tab).
Reply CommitAnswer(int64_t version, std::string const& crewCodes)
{
    Reply reply;
    reply.Add("Version", std::to_string(version));
    Element& codes = reply.Add("CrewCodes");
    for (auto const& line : Items(crewCodes, '\n')) {
        size_t const tab = line.rfind('\t');
        codes.Add("CrewCode").Attr("Name", line.substr(0, tab)).Attr("Code", line.substr(tab + 1));
    }
    return reply;
}

// The answer given to the director's commit of that identity, when it was stored.
std::optional<Reply> StoredCommit(Call& call, std::string const& id)
{
    // A commit identity is looked up per area and director, so equal identities from different
    // directors never collide.
    auto stored =
        call.db.Prepare("SELECT version, crew_codes FROM commits WHERE area = ? AND director = ? AND id = ?");
    if (!stored.Bind(call.AreaId()).Bind(call.account).Bind(id).Step())
        return std::nullopt;
    return CommitAnswer(stored.Int(0), stored.Text(1));
}

// A production new to the service, with a code of its own: names repeat, codes do not.
ProductionRow MakeProduction(Call& call, std::string const& originalName)
{
    // The name starts as the original name. The production is not yet committed, so lists and
    // lookups that require committed = 1 skip it until its first commit. The 'P' code is checked
    // against all productions.
    call.db
        .Prepare("INSERT INTO productions(area, director, original_name, name, code) VALUES(?, ?, ?, ?, ?)")
        .Bind(call.AreaId())
        .Bind(call.account)
        .Bind(originalName)
        .Bind(originalName)
        .Bind(NewCode(call.db, 'P', "SELECT 1 FROM productions WHERE code = ?"))
        .Run();
    auto row = call.db.Prepare((std::string(kProductionColumns) + "WHERE id = ?").c_str());
    // Reads back the row just inserted, to pick up the code and the column defaults.
    row.Bind(call.db.LastInsertId()).Step();
    return ReadProduction(row);
}

} // namespace

// With a code, the director's production of that code is returned whether or not it is committed.
// Without one, the lookup uses the original name among committed productions only. LIMIT 2 lets a
// second row reveal an ambiguous name, which throws Refused instead of returning.
std::optional<ProductionRow> OwnProduction(Call& call)
{
    std::string const code = UpperCode(call.Field("ProductionCode"));
    if (!code.empty()) {
        auto row = call.db.Prepare(
            (std::string(kProductionColumns) + "WHERE area = ? AND director = ? AND code = ?").c_str());
        if (!row.Bind(call.AreaId()).Bind(call.account).Bind(code).Step())
            return std::nullopt;
        return ReadProduction(row);
    }
    auto row =
        call.db.Prepare((std::string(kProductionColumns) +
                         "WHERE area = ? AND director = ? AND original_name = ? AND committed = 1 LIMIT 2")
                            .c_str());
    if (!row.Bind(call.AreaId()).Bind(call.account).Bind(call.Field("OriginalName")).Step())
        return std::nullopt;
    ProductionRow const production = ReadProduction(row);
    if (row.Step())
        throw Refused{"ProductionCode", kNameShared};
    return production;
}

std::optional<ProductionRow> ProductionWithCode(Call& call, std::string const& code)
{
    // Not restricted to one director: this finds the production for any account in the area, as an
    // invitation needs.
    auto row = call.db.Prepare(
        (std::string(kProductionColumns) + "WHERE area = ? AND code = ? AND committed = 1").c_str());
    if (!row.Bind(call.AreaId()).Bind(UpperCode(code)).Step())
        return std::nullopt;
    return ReadProduction(row);
}

bool IsBoundMember(Call& call, int64_t production)
{
    // True when the calling account has claimed a person of that production through AcceptInvite.
    return call.db.Prepare("SELECT 1 FROM persons WHERE production = ? AND account = ?")
        .Bind(production)
        .Bind(call.account)
        .Step();
}

// onlyPerson 0 lists every person; any other id lists just that person, as a crew member's job
// does. Productions that are not committed carry no Version.
void WriteProduction(Database& db, ProductionRow const& production, Element& parent, int64_t onlyPerson)
{
    Element& element = parent.Add("Production");
    element.Add("Name", production.name);
    element.Add("OriginalName", production.originalName);
    element.Add("Writer", production.writer);
    element.Add("Book", production.book);
    if (!production.code.empty())
        element.Add("ProductionCode", production.code);

    Element& characters = element.Add("Characters");
    auto character = db.Prepare("SELECT name FROM characters WHERE production = ? ORDER BY name");
    character.Bind(production.id);
    while (character.Step())
        characters.Add("Character", character.Text(0));

    Element& personnel = element.Add("Personnel");
    auto person = db.Prepare("SELECT id, name, email, sm, asm, sound, lights, props FROM persons "
                             "WHERE production = ? AND (? = 0 OR id = ?) ORDER BY name");
    person.Bind(production.id).Bind(onlyPerson).Bind(onlyPerson);
    while (person.Step()) {
        Element& entry = personnel.Add("Person").Attr("Name", person.Text(1)).Attr("Email", person.Text(2));
        // This order follows the SELECT's columns 3 to 7 (sm, asm, sound, lights, props), not the
        // order a commit sends them in.
        char const* const flags[] = {"SM", "ASM", "Sound", "Lights", "Props"};
        for (int i = 0; i < 5; ++i)
            entry.Add(flags[i], YesNo(person.Int(3 + i) != 0));
        auto role =
            db.Prepare("SELECT r.character, r.kind FROM roles r JOIN characters c "
                       "ON c.production = ? AND c.name = r.character WHERE r.person = ? ORDER BY c.name");
        role.Bind(production.id).Bind(person.Int(0));
        Element* roles = nullptr;
        while (role.Step()) {
            if (!roles)
                roles = &entry.Add("Characters");
            std::string const kind = role.Text(1);
            roles->Add("Character", role.Text(0))
                .Attr("Principal", YesNo(kind == "p"))
                .Attr("Understudy", YesNo(kind == "u"));
        }
    }

    Element& scenes = element.Add("Scenes");
    auto scene = db.Prepare("SELECT text FROM scenes WHERE production = ? ORDER BY position");
    scene.Bind(production.id);
    while (scene.Step())
        scenes.Add("Scene", scene.Text(0));
    if (production.committed)
        element.Add("Version", std::to_string(production.version));
}

Reply GetProductions(Call& call)
{
    Reply reply;
    Element& list = reply.Add("Productions");
    // Each entry is "name+original name"; names cannot hold '+', so the text splits unambiguously.
    // first_commit DESC puts the most recently first-committed production first.
    auto production =
        call.db.Prepare("SELECT name, original_name, code FROM productions "
                        "WHERE area = ? AND director = ? AND committed = 1 ORDER BY first_commit DESC");
    production.Bind(call.AreaId()).Bind(call.account);
    while (production.Step())
        list.Add("Production", production.Text(0) + "+" + production.Text(1))
            .Attr("Code", production.Text(2));
    return reply;
}

Reply GetProduction(Call& call)
{
    auto production = OwnProduction(call);
    // A production that has a code but was never committed answers as if it did not exist.
    if (!production || !production->committed)
        return Reply::Refusal("OriginalName", "You have no production of this name");
    Reply reply("QuilloraProduction");
    WriteProduction(call.db, *production, reply.Top());
    return reply;
}

Reply AcceptInvite(Call& call)
{
    auto production = ProductionWithCode(call, call.Field("ProductionCode"));
    if (!production) {
        // wrongCode is set only for an unknown production code or crew code, not for a code that
        // another account holds.
        call.wrongCode = true;
        return Reply::Refusal("ProductionCode", "No production has this code");
    }
    auto person = call.db.Prepare("SELECT id, account FROM persons WHERE production = ? AND crew_code = ?");
    if (!person.Bind(production->id).Bind(UpperCode(call.Field("CrewCode"))).Step()) {
        call.wrongCode = true;
        return Reply::Refusal("CrewCode", "No member of this production has this crew code");
    }
    int64_t const id = person.Int(0);
    // A crew code not yet claimed, or claimed by this same account, is accepted, so accepting
    // twice is harmless.
    if (!person.IsNull(1) && person.Text(1) != call.account)
        return Reply::Refusal("CrewCode", "This crew code is already taken by another account");
    call.db.Prepare("UPDATE persons SET account = ? WHERE id = ?").Bind(call.account).Bind(id).Run();
    Reply reply("CastOrCrewJob");
    // Only the accepting person is written into the job.
    WriteProduction(call.db, *production, reply.Top(), id);
    // Kept in the job file, so that the job's entry can be made again from it.
    reply.Add("CrewCode", UpperCode(call.Field("CrewCode")));
    return reply;
}

Reply ProductionCode(Call& call)
{
    // Every production that asks is a new one: one set up of the same name on another computer
    // is another production, known by its own code.
    std::string const& originalName = call.Field("OriginalName");
    // A brand-new name has no known length to keep, so the strict length rule applies.
    if (auto problem = CheckProductionName("OriginalName", originalName, false))
        return Refuse(*problem);
    Reply reply;
    reply.Add("ProductionCode", MakeProduction(call, originalName).code);
    return reply;
}

Reply CommitProduction(Call& call)
{
    // A commit sent again, its answer lost: answered as it was, nothing stored twice.
    bool const idSent = call.form.Has("CommitID");
    std::string const& id = call.Field("CommitID");
    // A malformed identity is refused before any lookup; an identity already stored returns its
    // saved answer without repeating the work.
    if (idSent && !rules::IsCommitId(id))
        return Reply::Refusal("CommitID", kNotCommitId);
    if (idSent)
        if (auto stored = StoredCommit(call, id))
            return std::move(*stored);

    std::string const& originalName = call.Field("OriginalName");
    std::string const& name = call.Field("Name");
    std::string const code = UpperCode(call.Field("ProductionCode"));
    // This first check is lenient about length and only screens out names that are clearly bad. A
    // stricter check follows once the production is known.
    for (auto const& [field, text] : {std::pair{"OriginalName", originalName}, std::pair{"Name", name}})
        if (auto problem = CheckProductionName(field, text, true))
            return Refuse(*problem);
    for (auto const* field : {"Writer", "Book"})
        if (auto problem = CheckOptional(field, rules::Entry::Detail, call.Field(field)))
            return Refuse(*problem);
    CommitChanges changes;
    if (auto problem = ReadCommit(call.form, changes))
        return Refuse(*problem);
    // The request's own personnel count is checked before anything is stored; the total after
    // applying is checked again below.
    if (changes.updatedPersonnel.size() > static_cast<size_t>(kMaxPersons))
        return Reply::Refusal("UpdatedPersonnel", kTooManyPersons);

    // The production is the one of its code; without a code (a first commit, which has none yet)
    // the only committed production of the name, else a new one.
    auto production = OwnProduction(call);
    // A code that matches none of this director's productions is refused rather than starting a
    // new production. Without a code, a new production is made here.
    if (!production) {
        if (!code.empty())
            return Reply::Refusal("ProductionCode", "This production code belongs to another production");
        production = MakeProduction(call, originalName);
    } else if (production->originalName != originalName) {
        return Reply::Refusal("ProductionCode", "This production code belongs to another production");
    }

    // A commit is made on the version of the copy it was made from: one made on an older copy
    // would undo the commits since. One that names no version (a program of before versions)
    // is taken only while no commit has named one.
    bool const versionSent = call.form.Has("Version");
    if (versionSent && !IsVersion(call.Field("Version")))
        return Reply::Refusal("Version", "A version is a whole number");
    // For a committed production at version 5: Version "5" passes and "4" is refused with
    // kChangedElsewhere. No Version at all passes only while versioned is still false. A first
    // commit skips this check.
    if (production->committed &&
        (versionSent ? call.Field("Version") != std::to_string(production->version) : production->versioned))
        return Reply::Refusal("Version", versionSent ? kChangedElsewhere : kNoVersion);

    // The original name is lenient only once committed; the name is lenient only when it is
    // unchanged from the stored one.
    for (auto const& [field, text, known] :
         {std::tuple{"OriginalName", originalName, production->committed},
          std::tuple{"Name", name, production->committed && name == production->name}})
        if (auto problem = CheckProductionName(field, text, known))
            return Refuse(*problem);

    // Writer and Book travel together; an empty one is not sent, so with either of them (or a
    // new name, or on a first commit) a missing one is empty.
    bool const first = !production->committed;
    bool const textsSent =
        first || call.form.Has("Writer") || call.form.Has("Book") || name != production->name;
    // When neither text was sent and the name is unchanged, the stored writer and book are kept;
    // otherwise an absent one becomes empty.
    std::string const writer = textsSent ? call.Field("Writer") : production->writer;
    std::string const book = textsSent ? call.Field("Book") : production->book;
    // The version goes up by one. versioned, once set, stays set. first_commit is given once, as
    // the highest across all productions plus 1, which GetProductions orders by.
    call.db
        .Prepare(
            "UPDATE productions SET name = ?, writer = ?, book = ?, committed = 1, version = version + 1, "
            "versioned = versioned OR ?, first_commit = COALESCE(first_commit, (SELECT "
            "COALESCE(MAX(first_commit), 0) + 1 FROM "
            "productions)) "
            "WHERE id = ?")
        .Bind(name)
        .Bind(writer)
        .Bind(book)
        .Bind(versionSent ? 1 : 0)
        .Bind(production->id)
        .Run();
    // The production row is already updated at this point, and a problem found while applying the
    // changes is still refused.
    if (auto problem = ApplyCommit(call.db, production->id, changes))
        return Refuse(*problem);
    auto persons = call.db.Prepare("SELECT COUNT(*) FROM persons WHERE production = ?");
    // Checks the production's total after the commit's additions and removals.
    if (persons.Bind(production->id).Step() && persons.Int(0) > kMaxPersons)
        return Reply::Refusal("UpdatedPersonnel", kTooManyPersons);

    std::string crewCodes;
    // Crew codes are collected in name order, one "name\tcode" line each, in the form CommitAnswer
    // reads.
    auto person = call.db.Prepare("SELECT name, crew_code FROM persons WHERE production = ? ORDER BY name");
    person.Bind(production->id);
    while (person.Step())
        crewCodes += person.Text(0) + "\t" + person.Text(1) + "\n";
    // Matches the version + 1 the update just stored, since production still holds the version
    // read before it.
    int64_t const version = production->version + 1;
    // The answer is stored only when an identity was sent, so only such a commit can be answered
    // again from StoredCommit.
    if (idSent)
        call.db
            .Prepare("INSERT INTO commits(area, director, id, production, version, crew_codes) "
                     "VALUES(?, ?, ?, ?, ?, ?)")
            .Bind(call.AreaId())
            .Bind(call.account)
            .Bind(id)
            .Bind(production->id)
            .Bind(version)
            .Bind(crewCodes)
            .Run();
    return CommitAnswer(version, crewCodes);
}

Reply SendNotification(Call& call)
{
    // The person is found by the production's code and their own crew code (or, without one,
    // their name, unique within the production): names alone repeat across productions.
    std::string const code = UpperCode(call.Field("ProductionCode"));
    std::string const crew = UpperCode(call.Field("CrewCode"));
    // Each pair of conditions picks by code when one is given and by name when the code is empty.
    // For example, an empty code with ProductionName matches r.name; LIMIT 2 reveals a name shared
    // by two productions.
    auto person = call.db.Prepare(
        "SELECT p.email, r.name FROM persons p JOIN productions r ON r.id = p.production "
        "WHERE r.area = ? AND r.director = ? AND r.committed = 1 AND "
        "(? = '' AND r.name = ? OR ? <> '' AND r.code = ?) AND (? = '' AND p.name = ? OR ? <> '' AND "
        "p.crew_code = ?) LIMIT 2");
    person.Bind(call.AreaId())
        .Bind(call.account)
        .Bind(code)
        .Bind(call.Field("ProductionName"))
        .Bind(code)
        .Bind(code)
        .Bind(crew)
        .Bind(call.Field("Name"))
        .Bind(crew)
        .Bind(crew);
    if (!person.Step())
        return Reply::Refusal("Name", "This person is not in your production");
    std::string const email = person.Text(0);
    std::string const production = person.Text(1);
    // Productions of one name: without the code, no name tells which person is meant.
    if (person.Step())
        return Reply::Refusal("ProductionCode",
                              "Give the production's code: more than one production has this name");
    // A notification sent again, its answer lost, is mailed once.
    std::string const& notification = call.Field("NotificationID");
    // The identity's length is checked before it is looked up or stored.
    if (notification.size() > rules::kLongestNotificationId)
        return Reply::Refusal("NotificationID", kNotNotificationId);
    if (!notification.empty()) {
        auto sent = call.db.Prepare("SELECT 1 FROM notifications WHERE area = ? AND director = ? AND id = ?");
        if (sent.Bind(call.AreaId()).Bind(call.account).Bind(notification).Step())
            return Reply();
        // The identity is recorded before the mail is sent. An empty identity is never recorded,
        // so such a notification is mailed every time it is sent.
        call.db.Prepare("INSERT INTO notifications(area, director, id) VALUES(?, ?, ?)")
            .Bind(call.AreaId())
            .Bind(call.account)
            .Bind(notification)
            .Run();
    }
    // In the person's language once they have registered; before, in the director's.
    MailLanguages const languages(call.settings.dataFolder,
                                  std::vector<char const*>(std::begin(rules::mailtext::kNotificationTexts),
                                                           std::end(rules::mailtext::kNotificationTexts)));
    std::string const language = AccountLanguage(call, email);
    std::string body;
    // The three messages are each looked up in the recipient's language and joined with nothing
    // between them.
    for (char const* field : {"Msg1", "Msg2", "Msg3"})
        body += languages.In(language, call.Field(field));
    // The production's name is the subject, and "Notification" is the kind stored with the mail.
    call.Mail(email, production, "Notification", body);
    return Reply();
}

} // namespace service
