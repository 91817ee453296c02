// The changes this computer made since its committed copy, made again on the service's copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/ProductionStore.h"

using ZEP::String;

namespace {

// Lear with Lear and the Fool, Ann Ödegård (principal of Lear) and Bob (stage manager), and the
// scene Heath.
ProductionRecord Lear()
{
    ProductionRecord record(u"Lear", u"Lear", u"W. S.", u"Folio");
    for (char16_t const* character : {u"Lear", u"Fool"})
        record.Characters.AddWithSort(character);
    record.AddPerson(u"Ann Ödegård", u"ann@example.com").SetActingRole(u"Lear", true, false);
    record.AddPerson(u"Bob", u"bob@example.com").SM = true;
    record.AppendScene(u"Heath");
    return record;
}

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
            text << u" " << role.Character << (role.Principal ? u"(p)" : role.Understudy ? u"(u)" : u"(a)");
        }
        text << u";";
    }
    text << u" /";
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        text << u" " << record.Scenes[i];
    return ZEP::ToStdUTF8(text);
}

TEST(ServiceCopy, TheChangesOfThisComputerAreMadeAgainOnTheServicesCopy)
{
    using Change = std::function<void(ProductionRecord&)>;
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
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProductionRecord const base = Lear();
        ProductionRecord here = Lear(), elsewhere = Lear();
        c.here(here);
        c.elsewhere(elsewhere);
        EXPECT_EQ(Shown(ProductionStore::MergeChanges(base, here, elsewhere)), c.merged);
    }
}

} // namespace
