// Commit of a production of 10, 100 and 1,000 persons (30 characters, 20 scenes) to the local
// web service: the first commit (the code, the commit and one invitation per person) and a commit
// of one change (a character added or removed: the commit and one summary per person), e-mail
// files of the service included; and one e-mail request alone. The peer sends the same requests,
// with the same kind of texts, through cpp-httplib on one kept-alive connection from a plain C++
// record, to the same service in the same run, and writes the production file and its committed
// copy as the program must: a new file, synced, renamed over the old one, the folder synced when
// the name is new. Ours and the peer take turns to go first in
// interleaved rounds; each line gives the medians and the ratio ours ÷ peer (above 1: slower).
#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/DurableWrite.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace {

// Every production has this many characters on both sides. The same number splits principals from
// the rest: persons with an index below it are principals.
constexpr int kCharacters = 30;
constexpr int kScenes = 20;
// Counted rounds for each size. With 5, Median takes the third smallest value. The extra warm-up
// round in main comes on top of these.
constexpr int kRounds = 5;
// The service seeds this e-mail and kDevice as the director. The peer sends both as Rg and
// DeviceID on every request.
constexpr char kDirector[] = "director@example.org";
constexpr char kDevice[] = "11111111";

// Person numbers start at 100, so person 0 is "Person 100". The e-mail request in main addresses
// that name.
std::string CharacterName(int c) { return "Character " + std::to_string(c); }
std::string PersonName(int p) { return "Person " + std::to_string(100 + p); }
std::string PersonEmail(int p) { return "person" + std::to_string(100 + p) + "@example.org"; }
bool Principal(int p) { return p < kCharacters; }

// Builds our side's record with the same content that ProductionText and FirstCommit give the
// peer. Person 0 is SM, every person with p % 9 == 1 is on lights, and the first three quarters of
// the persons each act one character, cycling through the 30.
ProductionRecord MakeProduction(std::string const& name, int persons)
{
    ZEP::String const title = ZEP::FromStdUTF8(name);
    ProductionRecord record(title, title, u"W. Shakespeare", u"First Folio");
    for (int c = 0; c < kCharacters; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8(CharacterName(c)));
    for (int p = 0; p < persons; ++p) {
        PersonnelEntry& person =
            record.AddPerson(ZEP::FromStdUTF8(PersonName(p)), ZEP::FromStdUTF8(PersonEmail(p)));
        person.SM = p == 0;
        person.Lights = p % 9 == 1;
        // Integer division: 10 persons give 7 actors (indices 0 to 6, all principals), 100 give
        // 75, and 1,000 give 750.
        if (p < persons * 3 / 4)
            person.SetActingRole(ZEP::FromStdUTF8(CharacterName(p % kCharacters)), Principal(p), false);
    }
    // Scene s is named "Act s/5+1, scene s%5+1". For example, s = 7 gives "Act 2, scene 3", and
    // the 20 scenes make four acts of five.
    for (int s = 0; s < kScenes; ++s)
        record.AppendScene(
            ZEP::FromStdUTF8("Act " + std::to_string(s / 5 + 1) + ", scene " + std::to_string(s % 5 + 1)));
    return record;
}

// One local service serves the whole run, with its state in its own temporary folder. It starts
// with test hooks so the seed endpoint is available.
struct Service {
    testsupport::TempFolder state{"commitbench"};
    std::unique_ptr<testsupport::LocalService> service;

    Service()
    {
        service = std::make_unique<testsupport::LocalService>(
            state.Path("state"), std::vector<std::string>{"--test-hooks"}, QUILLORA_SERVICE_BINARY);
        // A separate one-off client is used only for the seed, and its reply is not checked.
        httplib::Client client("127.0.0.1", service->Port());
        client.Post(std::string("/hooks/seed?email=") + kDirector + "&code=" + kDevice + "&name=Director", "",
                    "text/plain");
    }
};

