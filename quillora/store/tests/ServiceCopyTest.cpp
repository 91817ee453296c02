// The changes this computer made since its committed copy, made again on the service's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/DurableWrite.h"
#include "store/ProductionStore.h"
#include "support/ShownScreens.h"
#include "support/StoreFixture.h"
#include "support/StoreServiceFixture.h"
#include "zeputil/Native.h"

using ZEP::String;

namespace {

// Lear with Lear and the Fool, Ann Ödegård (principal of Lear) and Bob (stage manager), and the
// scene Heath.
ProductionRecord Lear()
{
    ProductionRecord record(u"Lear", u"Lear", u"W. S.", u"Folio");
    // Shown prints the first constructor string as the name and the third as the writer; the
    // second and fourth are the same in every record that Lear and RecordOf build.
    for (char16_t const* character : {u"Lear", u"Fool"})
        record.Characters.AddWithSort(character);
    // SetActingRole takes the character, then the principal flag, then the understudy flag, so
    // this role prints as "Lear(p)".
    record.AddPerson(u"Ann Ödegård", u"ann@example.com").SetActingRole(u"Lear", true, false);
    // This person is crew only: Shown prints SM and no roles.
    record.AddPerson(u"Bob", u"bob@example.com").SM = true;
    record.AppendScene(u"Heath");
    return record;
}

// Find's result is cast to an index without a check, so callers pass only names that are in the
// record.
PersonnelEntry& Person(ProductionRecord& record, char16_t const* name)
{
    return record.Personnel.ValueAt(static_cast<size_t>(record.Personnel.Find(name)));
}

// "name / writer / characters / each person with address, crew flags and roles / scenes".
std::string Shown(ProductionRecord const& record)
{
    String text = record.Name + u" / " + record.Writer + u" /";
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        text << u" " << record.Characters[i];
    text << u" /";
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        text << u" " << person.Name << u" <" << person.Email << u">";
        if (person.SM)
            text << u" SM";
        for (size_t r = 0; r < person.Roles.Size(); ++r) {
            ActingRole const& role = person.Roles.ValueAt(r);
            // Principal is tested first, so a role with both flags prints "(p)". A role with
            // neither flag prints "(a)".
            text << u" " << role.Character << (role.Principal ? u"(p)" : role.Understudy ? u"(u)" : u"(a)");
        }
        text << u";";
    }
    text << u" /";
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        text << u" " << record.Scenes[i];
    // Records are compared as UTF-8 text, so a failing EXPECT_EQ shows the two lines readably.
    return ZEP::ToStdUTF8(text);
}

// Scenes kept in play order have no bisecting lookup; the sorted lists have.
template <typename List, typename = void> struct Bisects : std::false_type {
};
// The specialisation is chosen only when a const List has a Find taking a String. The two asserts
// fix the current shapes: Scenes is searched linearly (as Holds does here) and Characters by Find,
// and a change to either stops the build.
template <typename List>
struct Bisects<List, std::void_t<decltype(std::declval<List const&>().Find(String()))>> : std::true_type {
};
static_assert(!Bisects<decltype(ProductionRecord::Scenes)>::value);
static_assert(Bisects<decltype(ProductionRecord::Characters)>::value);

// A production in plain types: roles as flags, 1 principal and 2 understudy.
struct Plain {
    // roles maps a character to its flags: bit 1 principal, bit 2 understudy, 0 a plain acting
    // role; a character missing from the map means no role.
    struct Person {
        std::string email;
        bool sm = false;
        std::map<std::string, int> roles;
    };
    std::string name = "Lear";
    std::vector<std::string> scenes;
    // A set, so the characters come out in sorted order, like AddWithSort. Persons are keyed by
    // name, so each name occurs once.
    std::set<std::string> characters;
    std::map<std::string, Person> persons;
};

