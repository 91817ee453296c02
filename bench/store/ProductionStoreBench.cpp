// A production read from its file into a record and written from the record to its file, beside
// pugixml doing the same work on the same file with a plain C++ record (characters gathered,
// sorted and made unique; personnel and roles in sorted maps; scenes in order); and a file whose characters
// and persons are listed in descending order read the same way. Ours: XML::ReadFile +
// ProductionStore::ReadProductionRecord; ProductionStore::WriteProductionXml, which writes through
// ReplaceFile (a new file beside, synced, renamed over the old one). The peer: pugixml load_file into the
// record; the document built with pugixml, saved to a string and written the same way (a new file beside,
// fsync, renamed over the old one, the folder synced when the name is new: here it never is, on either side).
// Sizes: 80, 800 and 8,000 persons (characters 5/8 and scenes 1/2 of that); descending files of 2,000, 6,000
// and 20,000 persons. Prints ours ÷ peer (above 1: ours slower), medians of interleaved rounds,
// each round's time divided by the operations it made; the goal is under 2 ms for each of ours
// on the production of 80 persons.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "zepxml/XML.h"
#include <testsupport/BenchRounds.h>
#include <testsupport/DurableWrite.h>
#include <testsupport/TempFolder.h>

namespace {

// Person p's name, as users have them: accents, marks, apostrophes and Cyrillic.
std::string PersonName(int p)
{
    static char const* const names[] = {"Zoë Ærø-Łódź", "Офелия Петрова", "Seán O'Brien", "Person"};
    return std::string(names[p % 4]) + " " + std::to_string(p);
}

ProductionRecord MakeProduction(int persons)
{
    int const characters = persons * 5 / 8, scenes = persons / 2;
    ProductionRecord record(u"The Winter's Tale", u"The Winter's Tale", u"W. Shakespeare",
                            u"First Folio, 1623");
    record.ProductionCode = u"P123456789";
    for (int c = 0; c < characters; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8("Character " + std::to_string(c)));
    for (int p = 0; p < persons; ++p) {
        std::string const n = std::to_string(p);
        PersonnelEntry& person = record.AddPerson(ZEP::FromStdUTF8(PersonName(p)),
                                                  ZEP::FromStdUTF8("person" + n + "@company.example.org"));
        person.SM = p == 0;
        person.ASM = p % 11 == 1;
        person.Lights = p % 13 == 2;
        person.Sound = p % 17 == 3;
        person.Props = p % 7 == 4;
        if (p < persons * 3 / 4)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string(p % characters)),
                                 p < characters, false);
        if (p % 3 == 0)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string((p + 7) % characters)), false,
                                 p % 2 == 0);
    }
    for (int s = 0; s < scenes; ++s)
        record.AppendScene(ZEP::FromStdUTF8("Act " + std::to_string(s / 8 + 1) + ", scene " +
                                            std::to_string(s % 8 + 1) + ": a room in the palace"));
    return record;
}

struct Setup {
    testsupport::TempFolder folder{"storebench"};
    ZEP::testing::TestApp app;
    // No user: these uses make no request.
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
    std::string path;

    Setup() { app.dataFolder = ZEP::FromStdUTF8(folder.Root()); }

    // Makes the production of that many persons current and writes its file.
    bool Make(int persons)
    {
        store.currentProduction = std::make_unique<ProductionRecord>(MakeProduction(persons));
        store.SetProductionPaths(store.currentProduction->OriginalName);
        path = ZEP::ToStdUTF8(store.productionXmlPath);
        ZEP::ErrorInfo* error = store.WriteProductionXml();
        delete error;
        return error == nullptr;
    }
};

