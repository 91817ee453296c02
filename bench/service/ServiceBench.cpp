// The local web service beside a fair peer in the same process, both reached by libcurl over one
// kept-alive connection per client with the very same bodies (built by the program's HTTP
// client). The peer is a plain server on the same library (PlainBeastPeer: Boost.Beast, a thread
// per connection, no bounds) doing the same work plainly, keeping a connection for as many
// requests as ours does:
// - small requests one after another (read_username; the peer reads the account's name and
//   verified code in one statement and compares the code), in slices that alternate between the
//   sides;
// - uploads in 4 MiB pieces (the peer writes each body to a file as the service must, synced and
//   renamed, and a row of it to a database of its own set as the service's);
// - 4 MiB pieces served (getrecordings; the peer reads the same piece file and sends it in the
//   same reply form);
// - clients at once, each on its own connection (read_username), as requests per second and the
//   median time of a request;
// - 4 MiB uploads at once beside 64 clients sending small requests, the refused ones counted;
// - queryrecordings of productions of 10, 100 and 1,000 characters (the peer runs the very
//   statements the service runs, the guess check's included, kept prepared as the service keeps
//   them, on a warm connection of its own to the same database, and writes the same reply bytes,
//   checked before the timing; as many requests a round, the same on both sides, as make a round
//   last about 250 ms, sent in slices that alternate between the sides).
// The process runs with the service's allocator settings (maps from 1 MiB, heaps trimmed above
// 1 MiB free), which both sides share.
// Each case runs its rounds apart from the others (the database's log folded in before it) at
// three sizes, ours and the peer taking turns to go first; each line gives the medians and the
// ratio ours ÷ peer (above 1 is slower). An argument runs only the cases whose names hold it.
// "--earlier <program> [<label>]" instead runs clients at once against this tree's service
// process and that earlier one, side by side (bench/service/against-earlier-service.sh).
#include <curl/curl.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlainBeastPeer.h"
#include "service/Database.h"
#include "service/HttpFront.h"
#include "service/Multipart.h"
#include "service/Service.h"
#include "service/ServiceHeap.h"
#include "testsupport/DurableWrite.h"
#include "zepxml/HttpClient.h"
#include <testsupport/BenchRounds.h>
#include <testsupport/LocalService.h>
#include <testsupport/ProgramBody.h>
#include <testsupport/TempFolder.h>

namespace {

constexpr size_t kPieceBytes = 4u << 20;
// A mix of 1 MiB, told to five persons.
constexpr size_t kMixBytes = 1u << 20;
constexpr int kMixPersons = 5;
constexpr int kRounds = 9;
// Rounds of the steady runs, each 10 s a side.
constexpr int kSteadyRounds = 3;
// As many requests on one connection as the service serves.
constexpr int kRequestsPerConnection = 1000;
char const* const kContentType = "Content-Type: multipart/form-data; boundary=gc0p4Jq0M2Yt08jU534c0p";

using Fields = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;
using testsupport::ProgramBody;

service::Form MakeForm(Fields const& fields)
{
    service::Form form;
    for (auto const& [name, value] : fields)
        form.AddField(name, value);
    return form;
}

std::string Between(std::string const& text, std::string const& from, std::string const& to)
{
    size_t const at = text.find(from) + from.size();
    return text.substr(at, text.find(to, at) - at);
}

// Keeps the reply when asked to.
size_t Received(char* data, size_t size, size_t count, void* into)
{
    if (into)
        static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// One client: a curl handle that keeps its connection.
class Poster {
public:
    Poster()
        : curl(curl_easy_init())
    {
        headers = curl_slist_append(nullptr, kContentType);
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Received);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    }
    ~Poster()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    bool Post(std::string const& url, std::string const& body, std::string* reply = nullptr)
    {
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        return curl_easy_perform(curl) == CURLE_OK &&
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    CURL* curl;
    curl_slist* headers;
};

std::string RandomBase64(size_t bytes, uint32_t seed)
{
    static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'A');
    uint32_t x = 2463534242u + seed;
    for (char& c : text) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = alphabet[x & 63];
    }
    return text;
}

std::string Reply(std::string const& top, std::string const& content)
{
    return "<?xml version=\"1.0\"?>\r\n<" + top + ">\r\n" + content + "\t<Success>0</Success>\r\n</" + top +
        ">\r\n";
}

// A peer connection and the statements it keeps prepared, each found by its text's address.
struct PeerConnection {
    sqlite3* db = nullptr;
    std::map<char const*, sqlite3_stmt*> statements;
};

// The peer's SQLite connections to the service's database, kept open and warm between requests.
class PeerDatabases {
public:
    explicit PeerDatabases(std::string path)
        : path(std::move(path))
    {
    }
    ~PeerDatabases()
    {
        for (auto& connection : idle) {
            for (auto& entry : connection->statements)
                sqlite3_finalize(entry.second);
            sqlite3_close_v2(connection->db);
        }
    }
    std::unique_ptr<PeerConnection> Borrow()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!idle.empty()) {
                auto connection = std::move(idle.back());
                idle.pop_back();
                return connection;
            }
        }
        auto connection = std::make_unique<PeerConnection>();
        sqlite3_open_v2(path.c_str(), &connection->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(connection->db, 10000);
        return connection;
    }
    void Return(std::unique_ptr<PeerConnection> connection)
    {
        std::lock_guard<std::mutex> guard(lock);
        idle.push_back(std::move(connection));
    }

private:
    std::string path;
    std::mutex lock;
    std::vector<std::unique_ptr<PeerConnection>> idle;
};