// This function-local static is built on first use, which is in Director's constructor body,
// before Peer's client asks for the port. It is destroyed only after main's locals.
Service& TheService()
{
    static Service service;
    return service;
}

// The director's program: the store with its request queue on the service.
struct Director {
    testsupport::TempFolder folder{"commitbench-director"};
    ZEP::testing::TestApp app;
    ZEP::String email = ZEP::FromStdUTF8(kDirector);
    ZEP::String device = ZEP::FromStdUTF8(kDevice);
    // Declared after app, email and device, so those are initialised before the store is built
    // from them.
    ProductionStore store{app, email, device};

    Director()
    {
        app.dataFolder = ZEP::FromStdUTF8(folder.Root());
        // Http must be initialised, and the client created, before the request queue is started
        // with that client.
        delete ZEP::HttpClient::InitialiseHttp();
        app.httpClient =
            app.CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(TheService().service->Host()), false);
        app.soapQueue = app.CreateSoapQueue();
        delete app.soapQueue->StartRunning(app.httpClient);
        // The same address the peer writes into its second invitation message.
        store.commit.productWebAddress = u"http://quillora.example.org/";
    }
    ~Director() { app.ShutDownHttp(); }

    // Replaces the current record with a fresh one and derives the file paths from its original
    // name. It removes any committed copy for that name and writes the production file, all
    // outside the timing.
    void Open(std::string const& name, int persons)
    {
        store.currentProduction = std::make_unique<ProductionRecord>(MakeProduction(name, persons));
        store.SetProductionPaths(store.currentProduction->OriginalName);
        std::remove(ZEP::ToStdUTF8(store.committedXmlPath).c_str());
        delete store.WriteProductionXml();
    }

    // The error object is discarded, so a failed commit shows only as false, which Timed records
    // as -1.
    bool Commit()
    {
        bool committed = false;
        ZEP::ErrorInfo* error = store.commit.CommitProduction(committed);
        delete error;
        return committed;
    }
};

// ---- the peer: the same requests from plain C++ through cpp-httplib

using Fields = std::vector<std::pair<std::string, std::string>>;