// A hostile file: persons and characters (a quarter as many), each list in descending order.
std::string WriteDescending(testsupport::TempFolder const& folder, int persons)
{
    std::string const path = folder.Path("descending" + std::to_string(persons) + ".xml");
    ZEP::XML document(u"QuilloraProduction");
    ZEP::XMLTag* production = document.TopTag()->NestTag(u"Production");
    for (char16_t const* element : {u"Name", u"OriginalName", u"Writer", u"Book"})
        production->NestTag(element, u"Large");
    ZEP::XMLTag* characters = production->NestTag(u"Characters");
    for (int c = persons / 4; c-- > 0;)
        characters->NestTag(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(c)));
    ZEP::XMLTag* personnel = production->NestTag(u"Personnel");
    for (int p = persons; p-- > 0;) {
        ZEP::XMLTag* person = personnel->NestTag(u"Person");
        person->AddAttr(u"Name", ZEP::FromStdUTF8(PersonName(p)))->AddAttr(u"Email", u"p@x.org");
        person->NestTag(u"Characters")
            ->NestTag(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(p / 4)))
            ->AddAttr(u"Principal", u"yes")
            ->AddAttr(u"Understudy", u"no");
    }
    delete document.Write(ZEP::FromStdUTF8(path));
    return path;
}

// The persons of the record read from the file; 0 when it cannot be read.
size_t StoreRead(std::string const& path)
{
    ZEP::XML document;
    ProductionRecord record;
    ZEP::ErrorInfo* error = document.ReadFile(ZEP::FromStdUTF8(path));
    error = ZEP::SafeConcat(error, ReadProductionRecord(document, record));
    bool const read = error == nullptr;
    delete error;
    return read ? record.Personnel.Size() : 0;
}

// ---------------------------------------------------------------- the peer

// pugixml's output gathered into one string.
struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(void const* data, size_t size) override { bytes.append(static_cast<char const*>(data), size); }
};

struct PeerPerson {
    std::string email;
    bool crew[5] = {};
    std::map<std::string, std::pair<bool, bool>> roles;
};

struct PeerProduction {
    std::string name, originalName, writer, book, code;
    std::vector<std::string> characters;
    std::map<std::string, PeerPerson> personnel;
    std::vector<std::string> scenes;
};

char const* const kCrew[] = {"SM", "ASM", "Sound", "Lights", "Props"};

bool PeerRead(std::string const& path, PeerProduction& production)
{
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return false;
    pugi::xml_node const p = doc.first_child().first_child();
    production.name = p.child_value("Name");
    production.originalName = p.child_value("OriginalName");
    production.writer = p.child_value("Writer");
    production.book = p.child_value("Book");
    production.code = p.child_value("ProductionCode");
    for (pugi::xml_node c : p.child("Characters").children())
        production.characters.emplace_back(c.child_value());
    std::sort(production.characters.begin(), production.characters.end());
    production.characters.erase(std::unique(production.characters.begin(), production.characters.end()),
                                production.characters.end());
    for (pugi::xml_node e : p.child("Personnel").children()) {
        PeerPerson& person = production.personnel[e.first_attribute().value()];
        person.email = e.first_attribute().next_attribute().value();
        for (int f = 0; f < 5; ++f)
            person.crew[f] = std::string(e.child_value(kCrew[f])) == "yes";
        for (pugi::xml_node r : e.child("Characters").children()) {
            pugi::xml_attribute const principal = r.first_attribute();
            person.roles[r.child_value()] = {std::string(principal.value()) == "yes",
                                             std::string(principal.next_attribute().value()) == "yes"};
        }
    }
    for (pugi::xml_node s : p.child("Scenes").children())
        production.scenes.push_back(s.child_value());
    return true;
}