// The account's name and choice, for an address and the device code verified for it: one statement.
std::string PeerReadUserName(PeerConnection& connection, std::string email, std::string const& code)
{
    static char const* const sql =
        "SELECT name, opt_in, verified_code FROM accounts WHERE area = 0 AND email = ?";
    sqlite3_stmt*& stmt = connection.statements[sql];
    if (!stmt)
        sqlite3_prepare_v2(connection.db, sql, -1, &stmt, nullptr);
    for (char& c : email)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sqlite3_bind_text64(stmt, 1, email.data(), email.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    auto const text = [stmt](int column) {
        auto const* value = reinterpret_cast<char const*>(sqlite3_column_text(stmt, column));
        return value ? std::string(value) : std::string();
    };
    std::string reply;
    if (sqlite3_step(stmt) == SQLITE_ROW && !code.empty() && text(2) == code)
        reply =
            Reply("QuilloraReply", "\t<Name>" + text(0) + "</Name>\r\n\t<OptIn>" + text(1) + "</OptIn>\r\n");
    else
        reply =
            "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Success>1</Success>\r\n</QuilloraReply>\r\n";
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return reply;
}

// The statements queryrecordings runs, in the same order, and the same reply.
std::string PeerQueryRecordings(PeerConnection& connection, std::string const& email, std::string const& code,
                                std::string const& originalName)
{
    sqlite3* db = connection.db;
    // Prepared once per connection; reset and its bindings cleared after each use.
    auto prepare = [&connection](char const* sql) {
        sqlite3_stmt*& stmt = connection.statements[sql];
        if (!stmt)
            sqlite3_prepare_v2(connection.db, sql, -1, &stmt, nullptr);
        return std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)>(stmt, [](sqlite3_stmt* used) {
            sqlite3_reset(used);
            sqlite3_clear_bindings(used);
        });
    };
    auto bind = [](sqlite3_stmt* stmt, int at, std::string const& value) {
        sqlite3_bind_text64(stmt, at, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    auto text = [](sqlite3_stmt* stmt, int column) {
        auto const* value = reinterpret_cast<char const*>(sqlite3_column_text(stmt, column));
        return value ? std::string(value, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                     : std::string();
    };
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The code that guesses are counted against.
    auto guessed = prepare("SELECT latest_code, verified_code FROM accounts WHERE area = ? AND email = ?");
    sqlite3_bind_int64(guessed.get(), 1, 0);
    bind(guessed.get(), 2, email);
    sqlite3_step(guessed.get());
    auto account = prepare("SELECT 1 FROM accounts WHERE area = ? AND email = ? AND verified_code = ?");
    sqlite3_bind_int64(account.get(), 1, 0);
    bind(account.get(), 2, email);
    bind(account.get(), 3, code);
    bool const known = sqlite3_step(account.get()) == SQLITE_ROW;
    auto production = prepare("SELECT id, director, original_name, name, writer, book, code, committed FROM "
                              "productions WHERE area = ? AND director = ? AND original_name = ?");
    sqlite3_bind_int64(production.get(), 1, 0);
    bind(production.get(), 2, email);
    bind(production.get(), 3, originalName);
    if (!known || sqlite3_step(production.get()) != SQLITE_ROW ||
        !sqlite3_column_int64(production.get(), 7)) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return Reply("QuilloraReply", "");
    }
    int64_t const id = sqlite3_column_int64(production.get(), 0);
    std::vector<std::string> roles;
    auto principal = prepare("SELECT DISTINCT c.name FROM characters c JOIN roles r ON r.character = c.name "
                             "JOIN persons p ON p.id = r.person AND p.production = c.production "
                             "WHERE c.production = ? AND r.kind = 'p' ORDER BY c.name");
    sqlite3_bind_int64(principal.get(), 1, id);
    while (sqlite3_step(principal.get()) == SQLITE_ROW)
        roles.push_back(text(principal.get(), 0));
    auto sm = prepare("SELECT 1 FROM persons WHERE production = ? AND sm = 1");
    sqlite3_bind_int64(sm.get(), 1, id);
    if (sqlite3_step(sm.get()) == SQLITE_ROW)
        roles.push_back("Stage Manager");
    std::map<std::string, std::pair<int64_t, int64_t>> counts;
    auto count = prepare(
        "SELECT u.role, COUNT(*), SUM(u.completed > COALESCE(s.seen, 0)) FROM uploads u JOIN "
        "(SELECT role, MAX(CASE WHEN collected = 1 THEN completed END) AS seen FROM uploads "
        "WHERE production = ?1 AND kind = 0 AND completed IS NOT NULL GROUP BY role) s ON s.role = u.role "
        "WHERE u.production = ?1 AND u.kind = 0 AND u.completed IS NOT NULL GROUP BY u.role");
    sqlite3_bind_int64(count.get(), 1, id);
    while (sqlite3_step(count.get()) == SQLITE_ROW)
        counts[text(count.get(), 0)] = {sqlite3_column_int64(count.get(), 1),
                                        sqlite3_column_int64(count.get(), 2)};
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::string content = "\t<Statuses>\r\n";
    for (auto const& role : roles) {
        auto const found = counts.find(role);
        int64_t const received = found == counts.end() ? 0 : found->second.first;
        int64_t const waiting = found == counts.end() ? 0 : found->second.second;
        content += "\t\t<Role Status=\"" +
            (received == 0      ? std::string("0")
                 : waiting == 0 ? std::string("n")
                                : std::to_string(waiting)) +
            "\">" + role + "</Role>\r\n";
    }
    return Reply("QuilloraReply", content + "\t</Statuses>\r\n");
}

// Character names of the query productions, as casts have them.
std::string CharacterName(int number)
{
    static char const* const names[] = {"Lady Macbeth", "O'Brien", "Zoë", "Офелия"};
    return std::string(names[number % 4]) + " " + std::to_string(number);
}

struct Setup {
    testsupport::TempFolder folder{"servicebench"};
    std::unique_ptr<service::Service> service;
    std::unique_ptr<service::HttpFront> front;
    std::thread serving;
    std::unique_ptr<PlainBeastPeer> peer;
    sqlite3* peerRows = nullptr; // the upload peer's database and its statement
    sqlite3_stmt* peerRow = nullptr;
    std::mutex peerRowsLock;
    int servicePort = 0;
    std::string smallBody;
    std::string production;
    std::vector<std::string> pieceBodies; // one upload of ten pieces
    std::map<int, std::string> queryBodies; // by characters
    std::string downloadBody; // piece 1 of the collected upload; Filenumber replaced per request
    std::string pieceFile; // the stored piece the peer serves
    std::string mixBody; // a one-piece mix of a production of kMixPersons
    PeerDatabases peerDatabases{folder.Path("state/service.db")};
    std::map<int, int> queryRequests; // a round's requests by characters
    std::map<int, std::array<std::vector<double>, 2>> p50s; // a request's median by clients, per round
    std::map<int, std::array<int, 2>> refused; // uploads refused in all rounds, by uploads at once
    struct SteadyFigures {
        std::vector<double> p50s; // a request's median time, per round
        std::vector<double> cpus; // CPU seconds a request, per round
    };
    std::map<int, std::array<SteadyFigures, 2>> steady; // by clients

    Setup()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        delete ZEP::HttpClient::InitialiseHttp();
        service = std::make_unique<service::Service>(
            service::ServiceSettings{folder.Path("state"), "", {}, {}, {}});
        service::FrontSettings settings;
        settings.port = 0;
        front = std::make_unique<service::HttpFront>(*service, settings);
        servicePort = front->Bind();
        serving = std::thread([this] { front->Serve(); });

        auto area = service::Area::Production;
        service->SeedAccount(area, "dir@example.com", "11111111", "Director");
        service->SeedAccount(area, "ann@example.com", "22222222", "Ann");
        service->Handle(area, "commitproduction",
                        MakeForm({{"Rg", "dir@example.com"},
                                  {"DeviceID", "11111111"},
                                  {"OriginalName", "Hamlet"},
                                  {"Name", "Hamlet"},
                                  {"AddedCharacters", "Hamlet"},
                                  {"UpdatedPersonnel", "Ann,ann@example.com"},
                                  {"UpdatedActingRoles", "Ann,Hamlet,p"}}));
        std::string const codeReply = *service->Handle(
            area, "getproduction",
            MakeForm({{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Hamlet"}}));
        std::string const commitReply = *service->Handle(area, "commitproduction",
                                                         MakeForm({{"Rg", "dir@example.com"},
                                                                   {"DeviceID", "11111111"},
                                                                   {"OriginalName", "Hamlet"},
                                                                   {"Name", "Hamlet"}}));
        production = Between(codeReply, "<ProductionCode>", "<");
        std::string const crew = Between(commitReply, "Code=\"", "\"");
        service->Handle(area, "acceptinvite",
                        MakeForm({{"Rg", "ann@example.com"},
                                  {"DeviceID", "22222222"},
                                  {"ProductionCode", production},
                                  {"CrewCode", crew}}));

        smallBody = ProgramBody({{"Email", "ann@example.com"}, {"DeviceID", "22222222"}});
        for (int i = 0; i < 10; ++i) {
            std::string const path =
                folder.Write("piece.b64", RandomBase64(kPieceBytes, static_cast<uint32_t>(i)));
            pieceBodies.push_back(ProgramBody({{"Rg", "ann@example.com"},
                                               {"ID", "22222222"},
                                               {"DatSize", std::to_string(kPieceBytes)},
                                               {"DatName", production + "_Hamlet"},
                                               {"TotalDats", "10"},
                                               {"DatLabel", std::to_string(i + 1)},
                                               {"ProductionName", "Hamlet"},
                                               {"ProductionCode", production},
                                               {"Character", "Hamlet"},
                                               {"Msg1", "A recording is newly available."},
                                               {"Msg2", " Collect it."}},
                                              path));
        }
        // One complete upload to serve.
        Poster poster;
        for (auto const& body : pieceBodies)
            poster.Post(Url(false, "recordings"), body);
        // The peer serves a copy: later uploads replace the service's own.
        for (auto const& entry : std::filesystem::directory_iterator(folder.Path("state/pieces")))
            if (std::string const name = entry.path().filename().string();
                name.size() > 2 && name.compare(name.size() - 2, 2, "-1") == 0)
                std::filesystem::copy_file(entry.path(), folder.Path("peer-piece.dat"));
        pieceFile = folder.Path("peer-piece.dat");
        downloadBody = ProgramBody({{"Rg", "dir@example.com"},
                                    {"ID", "11111111"},
                                    {"OriginalName", "Hamlet"},
                                    {"Character", "Hamlet"},
                                    {"Filenumber", "1"}});

        // A production whose mix tells its persons, each in a mail of their own.
        std::string mixPersonnel;
        for (int p = 0; p < kMixPersons; ++p)
            mixPersonnel += (p ? "]" : "") + CharacterName(p) + ",mix" + std::to_string(p) + "@example.com";
        service->Handle(area, "commitproduction",
                        MakeForm({{"Rg", "dir@example.com"},
                                  {"DeviceID", "11111111"},
                                  {"OriginalName", "Mixed"},
                                  {"Name", "Mixed"},
                                  {"UpdatedPersonnel", mixPersonnel}}));
        std::string const mixCode = Between(
            *service->Handle(
                area, "getproduction",
                MakeForm({{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Mixed"}})),
            "<ProductionCode>", "<");
        mixBody = ProgramBody({{"DatSize", std::to_string(kMixBytes)},
                               {"DatName", mixCode},
                               {"TotalDats", "1"},
                               {"DatLabel", "1"},
                               {"ProductionName", "Mixed"},
                               {"ProductionCode", mixCode},
                               {"Rg", "dir@example.com"},
                               {"ID", "11111111"},
                               {"Msg1", "A new production mix of "},
                               {"Msg2", " is ready to download."}},
                              folder.Write("mix.b64", RandomBase64(kMixBytes, 99)));

        // Productions of 10, 100 and 1,000 characters, each with a principal and versions.
        for (int characters : {10, 100, 1000}) {
            std::string const name = "Query " + std::to_string(characters);
            std::string list, personnel, acting;
            for (int c = 0; c < characters; ++c) {
                std::string const character = CharacterName(c);
                std::string const person = "Person " + std::to_string(c);
                list += (c ? "," : "") + character;
                personnel += (c ? "]" : "") + person + ",p" + std::to_string(c) + "@example.com";
                acting += (c ? "]" : "") + person + "," + character + ",p";
            }
            service->Handle(area, "commitproduction",
                            MakeForm({{"Rg", "dir@example.com"},
                                      {"DeviceID", "11111111"},
                                      {"OriginalName", name},
                                      {"Name", name},
                                      {"AddedCharacters", list},
                                      {"UpdatedPersonnel", personnel},
                                      {"UpdatedCrewRoles", "Person 0,yes,no,no,no,no"},
                                      {"UpdatedActingRoles", acting}}));
            service::Database db(folder.Path("state/service.db"));
            service::Transaction transaction(db);
            for (int c = 0; c < characters; c += 2)
                db.Prepare("INSERT INTO uploads(production, kind, role, uploader, dat_name, total, size, "
                           "completed, "
                           "collected) SELECT id, 0, ?, 'p@example.com', 'x.dat', 1, 1, "
                           "(SELECT COALESCE(MAX(completed), 0) + 1 FROM uploads), ? FROM productions "
                           "WHERE original_name = ?")
                    .Bind(CharacterName(c))
                    .Bind(c % 4 == 0 ? 1 : 0)
                    .Bind(name)
                    .Run();
            transaction.Commit();
            queryBodies[characters] =
                ProgramBody({{"Rg", "dir@example.com"}, {"ID", "11111111"}, {"OriginalName", name}});
        }

        StartPeer();
    }

    void StartPeer()
    {
        // The peer's own database, set as the service's, for a row of each piece it takes.
        sqlite3_open_v2(folder.Path("peer.db").c_str(), &peerRows, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_exec(peerRows,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE IF NOT EXISTS "
                     "pieces(upload INTEGER, label INTEGER, size INTEGER, PRIMARY KEY(upload, label))",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(peerRows, "INSERT OR REPLACE INTO pieces(upload, label, size) VALUES(1, 1, ?)", -1,
                           &peerRow, nullptr);
        std::string const stored = folder.Path("peer.dat");
        std::string const piece = pieceFile;
        peer = std::make_unique<PlainBeastPeer>(
            [this, stored, piece](std::string const& path, std::string const& type, std::string body) {
                size_t const slash = path.rfind('/');
                std::string const endpoint = path.substr(slash + 1, path.rfind(".php") - slash - 1);
                auto const fields = service::ParseMultipart(std::move(body), service::BoundaryOf(type));
                if (endpoint == "recordings") {
                    // As the service: the piece written to survive, then its row.
                    auto const data = fields.form.FileData();
                    testsupport::DurableWrite(stored, data);
                    std::lock_guard<std::mutex> hold(peerRowsLock);
                    sqlite3_reset(peerRow);
                    sqlite3_bind_int64(peerRow, 1, static_cast<sqlite3_int64>(data.size()));
                    sqlite3_step(peerRow);
                    return Reply("QuilloraReply", "");
                }
                if (endpoint == "mixes") {
                    // The piece and a mail file a person, each written and renamed into place.
                    auto const write = [](std::string const& path, std::string_view bytes) {
                        std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
                        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                        out.close();
                        std::rename((path + ".part").c_str(), path.c_str());
                    };
                    write(stored + ".mix", fields.form.FileData());
                    for (int p = 0; p < kMixPersons; ++p)
                        write(stored + ".mail" + std::to_string(p),
                              "To: mix" + std::to_string(p) + "@example.com\r\nSubject: Mixed\r\n\r\n" +
                                  fields.form.Get("Msg1") + "Mixed" + fields.form.Get("Msg2"));
                    return Reply("QuilloraReply", "");
                }
                if (endpoint == "getrecordings") {
                    // One block of the reply's size, the piece read straight into its place.
                    std::string const head = "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n"
                                             "\t<Filecount>10</Filecount>\r\n\t<Filename>x.dat</Filename>\r\n"
                                             "\t<Filesize>41943040</Filesize>\r\n\t<Data>";
                    std::string const tail = "</Data>\r\n\t<Success>0</Success>\r\n</QuilloraReply>\r\n";
                    std::ifstream in(piece, std::ios::binary | std::ios::ate);
                    size_t const size = static_cast<size_t>(in.tellg());
                    in.seekg(0);
                    std::string reply(head.size() + size + tail.size(), '\0');
                    head.copy(reply.data(), head.size());
                    in.read(reply.data() + head.size(), static_cast<std::streamsize>(size));
                    tail.copy(reply.data() + head.size() + size, tail.size());
                    return reply;
                }
                if (endpoint == "queryrecordings") {
                    auto connection = peerDatabases.Borrow();
                    std::string reply =
                        PeerQueryRecordings(*connection, fields.form.Get("Rg"), fields.form.Get("ID"),
                                            fields.form.Get("OriginalName"));
                    peerDatabases.Return(std::move(connection));
                    return reply;
                }
                auto connection = peerDatabases.Borrow();
                std::string reply =
                    PeerReadUserName(*connection, fields.form.Get("Email"), fields.form.Get("DeviceID"));
                peerDatabases.Return(std::move(connection));
                return reply;
            },
            kRequestsPerConnection);
        // Both look up Ann's verified device and answer her name, or they would not do the same work.
        for (bool toPeer : {false, true}) {
            Poster poster;
            std::string reply;
            if (!poster.Post(Url(toPeer, "read_username"), smallBody, &reply) ||
                reply.find("<Name>Ann</Name>") == std::string::npos) {
                std::fprintf(stderr, "read_username of %s did not answer Ann's name: %s\n",
                             toPeer ? "the peer" : "the service", reply.c_str());
                std::exit(1);
            }
        }
    }

    ~Setup()
    {
        front->Stop();
        serving.join();
        peer.reset();
        sqlite3_finalize(peerRow);
        sqlite3_close_v2(peerRows);
    }

    std::string Url(bool toPeer, char const* endpoint) const
    {
        return "http://127.0.0.1:" + std::to_string(toPeer ? peer->Port() : servicePort) + "/php/" +
            endpoint + ".php";
    }
};

// Seconds of one run of a case at a size, against ours or the peer; negative when it failed.
using Case = std::function<double(Setup&, bool toPeer, int size)>;
// Seconds of ours and of the peer in one round run by the case itself, the peer first or not.
using PairedCase = std::function<std::array<double, 2>(Setup&, int size, bool peerFirst)>;

double Timed(std::function<bool()> const& work)
{
    auto const start = Clock::now();
    bool const ok = work();
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

double Upload(Setup& setup, bool toPeer, int pieces)
{
    Poster poster;
    std::string const url = setup.Url(toPeer, "recordings");
    poster.Post(setup.Url(toPeer, "read_username"), setup.smallBody);
    return Timed([&] {
        for (int i = 0; i < pieces; ++i)
            if (!poster.Post(url, setup.pieceBodies[static_cast<size_t>(i)]))
                return false;
        return true;
    });
}

double MixUpload(Setup& setup, bool toPeer, int)
{
    Poster poster;
    poster.Post(setup.Url(toPeer, "read_username"), setup.smallBody);
    return Timed([&] {
        std::string reply;
        return poster.Post(setup.Url(toPeer, "mixes"), setup.mixBody, &reply) &&
            reply.find("<Success>0</Success>") != std::string::npos;
    });
}

double Served(Setup& setup, bool toPeer, int pieces)
{
    Poster poster;
    std::string const url = setup.Url(toPeer, "getrecordings");
    // A piece before the timing: the connection's windows have grown to a piece's size.
    poster.Post(url, setup.downloadBody);
    return Timed([&] {
        for (int i = 0; i < pieces; ++i)
            if (!poster.Post(url, setup.downloadBody))
                return false;
        return true;
    });
}

constexpr int kRequestsPerClient = 40;

// The CPU seconds of every thread of the process so far.
double ProcessCpu()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Clients at once, each on its own kept-alive connection (made and used once before the timing),
// sending kRequestsPerClient of the same request: seconds for all, negative when one failed; the
// median time of one request into p50.
// Clients on kept-alive connections, each sending requests one after another while `more` says
// so (given the count it sent): each request's own time, and the seconds for all; negative when
// a request failed.
// `cpu`, when given: the process's CPU seconds (every thread's, the clients' included) over the
// timing.
double ClientsWhile(std::string const& url, std::string const& body, int clients,
                    std::function<bool(size_t)> const& more, std::vector<double>& all, double* cpu = nullptr)
{
    std::vector<std::unique_ptr<Poster>> posters;
    for (int c = 0; c < clients; ++c) {
        posters.push_back(std::make_unique<Poster>());
        posters.back()->Post(url, body);
    }
    std::atomic<int> failures{0};
    std::vector<std::vector<double>> each(static_cast<size_t>(clients));
    double const cpuBefore = ProcessCpu();
    double const seconds = Timed([&] {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                auto& times = each[static_cast<size_t>(c)];
                while (more(times.size())) {
                    auto const start = Clock::now();
                    if (!posters[static_cast<size_t>(c)]->Post(url, body))
                        ++failures;
                    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                }
            });
        for (auto& thread : threads)
            thread.join();
        return true;
    });
    if (cpu)
        *cpu = ProcessCpu() - cpuBefore;
    for (auto const& times : each)
        all.insert(all.end(), times.begin(), times.end());
    return failures ? -1 : seconds;
}

double ClientsAt(std::string const& url, std::string const& body, int clients, double& p50)
{
    std::vector<double> all;
    double const seconds = ClientsWhile(
        url, body, clients, [](size_t sent) { return sent < kRequestsPerClient; }, all);
    p50 = testsupport::Median(all);
    return seconds;
}

// Clients sending requests one after another for that long: requests a second, and the 99th
// percentile of a request's own time in p99; negative when a request failed.
double SteadyAt(std::string const& url, std::string const& body, int clients, std::chrono::seconds length,
                double& p99)
{
    auto const end = Clock::now() + length;
    std::vector<double> all;
    double const seconds = ClientsWhile(
        url, body, clients, [end](size_t) { return Clock::now() < end; }, all);
    std::sort(all.begin(), all.end());
    p99 = all.empty() ? 0 : all[all.size() * 99 / 100];
    return seconds < 0 ? -1 : static_cast<double>(all.size()) / seconds;
}

// How long a side's steady run lasts: 10 s unless SERVICE_BENCH_STEADY_SECONDS says.
std::chrono::duration<double> SteadyLength()
{
    char const* asked = std::getenv("SERVICE_BENCH_STEADY_SECONDS");
    return std::chrono::duration<double>(asked ? std::max(0.5, std::atof(asked)) : 10.0);
}

// Clients sending requests one after another for the steady length: the seconds a request (the
// inverse of requests a second); each request's median time and the process's CPU a request
// (the clients' included, alike on both sides) kept.
double Steady(Setup& setup, bool toPeer, int clients)
{
    auto const end = Clock::now() + std::chrono::duration_cast<Clock::duration>(SteadyLength());
    std::vector<double> all;
    double cpu = 0;
    double const seconds = ClientsWhile(
        setup.Url(toPeer, "read_username"), setup.smallBody, clients,
        [end](size_t) { return Clock::now() < end; }, all, &cpu);
    if (seconds < 0 || all.empty())
        return -1;
    auto& steady = setup.steady[clients][toPeer ? 1 : 0];
    steady.p50s.push_back(testsupport::Median(all));
    steady.cpus.push_back(cpu / static_cast<double>(all.size()));
    return seconds / static_cast<double>(all.size());
}

double Clients(Setup& setup, bool toPeer, int clients)
{
    double p50 = 0;
    double const seconds = ClientsAt(setup.Url(toPeer, "read_username"), setup.smallBody, clients, p50);
    setup.p50s[clients][toPeer ? 1 : 0].push_back(p50);
    return seconds;
}

// Uploads of a 4 MiB piece each, at once, beside 64 clients that send small requests for as long
// as the uploads last: seconds until the last upload's reply; negative when one was refused.
double UploadsAmongClients(Setup& setup, bool toPeer, int uploads)
{
    constexpr int kClients = 64;
    std::string const smallUrl = setup.Url(toPeer, "read_username");
    std::string const uploadUrl = setup.Url(toPeer, "recordings");
    std::vector<std::unique_ptr<Poster>> clients, uploaders;
    for (int c = 0; c < kClients + uploads; ++c) {
        auto& into = c < kClients ? clients : uploaders;
        into.push_back(std::make_unique<Poster>());
        into.back()->Post(smallUrl, setup.smallBody);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> background;
    for (auto& client : clients)
        background.emplace_back([&, p = client.get()] {
            while (!done)
                p->Post(smallUrl, setup.smallBody);
        });
    std::atomic<int> refused{0};
    double const seconds = Timed([&] {
        std::vector<std::thread> threads;
        for (int u = 0; u < uploads; ++u)
            threads.emplace_back([&, u] {
                std::string reply;
                if (!uploaders[static_cast<size_t>(u)]->Post(
                        uploadUrl, setup.pieceBodies[static_cast<size_t>(u) % setup.pieceBodies.size()],
                        &reply) ||
                    reply.find("<Success>0</Success>") == std::string::npos)
                    ++refused;
            });
        for (auto& thread : threads)
            thread.join();
        return true;
    });
    done = true;
    for (auto& thread : background)
        thread.join();
    setup.refused[uploads][toPeer ? 1 : 0] += refused;
    return refused ? -1 : seconds;
}

// A round of the same request: each side on its own kept-alive connection, the requests in
// slices that alternate between the sides, so load that comes and goes on the machine falls on
// both alike. Seconds of ours and of the peer; negative when a request failed.
std::array<double, 2> PairedRound(Setup& setup, char const* endpoint, std::string const& body, int requests,
                                  bool peerFirst)
{
    constexpr int kSlices = 8;
    std::array<Poster, 2> posters;
    std::array<std::string, 2> const urls{setup.Url(false, endpoint), setup.Url(true, endpoint)};
    for (int side = 0; side < 2; ++side)
        posters[side].Post(urls[side], body);
    std::array<double, 2> seconds{0, 0};
    for (int slice = 0; slice < 2 * kSlices; ++slice) {
        int const side = (slice + (peerFirst ? 1 : 0)) % 2;
        int const count = requests / kSlices + (slice / 2 < requests % kSlices ? 1 : 0);
        double const time = Timed([&] {
            for (int i = 0; i < count; ++i)
                if (!posters[side].Post(urls[side], body))
                    return false;
            return true;
        });
        if (time < 0)
            return {-1, -1};
        seconds[side] += time;
    }
    return seconds;
}

std::array<double, 2> Small(Setup& setup, int requests, bool peerFirst)
{
    return PairedRound(setup, "read_username", setup.smallBody, requests, peerFirst);
}

std::array<double, 2> QueryRound(Setup& setup, int characters, int requests, bool peerFirst)
{
    return PairedRound(setup, "queryrecordings", setup.queryBodies[characters], requests, peerFirst);
}

std::array<double, 2> Query(Setup& setup, int characters, bool peerFirst)
{
    return QueryRound(setup, characters, setup.queryRequests.at(characters), peerFirst);
}

// Before the timing: both sides give the same reply bytes, and a round gets as many requests as
// last about 250 ms on the slower side (at least 40). False when the replies differ.
bool PrepareQueries(Setup& setup)
{
    for (auto const& [characters, body] : setup.queryBodies) {
        std::array<std::string, 2> replies;
        for (int side = 0; side < 2; ++side) {
            Poster poster;
            if (!poster.Post(setup.Url(side == 1, "queryrecordings"), body, &replies[side]))
                return false;
        }
        if (replies[0] != replies[1] || replies[0].find("<Role Status=") == std::string::npos) {
            std::fprintf(stderr, "queryrecordings at %d characters: the replies differ\n", characters);
            return false;
        }
        // Trials of twice as many requests until one lasts 50 ms on the slower side; then the
        // quickest of three such trials, so a burst of load on the machine does not shorten the
        // rounds.
        auto slowerSide = [&, characters = characters](int requests) {
            auto const both = QueryRound(setup, characters, requests, false);
            return std::max(both[0], both[1]);
        };
        int trial = 20;
        double slower = slowerSide(trial);
        while (slower < 0.05 && trial < 10000) {
            trial *= 2;
            slower = slowerSide(trial);
        }
        for (int again = 0; again < 2; ++again)
            slower = std::min(slower, slowerSide(trial));
        setup.queryRequests[characters] = std::max(40, static_cast<int>(0.25 * trial / slower) + 1);
    }
    return true;
}

// A seeded account on a service process, through its test hook.
bool Seed(int port)
{
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
    std::string const url = "http://127.0.0.1:" + std::to_string(port) +
        "/hooks/seed?email=ann@example.com&code=22222222&name=Ann";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Received);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    long status = 0;
    bool const ok = curl_easy_perform(curl) == CURLE_OK &&
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

// This tree's service process beside an earlier one's, each started as the program starts it,
// on a state folder of its own with the same seeded account: 1, 8 and 64 clients at once, the
// side going first turning each round; then 64 clients steadily for 10 s a side.
int AgainstEarlier(std::string const& earlier, std::string const& label)
{
    testsupport::TempFolder folder{"servicebench-earlier"};
    std::array<std::unique_ptr<testsupport::LocalService>, 2> services;
    services[0] = std::make_unique<testsupport::LocalService>(
        folder.Path("ours"), std::vector<std::string>{"--test-hooks"}, QUILLORA_SERVICE_BINARY);
    services[1] = std::make_unique<testsupport::LocalService>(
        folder.Path("earlier"), std::vector<std::string>{"--test-hooks"}, earlier);
    for (auto const& service : services)
        if (!Seed(service->Port())) {
            std::fprintf(stderr, "the account cannot be seeded\n");
            return 1;
        }
    std::string const body = ProgramBody({{"Email", "ann@example.com"}, {"DeviceID", "22222222"}});
    int const sizes[] = {1, 8, 64};
    std::map<int, std::array<std::vector<double>, 2>> seconds, p50s;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round)
        for (int clients : sizes)
            for (int turn = 0; turn < 2; ++turn) {
                int const side = (turn + round) % 2;
                std::string const url =
                    "http://127.0.0.1:" + std::to_string(services[side]->Port()) + "/php/read_username.php";
                double p50 = 0;
                double const time = ClientsAt(url, body, clients, p50);
                if (time < 0) {
                    std::fprintf(stderr, "%d clients: a request failed against %s\n", clients,
                                 side ? "the earlier service" : "ours");
                    failed = true;
                    continue;
                }
                seconds[clients][side].push_back(time);
                p50s[clients][side].push_back(p50);
            }
    std::printf("Service process ÷ the service of %s, medians of %d interleaved rounds (ratio above 1: "
                "slower)\n",
                label.c_str(), kRounds);
    for (int clients : sizes) {
        auto const& pair = seconds[clients];
        if (pair[0].empty() || pair[1].empty())
            continue;
        double const ours = testsupport::Median(pair[0]);
        double const theirs = testsupport::Median(pair[1]);
        double const ourP50 = testsupport::Median(p50s[clients][0]);
        double const theirP50 = testsupport::Median(p50s[clients][1]);
        std::printf("  clients at once (40 requests each) %3d clients  ours %.0f req/s, earlier %.0f req/s "
                    "(time ratio %.2f); a request's p50 ours %.2f ms, earlier %.2f ms, ratio %.2f\n",
                    clients, clients * kRequestsPerClient / ours, clients * kRequestsPerClient / theirs,
                    ours / theirs, ourP50 * 1000, theirP50 * 1000, ourP50 / theirP50);
    }
    // A steady run of 64 clients for 10 s a side, three rounds, the side going first turning.
    std::array<std::vector<double>, 2> rates, p99s;
    for (int round = 0; round < 3; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            int const side = (turn + round) % 2;
            std::string const url =
                "http://127.0.0.1:" + std::to_string(services[side]->Port()) + "/php/read_username.php";
            double p99 = 0;
            double const rate = SteadyAt(url, body, 64, std::chrono::seconds(10), p99);
            if (rate < 0) {
                std::fprintf(stderr, "steady run: a request failed against %s\n",
                             side ? "the earlier service" : "ours");
                failed = true;
                continue;
            }
            rates[side].push_back(rate);
            p99s[side].push_back(p99);
        }
    if (!rates[0].empty() && !rates[1].empty()) {
        double const ours = testsupport::Median(rates[0]);
        double const theirs = testsupport::Median(rates[1]);
        double const ourP99 = testsupport::Median(p99s[0]);
        double const theirP99 = testsupport::Median(p99s[1]);
        std::printf(
            "  steady 10 s, 64 clients  ours %.0f req/s, earlier %.0f req/s (ratio %.2f, goal at least "
            "1); a request's p99 ours %.2f ms, earlier %.2f ms (ratio %.2f, goal at most 1)\n",
            ours, theirs, ours / theirs, ourP99 * 1000, theirP99 * 1000, ourP99 / theirP99);
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the service process sets it, for both sides.
    service::SetServiceHeap();
    if (argc > 2 && std::string(argv[1]) == "--earlier") {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return AgainstEarlier(argv[2], argc > 3 ? argv[3] : argv[2]);
    }
    Setup setup;
    struct Measured {
        char const* name;
        char const* unit;
        Case run; // one side at a time, or
        PairedCase paired; // both sides in one round
        std::vector<int> sizes;
        std::function<bool(Setup&)> prepare; // before the rounds, outside the timing
        std::function<int(Setup&, int)> requests; // a round's requests at a size, for the time of one
        int rounds = kRounds;
    } const cases[] = {
        {"small requests", "requests", {}, Small, {100, 300, 1000}, {}, {}},
        {"upload of 4 MiB pieces", "pieces", Upload, {}, {1, 3, 10}, {}, {}},
        {"one-piece mix upload with its mails", "pieces", MixUpload, {}, {1}, {}, {}},
        {"4 MiB pieces served", "pieces", Served, {}, {1, 3, 10}, {}, {}},
        {"clients at once (40 requests each)", "clients", Clients, {}, {1, 8, 64}, {}, {}},
        {"uploads beside 64 clients", "uploads", UploadsAmongClients, {}, {1, 4, 8}, {}, {}},
        {"steady clients (a request)", "steady", Steady, {}, {8, 16, 64}, {}, {}, kSteadyRounds},
        {"queryrecordings",
         "characters",
         {},
         Query,
         {10, 100, 1000},
         PrepareQueries,
         [](Setup& s, int size) { return s.queryRequests.at(size); }},
    };
    std::string const only = argc > 1 ? argv[1] : "";
    // times[case][size][0 ours, 1 peer]
    std::map<std::string, std::map<int, std::array<std::vector<double>, 2>>> times;
    bool failed = false;
    for (auto const& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        {
            service::Database db(setup.folder.Path("state/service.db"));
            db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        if (c.prepare && !c.prepare(setup)) {
            std::fprintf(stderr, "%s: the sides cannot be compared\n", c.name);
            failed = true;
            continue;
        }
        for (int round = 0; round < c.rounds; ++round)
            for (int size : c.sizes) {
                std::array<double, 2> seconds;
                if (c.paired) {
                    seconds = c.paired(setup, size, round % 2 == 1);
                } else {
                    for (int turn = 0; turn < 2; ++turn) {
                        bool const toPeer = (turn + round) % 2 == 1;
                        seconds[toPeer ? 1 : 0] = c.run(setup, toPeer, size);
                    }
                }
                for (int side = 0; side < 2; ++side) {
                    if (seconds[side] < 0) {
                        std::fprintf(stderr, "%s at %d %s failed against %s\n", c.name, size, c.unit,
                                     side == 1 ? "the peer" : "the service");
                        failed = true;
                        continue;
                    }
                    times[c.name][size][side].push_back(seconds[side]);
                }
            }
    }
    std::printf(
        "Service ÷ plain Boost.Beast peer, medians of %d interleaved rounds (ratio above 1: slower)\n",
        kRounds);
    for (auto const& c : cases)
        for (int size : c.sizes) {
            auto& pair = times[c.name][size];
            if (pair[0].empty() || pair[1].empty())
                continue;
            double const ours = testsupport::Median(pair[0]);
            double const peer = testsupport::Median(pair[1]);
            std::printf("  %-36s %5d %-10s ours %8.2f ms  peer %8.2f ms  ratio %.2f", c.name, size, c.unit,
                        ours * 1000, peer * 1000, ours / peer);
            if (std::string(c.unit) == "clients") {
                double const ourP50 = testsupport::Median(setup.p50s[size][0]);
                double const peerP50 = testsupport::Median(setup.p50s[size][1]);
                std::printf(
                    "  (ours %.0f req/s, peer %.0f req/s; a request's p50 ours %.2f ms, peer %.2f ms, "
                    "ratio %.2f)",
                    size * kRequestsPerClient / ours, size * kRequestsPerClient / peer, ourP50 * 1000,
                    peerP50 * 1000, ourP50 / peerP50);
            }
            if (std::string(c.unit) == "steady") {
                auto const& figures = setup.steady[size];
                double const ourCpu = testsupport::Median(figures[0].cpus);
                double const peerCpu = testsupport::Median(figures[1].cpus);
                double const ourP50 = testsupport::Median(figures[0].p50s);
                double const peerP50 = testsupport::Median(figures[1].p50s);
                std::printf(
                    "  (medians of %d rounds of %.0f s: ours %.0f req/s, peer %.0f req/s, ratio %.2f; CPU a "
                    "request ours %.0f us, peer %.0f us, ratio %.2f; p50 ours %.2f ms, peer %.2f ms, "
                    "ratio %.2f)",
                    c.rounds, SteadyLength().count(), 1 / ours, 1 / peer, peer / ours, ourCpu * 1e6,
                    peerCpu * 1e6, ourCpu / peerCpu, ourP50 * 1000, peerP50 * 1000, ourP50 / peerP50);
            }
            if (std::string(c.unit) == "uploads")
                std::printf("  (refused in %d rounds: ours %d, peer %d)", kRounds, setup.refused[size][0],
                            setup.refused[size][1]);
            if (c.requests) {
                int const requests = c.requests(setup, size);
                std::printf("  (%d requests; a request: ours %.3f ms, peer %.3f ms)", requests,
                            ours * 1000 / requests, peer * 1000 / requests);
            }
            std::printf("\n");
        }
    std::printf(
        "Goals: requests per second and p50 at 64 clients within 1.5; no upload refused; one 4 MiB upload "
        "at least 0.8x the peer's speed (ratio at most 1.25); a piece served within 1.43; queryrecordings at "
        "most 1.5 and linear in the characters; a one-piece mix upload with its mails answered within 100 "
        "ms; steady: CPU a request within 1.5, requests a second at least 0.67 of the peer's.\n");
    return failed ? 1 : 0;
}