// The separator goes only between items, so {"a","b"} with "]" gives "a]b", and an empty list
// gives "".
std::string Join(std::vector<std::string> const& items, char const* separator)
{
    std::string joined;
    for (auto const& item : items)
        joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// Only the SM and Lights entries can be "yes" in ProductionText; the other three are always "no".
char const* const kCrew[] = {"SM", "ASM", "Sound", "Lights", "Props"};

// The production file's text from the peer's record, built with pugixml.
std::string ProductionText(std::string const& name, std::string const& code, int persons, bool extra)
{
    pugi::xml_document doc;
    pugi::xml_node p = doc.append_child("QuilloraProduction").append_child("Production");
    p.append_child("Name").text() = name.c_str();
    p.append_child("OriginalName").text() = name.c_str();
    p.append_child("Writer").text() = "W. Shakespeare";
    p.append_child("Book").text() = "First Folio";
    // A production that has not yet been committed has no code element. FirstCommit rewrites the
    // file once the service has returned a code.
    if (!code.empty())
        p.append_child("ProductionCode").text() = code.c_str();
    pugi::xml_node characters = p.append_child("Characters");
    for (int c = 0; c < kCharacters; ++c)
        characters.append_child("Character").text() = CharacterName(c).c_str();
    // The "Extra" character lets the file match the state after OneChange has added it.
    if (extra)
        characters.append_child("Character").text() = "Extra";
    pugi::xml_node personnel = p.append_child("Personnel");
    for (int n = 0; n < persons; ++n) {
        pugi::xml_node e = personnel.append_child("Person");
        e.append_attribute("Name") = PersonName(n).c_str();
        e.append_attribute("Email") = PersonEmail(n).c_str();
        bool const crew[5] = {n == 0, false, false, n % 9 == 1, false};
        for (int f = 0; f < 5; ++f)
            e.append_child(kCrew[f]).text() = crew[f] ? "yes" : "no";
        if (n < persons * 3 / 4) {
            pugi::xml_node r = e.append_child("Characters").append_child("Character");
            r.text() = CharacterName(n % kCharacters).c_str();
            r.append_attribute("Principal") = Principal(n) ? "yes" : "no";
            r.append_attribute("Understudy") = "no";
        }
    }
    pugi::xml_node scenes = p.append_child("Scenes");
    for (int s = 0; s < kScenes; ++s)
        scenes.append_child("Scene").text() =
            ("Act " + std::to_string(s / 5 + 1) + ", scene " + std::to_string(s % 5 + 1)).c_str();
    std::ostringstream text;
    doc.save(text, "\t");
    return text.str();
}

// The production file copied to the committed file, read back from disc as the program does.
bool CopyCommitted(std::string const& production, std::string const& committed)
{
    // If the production file cannot be opened, the stream is false and nothing is written.
    std::ifstream in(production, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in && testsupport::DurableWrite(committed, bytes);
}

// A code shown in pairs, as "P1 - 23 - 45 - 67 - 89AB".
std::string SplitCode(std::string const& code)
{
    // Pairs are joined by " - " until index 8, and the rest is then appended whole. For example,
    // "P123456789" gives "P1 - 23 - 45 - 67 - 89", and "ABCDE" gives "AB - CD - E".
    std::string split;
    for (size_t i = 0; i < code.size(); i += 2) {
        if (i == 8)
            return split + " - " + code.substr(i);
        split += (i > 0 ? " - " : "") + code.substr(i, 2);
    }
    return split;
}

struct Peer {
    // Initialised from the service's port, so the service must already be running when Peer is
    // constructed.
    httplib::Client client{"127.0.0.1", TheService().service->Port()};
    testsupport::TempFolder folder{"commitbench-peer"};

    std::string ProductionPath(std::string const& name) const
    {
        return folder.Path(name + "_Production.xml");
    }
    std::string CommittedPath(std::string const& name) const { return folder.Path(name + "_Committed.xml"); }

    // The production file as it stands before the commit, written outside the timing as ours is.
    bool Open(std::string const& name, int persons, std::string const& code = std::string(),
              bool extra = false)
    {
        return testsupport::DurableWrite(ProductionPath(name), ProductionText(name, code, persons, extra));
    }

    Peer()
    {
        // Keep-alive reuses one connection for every request, and disabling Nagle's algorithm
        // sends small requests at once.
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
    }

    // The reply's body; empty when the request failed or was refused.
    std::string Post(char const* endpoint, Fields fields)
    {
        httplib::MultipartFormDataItems items = {{"Rg", kDirector, "", ""}, {"DeviceID", kDevice, "", ""}};
        for (auto const& [name, value] : fields)
            if (!value.empty())
                items.push_back({name, value, "", ""});
        auto reply = client.Post(std::string("/") + endpoint, items);
        if (!reply || reply->status != 200 || reply->body.find("<Success>0</Success>") == std::string::npos)
            return std::string();
        return reply->body;
    }

    // Searches for open starting at from and returns the text up to the next close after it,
    // leaving from at that close. For example, on Name="A" Code="C", a search for Name=" gives A,
    // and the following search for Code=" then starts at the quote after A. When open is missing,
    // the result is empty and from is unchanged.
    static std::string Between(std::string const& text, std::string const& open, std::string const& close,
                               size_t& from)
    {
        size_t const start = text.find(open, from);
        if (start == std::string::npos)
            return std::string();
        size_t const end = text.find(close, start + open.size());
        from = end;
        return text.substr(start + open.size(), end - start - open.size());
    }

    // The code request, the rewritten file, the commit, the code parsing, the committed copy and
    // one notification per person must all succeed. The first failure returns false.
    bool FirstCommit(std::string const& name, int persons)
    {
        size_t at = 0;
        std::string const code =
            Between(Post("php/productioncode.php", {{"OriginalName", name}}), "<ProductionCode>", "</", at);
        if (code.empty() ||
            !testsupport::DurableWrite(ProductionPath(name), ProductionText(name, code, persons, false)))
            return false;
        std::vector<std::string> characters, personnel, crew, acting, scenes;
        for (int c = 0; c < kCharacters; ++c)
            characters.push_back(CharacterName(c));
        for (int p = 0; p < persons; ++p) {
            personnel.push_back(PersonName(p) + "," + PersonEmail(p));
            // For example, p = 1 gives "Person 101,no,no,yes,no,no".
            crew.push_back(PersonName(p) + (p == 0 ? ",yes" : ",no") + ",no" + (p % 9 == 1 ? ",yes" : ",no") +
                           ",no,no");
            if (p < persons * 3 / 4)
                acting.push_back(PersonName(p) + "," + CharacterName(p % kCharacters) +
                                 (Principal(p) ? ",p" : ",a"));
        }
        for (int s = 0; s < kScenes; ++s)
            scenes.push_back("Act " + std::to_string(s / 5 + 1) + ", scene " + std::to_string(s % 5 + 1));
        std::string const reply = Post("php/commitproduction.php",
                                       {{"OriginalName", name},
                                        {"Name", name},
                                        {"ProductionCode", code},
                                        {"Writer", "W. Shakespeare"},
                                        {"Book", "First Folio"},
                                        {"AddedCharacters", Join(characters, ",")},
                                        {"UpdatedPersonnel", Join(personnel, "]")},
                                        {"UpdatedCrewRoles", Join(crew, "]")},
                                        {"UpdatedActingRoles", Join(acting, "]")},
                                        {"UpdatedScenes", Join(scenes, ",")}});
        // Each Name attribute in the reply is paired with the Code attribute that follows it. Keys
        // are names, so the count check below fails if any person's entry is missing.
        std::map<std::string, std::string> codes;
        for (size_t from = 0;;) {
            std::string const person = Between(reply, "Name=\"", "\"", from);
            if (person.empty())
                break;
            codes[person] = Between(reply, "Code=\"", "\"", from);
        }
        // The committed copy is made only after the commit reply has given a code for every
        // person.
        if (codes.size() != static_cast<size_t>(persons) ||
            !CopyCommitted(ProductionPath(name), CommittedPath(name)))
            return false;
        for (int p = 0; p < persons; ++p) {
            std::string msg1 =
                "<br /> As a cast or crew member for this production, you are encouraged to use "
                "the Quillora app to massively help your pre-rehearsal preparation.\r\n";
            // The acting paragraph goes to the first three quarters of the persons, with the
            // principal sentence added for principals. The stage manager text goes only to person
            // 0.
            if (p < persons * 3 / 4) {
                msg1 += "<br /> Quillora's audio plays back all the spoken lines, minus your own, for you to "
                        "practise cueing your lines outside of the stress of the rehearsal situation\r\n";
                if (Principal(p))
                    msg1 +=
                        "<br /> In the Quillora app, you will be asked to record the lines from the script "
                        "for the characters for which you have been appointed principal.";
                msg1 += "\r\n";
            }
            if (p == 0)
                msg1 +=
                    "<br /> As appointed stage manager for this production, you will be asked to record the "
                    "stage directions, sound, lighting and props cues from the script, using the Quillora "
                    "app.";
            std::string const msg2 =
                "<br /> If you have not yet installed Quillora, you can download it from the web "
                "site. http://quillora.example.org/";
            std::string const msg3 =
                "<br /> The app is free to use and full instructions are provided in the app and on the web "
                "site. <br /> <br />After installation and registration, select 'Get Jobs' then 'Register "
                "For "
                "Job' and you can enter the following two codes, the production code beginning with 'P', and "
                "the crew code beginning with 'C', to retrieve the production details : " +
                SplitCode(code) + " " + SplitCode(codes[PersonName(p)]);
            if (Post("php/sendnotification.php",
                     {{"Name", PersonName(p)},
                      {"Msg1", msg1},
                      {"Msg2", msg2},
                      {"Msg3", msg3},
                      {"ProductionName", name}})
                    .empty())
                return false;
        }
        return true;
    }

    // Commits only the previous name and the one changed character, then copies the committed file
    // and notifies every person.
    bool OneChange(std::string const& name, std::string const& code, bool add, int persons)
    {
        if (Post("php/commitproduction.php",
                 {{"OriginalName", name},
                  {"Name", name},
                  {"ProductionCode", code},
                  {"PreviousName", name},
                  {add ? "AddedCharacters" : "RemovedCharacters", "Extra"}})
                .empty() ||
            !CopyCommitted(ProductionPath(name), CommittedPath(name)))
            return false;
        std::string const msg1 = "There have been changes to the production: " + name + "\r\n";
        std::string const msg3 = std::string(add ? " Characters added: " : " Characters removed: ") +
            "Extra\r\nIMPORTANT: In the Quillora, More tab, press Change Job, then Update Job, to update the "
            "current "
            "acting job information before carrying out any extra work using the app\r\n";
        for (int p = 0; p < persons; ++p)
            if (Post("php/sendnotification.php",
                     {{"Name", PersonName(p)},
                      {"Msg1", msg1},
                      {"Msg2", ""},
                      {"Msg3", msg3},
                      {"ProductionName", name}})
                    .empty())
                return false;
        return true;
    }
};

// Asks the service for the code of an already committed production; main keeps it for the change
// commits.
std::string Code(Peer& peer, std::string const& name)
{
    size_t at = 0;
    return Peer::Between(peer.Post("php/productioncode.php", {{"OriginalName", name}}), "<ProductionCode>",
                         "</", at);
}

using Clock = std::chrono::steady_clock;

// Seconds of the work; negative when it failed.
double Timed(std::function<bool()> const& work)
{
    auto const start = Clock::now();
    bool const ok = work();
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

// Takes the upper middle value for even counts, and 0 when there are no values. With 5 values it
// takes index 2.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    int const sizes[] = {10, 100, 1000};
    Director director;
    Peer peer;
    // The productions that take one change, committed once; ours kept aside between rounds.
    std::map<int, std::string> peerCodes;
    std::map<int, std::unique_ptr<ProductionRecord>> ourChanges;
    std::map<int, bool> added;
    for (int persons : sizes) {
        director.Open("Ours change " + std::to_string(persons), persons);
        director.Commit();
        // Moved aside so that the Open calls for first commits do not replace this record.
        ourChanges[persons] = std::move(director.store.currentProduction);
        std::string const name = "Peer change " + std::to_string(persons);
        peer.Open(name, persons);
        peer.FirstCommit(name, persons);
        peerCodes[persons] = Code(peer, name);
    }
    // The production named in the peer's e-mail requests.
    peer.Open("Peer mail", 10);
    peer.FirstCommit("Peer mail", 10);

    // times[work][persons][0 ours, 1 peer]; a first round, both sides in the order of the last,
    // warms the caches and is not counted.
    std::map<std::string, std::map<int, std::array<std::vector<double>, 2>>> times, warmUp;
    int run = 0;
    // Round -1 is the warm-up, and its times go into warmUp, which is never printed.
    for (int round = -1; round < kRounds; ++round)
        for (int persons : sizes)
            for (int turn = 0; turn < 2; ++turn) {
                // The +2 keeps the sum non-negative, because -1 % 2 is -1 in C++. Turn 0 of round
                // -1 gives 1 (peer first), and turn 0 of round 0 gives 0 (ours first), so the side
                // that goes first alternates by round.
                bool const isPeer = (turn + round + 2) % 2 == 1;
                auto& into = round < 0 ? warmUp : times;
                // The run counter makes every first-commit name new, so each timed first commit is
                // of a production the service has not seen.
                std::string const tag = std::to_string(persons) + " " + std::to_string(run++);
                auto& first = into["first commit"][persons][isPeer];
                auto& change = into["one change"][persons][isPeer];
                if (isPeer) {
                    peer.Open("Peer first " + tag, persons);
                    first.push_back(Timed([&] { return peer.FirstCommit("Peer first " + tag, persons); }));
                    std::string const name = "Peer change " + std::to_string(persons);
                    // The peer's toggle is keyed by -persons and ours by +persons, so the two
                    // sides alternate independently. The map default of false makes the first
                    // change an addition and the next one a removal.
                    bool const add = !added[-persons];
                    added[-persons] = add;
                    peer.Open(name, persons, peerCodes[persons], add);
                    change.push_back(
                        Timed([&] { return peer.OneChange(name, peerCodes[persons], add, persons); }));
                } else {
                    director.Open("Ours first " + tag, persons);
                    first.push_back(Timed([&] { return director.Commit(); }));
                    // The change production, back with "Extra" added or removed.
                    auto& record = director.store.currentProduction;
                    // Our change record is restored and its paths reset, because Open above
                    // pointed the store at the new first-commit production.
                    record = std::move(ourChanges[persons]);
                    director.store.SetProductionPaths(record->OriginalName);
                    bool const add = !added[persons];
                    added[persons] = add;
                    if (add)
                        record->Characters.AddWithSort(u"Extra");
                    else
                        record->Characters.Remove(static_cast<size_t>(record->Characters.Find(u"Extra")));
                    delete director.store.WriteProductionXml();
                    change.push_back(Timed([&] { return director.Commit(); }));
                }
                // Key 1 collects the e-mail timings from every size, so each round gives each side
                // three samples. The printout shows 0 persons for this line.
                auto& mail = into["one e-mail request"][1][isPeer];
                mail.push_back(Timed([&] {
                    if (isPeer)
                        return !peer.Post("php/sendnotification.php",
                                          {{"Name", "Person 100"},
                                           {"Msg1", "Hello"},
                                           {"ProductionName", "Peer mail"}})
                                    .empty();
                    ZEP::ErrorInfo* error = director.store.notifications.Send(u"Person 100", u"Hello",
                                                                              ZEP::String(), ZEP::String());
                    // A null error means the send succeeded.
                    bool const ok = error == nullptr;
                    delete error;
                    return ok;
                }));
                // Moved back after the e-mail request, so the next round of ours finds the record
                // and the next Open does not discard it.
                if (!isPeer)
                    ourChanges[persons] = std::move(director.store.currentProduction);
            }

    std::printf("Commit through the program ÷ plain cpp-httplib peer, medians of %d interleaved rounds "
                "(ratio above 1: slower; goals: at most 1.5, a first commit of 100 persons under 200 ms)\n",
                kRounds);
    bool failed = false;
    // The work names print in map order: "first commit", "one change", then "one e-mail request".
    for (auto const& [work, bySize] : times)
        for (auto const& [persons, pair] : bySize) {
            // A line fails if any counted time on either side is negative. Failures in the warm-up
            // round are not checked.
            bool const ok = std::none_of(pair[0].begin(), pair[0].end(), [](double t) { return t < 0; }) &&
                std::none_of(pair[1].begin(), pair[1].end(), [](double t) { return t < 0; });
            failed = failed || !ok;
            double const ours = Median(pair[0]);
            double const theirs = Median(pair[1]);
            std::printf("  %-20s %5d persons  ours %8.1f ms  peer %8.1f ms  ratio %.2f%s\n", work.c_str(),
                        work == "one e-mail request" ? 0 : persons, ours * 1000, theirs * 1000, ours / theirs,
                        ok ? "" : "  (a request failed)");
        }
    // Returns exit status 1 when any counted request failed.
    return failed ? 1 : 0;
}