bool PeerWrite(PeerProduction const& production, std::string const& path)
{
    pugi::xml_document doc;
    pugi::xml_node p = doc.append_child("QuilloraProduction").append_child("Production");
    p.append_child("Name").text() = production.name.c_str();
    p.append_child("OriginalName").text() = production.originalName.c_str();
    p.append_child("Writer").text() = production.writer.c_str();
    p.append_child("Book").text() = production.book.c_str();
    if (!production.code.empty())
        p.append_child("ProductionCode").text() = production.code.c_str();
    pugi::xml_node characters = p.append_child("Characters");
    for (std::string const& c : production.characters)
        characters.append_child("Character").text() = c.c_str();
    pugi::xml_node personnel = p.append_child("Personnel");
    for (auto const& [name, person] : production.personnel) {
        pugi::xml_node e = personnel.append_child("Person");
        e.append_attribute("Name") = name.c_str();
        e.append_attribute("Email") = person.email.c_str();
        for (int f = 0; f < 5; ++f)
            e.append_child(kCrew[f]).text() = person.crew[f] ? "yes" : "no";
        pugi::xml_node roles;
        // The roles in the characters' order (both sorted), of listed characters only.
        for (auto const& [character, kind] : person.roles) {
            if (!std::binary_search(production.characters.begin(), production.characters.end(), character))
                continue;
            if (!roles)
                roles = e.append_child("Characters");
            pugi::xml_node r = roles.append_child("Character");
            r.text() = character.c_str();
            r.append_attribute("Principal") = kind.first ? "yes" : "no";
            r.append_attribute("Understudy") = kind.second ? "yes" : "no";
        }
    }
    pugi::xml_node scenes = p.append_child("Scenes");
    for (std::string const& s : production.scenes)
        scenes.append_child("Scene").text() = s.c_str();
    StringWriter text;
    doc.save(text, "\t");
    return testsupport::DurableWrite(path, text.bytes);
}

size_t PugixmlRead(std::string const& path)
{
    PeerProduction production;
    return PeerRead(path, production) ? production.personnel.size() : 0;
}

// ---------------------------------------------------------------- the rounds

constexpr int kRounds = 9;
bool failed = false;

// Times ours and the peer, each calling its side repeats times a round, and prints a round's
// medians divided by repeats.
void Compare(char const* what, int persons, int repeats, std::function<bool()> const& ours,
             std::function<bool()> const& peer)
{
    auto repeat = [&](std::function<bool()> const& side) {
        for (int r = 0; r < repeats; ++r)
            failed = !side() || failed;
    };
    testsupport::RoundMedians m = testsupport::InterleavedRounds(
        kRounds, [&] { repeat(ours); }, [&] { repeat(peer); });
    m.ours /= repeats;
    m.peer /= repeats;
    char size[32];
    std::snprintf(size, sizeof size, "%d persons", persons);
    testsupport::PrintRatio(what, size, m, kRounds);
}

} // namespace

int main()
{
    std::printf("production file read and written; ours / peer, a round's time divided by its operations\n");
    Setup s;
    std::string const peerPath = s.folder.Path("peer.xml");
    for (int persons : {80, 800, 8000}) {
        PeerProduction production;
        if (!s.Make(persons) || !PeerRead(s.path, production) || !PeerWrite(production, peerPath)) {
            std::fprintf(stderr, "cannot make the production of %d persons\n", persons);
            return 1;
        }
        size_t const count = static_cast<size_t>(persons);
        int const repeats = std::max(1, 4000 / persons);
        Compare(
            "read: ours vs pugixml", persons, repeats, [&] { return StoreRead(s.path) == count; },
            [&] { return PugixmlRead(s.path) == count; });
        Compare(
            "write (synced): ours vs pugixml", persons, repeats,
            [&] {
                ZEP::ErrorInfo* error = s.store.WriteProductionXml();
                delete error;
                return error == nullptr;
            },
            [&] { return PeerWrite(production, peerPath); });
    }
    for (int persons : {2000, 6000, 20000}) {
        std::string const path = WriteDescending(s.folder, persons);
        size_t const count = static_cast<size_t>(persons);
        Compare(
            "read descending: ours vs pugixml", persons, 1, [&] { return StoreRead(path) == count; },
            [&] { return PugixmlRead(path) == count; });
    }
    if (failed) {
        std::fprintf(stderr, "a read or write failed\n");
        return 1;
    }
    return 0;
}