// Builds the record in the same order as Lear: characters first, then persons with their roles,
// then scenes appended in vector order. The role flags are split into SetActingRole's two
// booleans.
ProductionRecord RecordOf(Plain const& plain)
{
    ProductionRecord record(ZEP::FromStdUTF8(plain.name), u"Lear", u"W. S.", u"Folio");
    for (std::string const& character : plain.characters)
        record.Characters.AddWithSort(ZEP::FromStdUTF8(character));
    for (auto const& [name, person] : plain.persons) {
        PersonnelEntry& entry = record.AddPerson(ZEP::FromStdUTF8(name), ZEP::FromStdUTF8(person.email));
        entry.SM = person.sm;
        for (auto const& [character, flags] : person.roles)
            entry.SetActingRole(ZEP::FromStdUTF8(character), flags & 1, flags & 2);
    }
    for (std::string const& scene : plain.scenes)
        record.AppendScene(ZEP::FromStdUTF8(scene));
    return record;
}

// A linear search, used on the scene vectors, which keep play order and can't be bisected.
template <typename List, typename T> bool Holds(List const& list, T const& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// std::tolower runs on each byte, so only ASCII letters change and UTF-8 multibyte bytes pass
// through unchanged.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The rule of the merge, written plainly: see the comment at ServiceCopy::MergeChanges.
std::vector<std::string> PlainScenes(std::vector<std::string> const& base,
                                     std::vector<std::string> const& local,
                                     std::vector<std::string> const& service)
{
    // Keeps only the first occurrence of each scene, so each side is handled as a list of distinct
    // scenes.
    auto once = [](std::vector<std::string> const& scenes) {
        std::vector<std::string> out;
        for (std::string const& scene : scenes)
            if (!Holds(out, scene))
                out.push_back(scene);
        return out;
    };
    std::vector<std::string> const b = once(base), l = once(local), s = once(service);
    // A scene survives only if base and both sides have it; a base scene that either side dropped
    // counts as removed.
    auto kept = [&](std::string const& scene) {
        return Holds(b, scene) && Holds(l, scene) && Holds(s, scene);
    };
    // Filters a side down to its surviving scenes, kept in that side's order.
    auto keptOf = [&](std::vector<std::string> const& side) {
        std::vector<std::string> out;
        for (std::string const& scene : side)
            if (kept(scene))
                out.push_back(scene);
        return out;
    };
    // The leading nullopt stands for the start of the list. The surviving scenes follow in local
    // order if this computer reordered them from base, and in the service's order otherwise.
    // Example: base A B, local B A, service A B gives anchors start, B, A.
    std::vector<std::optional<std::string>> anchors{std::nullopt};
    for (std::string const& scene : keptOf(l) != keptOf(b) ? keptOf(l) : keptOf(s))
        anchors.push_back(scene);
    std::vector<std::string> merged;
    // For each anchor, emit it, then the additions from local and then from the service whose
    // anchor it is. An addition's anchor is the last surviving scene before it on its side, or the
    // start if there is none. A service addition that local also has is skipped, because local's
    // copy already places it.
    for (auto const& anchor : anchors) {
        if (anchor)
            merged.push_back(*anchor);
        for (auto const* side : {&l, &s})
            for (size_t i = 0; i < side->size(); ++i) {
                std::string const& scene = (*side)[i];
                // Scenes in base are never additions: the surviving ones come in as anchors, and
                // the rest are dropped.
                if (Holds(b, scene) || (side == &s && Holds(l, scene)))
                    continue;
                std::optional<std::string> before;
                for (size_t j = 0; j < i; ++j)
                    if (kept((*side)[j]))
                        before = (*side)[j];
                // Example: base Heath; local Heath Battle; service Prologue Heath Storm. The start
                // anchor takes Prologue, then the Heath anchor takes Battle and Storm, giving
                // Prologue Heath Battle Storm.
                if (before == anchor)
                    merged.push_back(scene);
            }
    }
    return merged;
}

Plain PlainMerge(Plain const& base, Plain const& local, Plain const& service)
{
    // An item in base stays only if both sides still have it, so a removal on either side wins. An
    // item not in base is in the merge if either side added it.
    auto inMerge = [](bool inBase, bool inLocal, bool inService) {
        return inBase ? inLocal && inService : inLocal || inService;
    };
    Plain merged;
    // This computer's name wins only if it differs from base; otherwise the service's name is
    // taken, changed or not.
    merged.name = local.name != base.name ? local.name : service.name;
    for (auto const* side : {&local.characters, &service.characters})
        for (std::string const& c : *side)
            if (inMerge(base.characters.count(c), local.characters.count(c), service.characters.count(c)))
                merged.characters.insert(c);
    // Maps a character to the person who gets its principal flag. This computer's changed
    // principal roles are entered first, and emplace keeps the first claim, so those choices win.
    std::map<std::string, std::string> chosen;
    for (auto const* side : {&local.persons, &service.persons})
        for (auto const& [name, person] : *side) {
            // Local is visited first, so a person on both sides is merged there and skipped when
            // the service's map comes round.
            if (!inMerge(base.persons.count(name), local.persons.count(name), service.persons.count(name)) ||
                merged.persons.count(name))
                continue;
            // A person only the service has, and who survives inMerge, was added there and is
            // taken unchanged.
            if (!local.persons.count(name)) {
                merged.persons[name] = person;
                continue;
            }
            // The merge starts from the service's version of the person (empty if this computer
            // added them) and applies each field this computer changed since base. Emails are
            // compared ignoring case, so a change only in letter case here is not applied.
            Plain::Person const before = base.persons.count(name) ? base.persons.at(name) : Plain::Person();
            Plain::Person entry = service.persons.count(name) ? service.persons.at(name) : Plain::Person();
            if (Lower(person.email) != Lower(before.email))
                entry.email = person.email;
            if (person.sm != before.sm)
                entry.sm = person.sm;
            std::set<std::string> characters;
            for (auto const* roles : {&person.roles, &before.roles})
                for (auto const& role : *roles)
                    characters.insert(role.first);
            // A missing role counts as -1. Example: base has Lear at 1 and local has no Lear role,
            // so now is -1 against 1, and the role is erased from the service's entry.
            for (std::string const& c : characters) {
                int const now = person.roles.count(c) ? person.roles.at(c) : -1;
                if (now == (before.roles.count(c) ? before.roles.at(c) : -1))
                    continue;
                if (now < 0)
                    entry.roles.erase(c);
                else
                    entry.roles[c] = now;
                // Only a role whose principal bit changed here claims the character. Roles the
                // person already held in base don't claim it.
                if (now > 0 && (now & 1))
                    chosen.emplace(c, name);
            }
            merged.persons[name] = entry;
        }
    // Roles on characters that didn't survive the merge are dropped. Any other principal gets the
    // flag only if no one claimed the character first. Persons run in name order, so when this
    // computer chose no one, the first name wins, and the others lose bit 1: 3 becomes 2 and 1
    // becomes 0.
    for (auto& [name, person] : merged.persons)
        for (auto role = person.roles.begin(); role != person.roles.end();) {
            if (!merged.characters.count(role->first)) {
                role = person.roles.erase(role);
                continue;
            }
            if (role->second & 1)
                if (chosen.emplace(role->first, name).first->second != name)
                    role->second &= ~1;
            ++role;
        }
    merged.scenes = PlainScenes(base.scenes, local.scenes, service.scenes);
    return merged;
}

// The names include spaces, digits and non-ASCII letters, which RecordOf and Shown carry through
// the UTF-8 conversions.
char const* const kScenes[] = {"Moor",         "Castle",       "Heath",   "Tower", "Wood",
                               "Abbey",        "Storm at sea", "Château", "Forêt", "Δάσος",
                               "Camp 2 night", "Straße",       "Prologue"};
char const* const kCharacters[] = {"Lear", "Fool", "Cordélia", "Edgar", "Goneril", "Ærø"};
char const* const kPersons[] = {"Ann Ödegård", "Bob", "Cy Ünal", "Dee Dünn", "Eve O'Neil"};

// One random edit, as the production's editing does it.
void Edit(Plain& plain, std::mt19937& random)
{
    // pick(n) is uniform over 0 to n-1 and needs n above zero. Calls on scenes.size() are guarded
    // by !empty or given +1.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    auto& scenes = plain.scenes;
    std::string const scene = kScenes[pick(std::size(kScenes))];
    std::string const character = kCharacters[pick(std::size(kCharacters))];
    std::string const name = kPersons[pick(std::size(kPersons))];
    // Cases 0 to 7 are each one draw in eleven. The default takes 8, 9 and 10, so three edits in
    // eleven touch a role.
    switch (pick(11)) {
    case 0: // add a scene
        // Added only if absent, so scenes stay distinct, at any position including the end.
        if (!Holds(scenes, scene))
            scenes.insert(scenes.begin() + static_cast<long>(pick(scenes.size() + 1)), scene);
        break;
    case 1: // remove one
        if (!scenes.empty())
            scenes.erase(scenes.begin() + static_cast<long>(pick(scenes.size())));
        break;
    case 2: // rename one
        // A rename overwrites a scene with a name not yet in the list; to the merge this is one
        // removal plus one addition.
        if (!scenes.empty() && !Holds(scenes, scene))
            scenes[pick(scenes.size())] = scene;
        break;
    case 3: // move one
        if (!scenes.empty()) {
            size_t const from = pick(scenes.size());
            std::string const moved = scenes[from];
            scenes.erase(scenes.begin() + static_cast<long>(from));
            scenes.insert(scenes.begin() + static_cast<long>(pick(scenes.size() + 1)), moved);
        }
        break;
    case 4: // add or remove a character
        // A character that is already there is removed, along with every role on it, so no person
        // keeps a role on a missing character.
        if (!plain.characters.insert(character).second) {
            plain.characters.erase(character);
            for (auto& person : plain.persons)
                person.second.roles.erase(character);
        }
        break;
    case 5: // add or remove a person
        if (!plain.persons.erase(name))
            plain.persons[name].email = Lower(name.substr(0, 2)) + "@example.com";
        break;
    case 6: // change an address, once only in letter case
        if (plain.persons.count(name)) {
            std::string& email = plain.persons[name].email;
            // Half the time the case changes: an all-lowercase address gets an "X" in front, which
            // is a real change, and any other address is lowercased, which changes only case and
            // which PlainMerge ignores. The other half puts the name's first letter in front.
            email = pick(2) ? Lower(email) == email ? "X" + email : Lower(email) : name.substr(0, 1) + email;
        }
        break;
    case 7:
        if (plain.persons.count(name))
            plain.persons[name].sm = !plain.persons[name].sm;
        break;
    default: // a role given, changed or taken away; a new principal takes the flag from another
        if (plain.persons.count(name) && plain.characters.count(character)) {
            auto& roles = plain.persons[name].roles;
            // Draws -1 to 3: -1 takes the role away, 0 makes a plain role, 1 principal, 2
            // understudy, 3 both.
            int const flags = static_cast<int>(pick(5)) - 1;
            if (flags < 0) {
                roles.erase(character);
                break;
            }
            // Clearing bit 1 on everyone else keeps at most one principal per character on each
            // side.
            if (flags & 1)
                for (auto& person : plain.persons)
                    if (person.second.roles.count(character))
                        person.second.roles[character] &= ~1;
            roles[character] = flags;
        }
        break;
    }
    // About one edit in twelve also renames the production to one of two names.
    if (pick(12) == 0)
        plain.name = pick(2) ? "König Lear" : "Le Roi Lear";
}

// Thousands of random edits made on both sides of a random production: the merge is the plain
// rule's, and holds each scene kept or added once, with every addition after the kept scene it
// follows on its side.
TEST(ServiceCopy, TheMergeFollowsItsRuleOverRandomEditsOnBothSides)
{
    // A fixed seed makes every round repeatable from the round number in the failure message.
    std::mt19937 random(20261217);
    int wrong = 0;
    // Stops after three failing rounds, so the output holds at most three dumps.
    for (int round = 0; round < 5000 && wrong < 3; ++round) {
        Plain base;
        // The base comes from twelve edits of an empty Plain. Each side copies it and adds zero to
        // six more edits.
        for (int i = 0; i < 12; ++i)
            Edit(base, random);
        Plain local = base, service = base;
        for (Plain* side : {&local, &service})
            for (int i = std::uniform_int_distribution<int>(0, 6)(random); i > 0; --i)
                Edit(*side, random);
        ProductionRecord const merged =
            ServiceCopy::MergeChanges(RecordOf(base), RecordOf(local), RecordOf(service));
        // The expected record is also passed through RecordOf and Shown, so both sides of the
        // comparison go through the same conversions.
        std::string const expected = Shown(RecordOf(PlainMerge(base, local, service)));
        std::vector<std::string> scenes;
        for (size_t i = 0; i < merged.Scenes.Size(); ++i)
            scenes.push_back(ZEP::ToStdUTF8(merged.Scenes[i]));
        // These checks don't depend on PlainMerge: no scene may repeat, and the merged set must
        // equal held. Held is every scene added on a side plus every base scene still on both
        // sides.
        std::set<std::string> const distinct(scenes.begin(), scenes.end());
        std::set<std::string> held;
        for (auto const* side : {&local.scenes, &service.scenes})
            for (std::string const& scene : *side)
                if (!Holds(base.scenes, scene) ||
                    (Holds(local.scenes, scene) && Holds(service.scenes, scene)))
                    held.insert(scene);
        // A scene added on both sides stands where this computer put it.
        bool after = true;
        // For each addition whose predecessor on its side is a base scene that is in the merge,
        // that predecessor must come before it. A service addition that local also has is checked
        // only in local's order.
        for (auto const* side : {&local.scenes, &service.scenes})
            for (size_t i = 1; i < side->size(); ++i) {
                std::string const& scene = (*side)[i];
                if (!Holds(base.scenes, scene) && !(side == &service.scenes && Holds(local.scenes, scene)) &&
                    Holds(scenes, (*side)[i - 1]) && Holds(base.scenes, (*side)[i - 1]))
                    after = after &&
                        std::find(scenes.begin(), scenes.end(), (*side)[i - 1]) <
                            std::find(scenes.begin(), scenes.end(), scene);
            }
        // Any failed check counts the round and prints all four records next to the rule's result.
        if (Shown(merged) != expected || distinct.size() != scenes.size() || distinct != held || !after) {
            ++wrong;
            ADD_FAILURE() << "round " << round << "\nbase:    " << Shown(RecordOf(base))
                          << "\nhere:    " << Shown(RecordOf(local))
                          << "\nservice: " << Shown(RecordOf(service)) << "\nmerged:  " << Shown(merged)
                          << "\nrule:    " << expected;
        }
    }
}

TEST(ServiceCopy, TheChangesOfThisComputerAreMadeAgainOnTheServicesCopy)
{
    using Change = std::function<void(ProductionRecord&)>;
    // here is this computer's change, elsewhere is the service's, and merged is the Shown line
    // that MergeChanges must produce.
    struct Case {
        char const* what;
        Change here, elsewhere;
        std::string merged;
    } const cases[] = {
        {"nothing changed here: the service's copy", [](ProductionRecord&) {},
         [](ProductionRecord& r) {
             r.Writer = u"Shakespeare";
             r.AppendScene(u"Storm");
         },
         "Lear / Shakespeare / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); Bob <bob@example.com> SM; "
         "/ "
         "Heath Storm"},
        {"scenes added on both, each after the one it follows",
         [](ProductionRecord& r) { r.AppendScene(u"Battle"); },
         [](ProductionRecord& r) {
             r.InsertSceneAt(u"Prologue", 0);
             r.AppendScene(u"Storm");
         },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); Bob <bob@example.com> SM; / "
         "Prologue Heath Battle Storm"},
        {"a scene removed here, one added elsewhere", [](ProductionRecord& r) { r.RemoveSceneAt(0); },
         [](ProductionRecord& r) { r.AppendScene(u"Storm"); },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); Bob <bob@example.com> SM; / "
         "Storm"},
        {"renamed here, the writer changed elsewhere", [](ProductionRecord& r) { r.Name = u"König Lear"; },
         [](ProductionRecord& r) { r.Writer = u"Shakespeare"; },
         "König Lear / Shakespeare / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); Bob "
         "<bob@example.com> "
         "SM; / Heath"},
        {"a person's address and crew changed here, a role given elsewhere",
         [](ProductionRecord& r) {
             Person(r, u"Bob").Email = u"robert@example.com";
             Person(r, u"Ann Ödegård").SM = true;
         },
         [](ProductionRecord& r) { Person(r, u"Bob").SetActingRole(u"Fool", false, false); },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com> SM Lear(p); Bob <robert@example.com> SM "
         "Fool(a); / Heath"},
        {"a person removed elsewhere stays removed, though changed here",
         [](ProductionRecord& r) { Person(r, u"Bob").Email = u"robert@example.com"; },
         [](ProductionRecord& r) { r.Personnel.RemoveAt(static_cast<size_t>(r.Personnel.Find(u"Bob"))); },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); / Heath"},
        {"persons added on both, one removed here",
         [](ProductionRecord& r) {
             r.AddPerson(u"Cy", u"cy@example.com").SetActingRole(u"Fool", true, false);
             r.Personnel.RemoveAt(static_cast<size_t>(r.Personnel.Find(u"Bob")));
         },
         [](ProductionRecord& r) { r.AddPerson(u"Dee Dünn", u"dee@example.com"); },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com> Lear(p); Cy <cy@example.com> Fool(p); Dee "
         "Dünn <dee@example.com>; / Heath"},
        {"a character removed here takes the roles given it elsewhere",
         [](ProductionRecord& r) { r.Characters.Remove(static_cast<size_t>(r.Characters.Find(u"Fool"))); },
         [](ProductionRecord& r) {
             Person(r, u"Bob").SetActingRole(u"Fool", true, false);
             r.Characters.AddWithSort(u"Edgar");
         },
         "Lear / W. S. / Edgar Lear / Ann Ödegård <ann@example.com> Lear(p); Bob <bob@example.com> SM; / "
         "Heath"},
        {"a role removed here, a principal changed to understudy elsewhere",
         [](ProductionRecord& r) { Person(r, u"Ann Ödegård").RemoveActingRole(u"Lear"); },
         [](ProductionRecord& r) { Person(r, u"Bob").SetActingRole(u"Lear", false, true); },
         "Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com>; Bob <bob@example.com> SM Lear(u); / "
         "Heath"},
    };
    // Each case builds base and both sides fresh from Lear, so no case sees another's edits.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProductionRecord const base = Lear();
        ProductionRecord here = Lear(), elsewhere = Lear();
        c.here(here);
        c.elsewhere(elsewhere);
        // The arguments go base, this computer, service, the same order as in the random test.
        EXPECT_EQ(Shown(ServiceCopy::MergeChanges(base, here, elsewhere)), c.merged);
    }
}

// The writes of a take of the service's copy, ended at each of them in turn: the next opening
// finds the production and its committed copy both as they were, or both as taken.
class TakenCopyKilledTest : public storetest::StoreFixture {
protected:
    // The hook is reset to empty before the fixture's own teardown, so later tests write without
    // it.
    void TearDown() override
    {
        platform::files::SetDurableWriteTestHook({});
        StoreFixture::TearDown();
    }

    // The open production, its version and the list's entry; then the committed copy.
    std::string State()
    {
        // The committed copy is read from disk. If the file can't be read, its error text goes in
        // the line and the record stays default-built. The current production, its version and the
        // first list entry come first, so one string compares all three places.
        ZEP::XML document;
        ProductionRecord committed;
        std::string const unread = testsupport::ErrorText(document.ReadFile(store.committedXmlPath));
        // The record is parsed only when the file was read.
        ZEP::ErrorInfo* error = unread.empty() ? ReadProductionRecord(document, committed) : nullptr;
        ZEP::VArray<String> list;
        app.ReadStringList(u"ProductionNames", list);
        std::string text =
            Shown(*store.currentProduction) + " v" + storetest::U8(store.currentProduction->Version);
        text += " [" + (list.Size() ? storetest::U8(list[0]) : std::string()) + "] committed: ";
        return text + unread + testsupport::ErrorText(error) + Shown(committed) + " v" +
            storetest::U8(committed.Version);
    }

    // These are static so the captureless hook lambda can reach them. killAt is set before each
    // fork, so the child sees that round's value; writes is reset inside the child.
    static int writes;
    static int killAt;
};
int TakenCopyKilledTest::writes = 0;
int TakenCopyKilledTest::killAt = 0;

TEST_F(TakenCopyKilledTest, EndedAtEachWriteTheProductionAndItsCommittedCopyStayTogether)
{
    storetest::ShownScreens screens;
    store.screens = &screens;
    // The production is built and written to the committed path at version 3, and a copy of it is
    // kept as base.
    store.CreateProduction(u"Lear", u"W. S.", u"Folio");
    for (char16_t const* character : {u"Lear", u"Fool"})
        store.editing.AddCharacter(character);
    store.editing.AddPerson(u"Ann Ödegård", u"ann@example.com");
    for (char16_t const* scene : {u"Moor", u"Castle", u"Heath", u"Tower"})
        store.editing.AddScene(scene);
    store.currentProduction->ProductionCode = u"P123456789";
    store.currentProduction->Version = u"3";
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml(store.committedXmlPath)), "");
    ProductionRecord const base = *store.currentProduction;
    // This computer adds a scene and a person; the other removed Moor, added Wood and Dee, renamed.
    store.editing.AddScene(u"Abbey");
    store.editing.AddPerson(u"Cy Ünal", u"cy@example.com");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    // The service's copy renames the production, removes the first scene, appends Wood, adds a
    // person and moves to version 4.
    ProductionRecord service = base;
    service.Name = u"King Lear";
    service.RemoveSceneAt(0);
    service.AppendScene(u"Wood");
    service.AddPerson(u"Dee Dünn", u"dee@example.com");
    service.Version = u"4";

    // The three files are read once here and written back before each round, so every round starts
    // from the same disk state.
    std::string const files[] = {storetest::U8(store.productionXmlPath),
                                 storetest::U8(store.committedXmlPath),
                                 storetest::U8(app.ListPath(u"ProductionNames"))};
    std::vector<std::string> held;
    for (std::string const& file : files)
        held.push_back(testsupport::ReadFile(file));
    ProductionEntries const names = store.productions.entries;
    // restart puts back the saved list entries and reopens the production, as a fresh start would.
    auto restart = [&] {
        store.productions.entries = names;
        return testsupport::ErrorText(store.OpenProduction(u"Lear", u"P123456789"));
    };
    ASSERT_EQ(restart(), "");
    std::string const before = State();
    // Checks the merge once before the loop. Castle, Heath and Tower survive, and this computer
    // kept base's order, so the service's order gives the anchors. At Tower, local's Abbey comes
    // before the service's Wood. The name wasn't changed here, so the service's name is taken.
    ProductionRecord const merged = ServiceCopy::MergeChanges(base, *store.currentProduction, service);
    EXPECT_EQ(Shown(merged),
              "King Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com>; Cy Ünal "
              "<cy@example.com>; Dee Dünn <dee@example.com>; / Castle Heath Tower Abbey Wood");

    int ended = 0;
    // Round k kills the child just before its k-th placed write. A leftover taken copy is removed
    // first, so each take starts without one.
    for (killAt = 1; killAt < 20; ++killAt) {
        SCOPED_TRACE("ended at write " + std::to_string(killAt));
        for (size_t i = 0; i < held.size(); ++i)
            testsupport::WriteFile(files[i], held[i]);
        std::filesystem::remove(storetest::U8(store.serviceCopy.TakenCopyPath()));
        ASSERT_EQ(restart(), "");
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the child installs the hook. _exit ends the child without running the test
            // process's exit handlers, and code 2 reports an error from TakeCopy.
            writes = 0;
            platform::files::DurableWriteTestHook hook;
            hook.sync = false;
            hook.beforePlacing = [](std::string const&) {
                if (++writes == killAt)
                    ::raise(SIGKILL);
            };
            platform::files::SetDurableWriteTestHook(hook);
            ServiceCopy::CopyTaken taken;
            ZEP::ErrorInfo* error = store.serviceCopy.TakeCopy(service, taken);
            ::_exit(error ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        bool const killed = WIFSIGNALED(status);
        // A child that exited with code 2 fails the test, because TakeCopy returned an error.
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        ASSERT_EQ(restart(), "");
        std::string const after = State();
        // After the reopen, the state must be either exactly as before or exactly the taken one:
        // the merged production at v4, the list entry as shown, and the committed copy equal to
        // the service's copy.
        if (after != before) {
            EXPECT_EQ(after,
                      "King Lear / W. S. / Fool Lear / Ann Ödegård <ann@example.com>; Cy Ünal "
                      "<cy@example.com>; Dee Dünn <dee@example.com>; / Castle Heath Tower Abbey Wood v4 "
                      "[King Lear+Lear] committed: King Lear / W. S. / Fool Lear / Ann Ödegård "
                      "<ann@example.com>; Dee Dünn <dee@example.com>; / Castle Heath Tower Wood v4");
        }
        // A child that lived finished every write before killAt, so later rounds would kill
        // nothing and the loop stops. ended counts the killed rounds.
        if (!killed)
            break;
        ++ended;
    }
    // The take itself, the committed copy and the production file at least.
    EXPECT_GE(ended, 3);
    // The last, uninterrupted take leaves no taken-copy file behind.
    EXPECT_FALSE(std::filesystem::exists(storetest::U8(store.serviceCopy.TakenCopyPath())));
}

// A production whose committed copy is gone, committed from the other computer since: opened or
// refused at its commit, the service's copy is taken and this computer's copy kept aside, and
// the words say so, naming the kept copy and that nothing was made again.
class KeptCopyTest : public storetest::StoreServiceFixture {};

TEST_F(KeptCopyTest, WithoutACommittedCopyTheServicesCopyIsTakenAndThisComputersKeptAside)
{
    storetest::ShownScreens screens;
    store.screens = &screens;
    // Runs twice, once through opening and once through committing. The second round uses a name
    // with an apostrophe and a non-ASCII letter.
    for (bool const opened : {true, false}) {
        SCOPED_TRACE(opened ? "opened" : "committed");
        std::u16string const name = opened ? u"Lear" : u"Zoë's Lear";
        store.CreateProduction(name.c_str(), u"W. S.", u"Folio");
        store.editing.AddScene(u"Heath");
        bool committed = false;
        // After a first commit, Commit puts on the service a newer commit with the same code and
        // version whose scenes are Heath and Storm.
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
        std::string const code = storetest::U8(store.currentProduction->ProductionCode);
        Commit(storetest::U8(name.c_str()),
               {{"ProductionCode", code},
                {"Version", storetest::U8(store.currentProduction->Version)},
                {"UpdatedScenes", "Heath,Storm"}});
        // Deleting the committed copy leaves no base to merge from. The local file, with Battle
        // added, is read so it can be compared with the kept copy.
        std::filesystem::remove(storetest::U8(store.committedXmlPath));
        store.editing.AddScene(u"Battle");
        std::string const local = testsupport::ReadFile(storetest::U8(store.productionXmlPath));
        // Cleared so that Asked reflects only the open that follows.
        screens.calls.clear();

        std::string told;
        // When opening, the words are the last question shown; when committing, they are the
        // returned error text.
        if (opened) {
            ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(name.c_str(), storetest::Z(code))), "");
            told = screens.Asked().empty() ? "" : screens.Asked().back();
        } else {
            told = testsupport::ErrorText(store.commit.CommitProduction(committed));
        }
        std::string const kept = storetest::U8(store.serviceCopy.KeptCopyPath());
        // The words must name the kept copy's path and give the instruction, and they must not say
        // that changes were made again.
        EXPECT_NE(told.find(kept), std::string::npos) << told;
        EXPECT_NE(told.find(storetest::U8(ZEP::NATIVE(
                      u"Make again on the open copy the changes you want to keep, then commit."))),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("made again on it."), std::string::npos) << told;
        // The kept copy must match the local file byte for byte, and the open production must hold
        // only the service's scenes, without Battle.
        EXPECT_EQ(testsupport::ReadFile(kept), local);
        ASSERT_TRUE(store.currentProduction);
        // The text from the last '/' on is Shown's scene section.
        EXPECT_EQ(Shown(*store.currentProduction).substr(Shown(*store.currentProduction).rfind('/')),
                  "/ Heath Storm");
    }
}

} // namespace
