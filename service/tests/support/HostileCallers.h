// What the tests of hostile callers share: forms and replies, a service of their own, its front
// on a free loopback port, and connections made as other users of the machine.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>

#include "ProcessStatus.h"
#include "ServedFront.h"
#include "service/AttemptLimits.h"
#include "service/BodyBudget.h"
#include "service/CallerIdentity.h"
#include "service/Database.h"
#include "service/HttpFront.h"
#include "service/MailLimits.h"
#include "service/Service.h"

#include "platform/sanitizers/Sanitizers.h"
#if QUILLORA_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace servicetest {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline service::Form MakeForm(Fields const& fields)
{
    service::Form form;
    for (auto const& [name, value] : fields)
        form.AddField(name, value);
    return form;
}

// "" for success, else the reply's ErrorPrefix.
inline std::string ErrorOf(std::string const& reply)
{
    if (reply.find("<Success>0</Success>") != std::string::npos)
        return "";
    size_t const at = reply.find("<ErrorPrefix>");
    if (at == std::string::npos)
        return "refused";
    size_t const start = at + 13;
    return reply.substr(start, reply.find("</ErrorPrefix>") - start);
}

inline std::string Between(std::string const& text, std::string const& from, std::string const& to)
{
    size_t const at = text.find(from);
    if (at == std::string::npos)
        return "";
    size_t const start = at + from.size();
    return text.substr(start, text.find(to, start) - start);
}

inline std::string Joined(std::vector<std::string> const& items, char const* separator)
{
    std::string joined;
    for (auto const& item : items)
        joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// The files of a folder whose text holds the text.
inline size_t FilesWith(std::string const& folder, std::string const& text)
{
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); ++it) {
        std::ifstream in(it->path(), std::ios::binary);
        std::string const held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        count += held.find(text) != std::string::npos;
    }
    return count;
}

inline size_t FilesIn(std::string const& folder)
{
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); ++it)
        ++count;
    return count;
}

// The bytes allocated and not yet freed in the whole process.
inline size_t LiveBytes()
{
#if QUILLORA_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

inline std::string const kTooMany = std::string("DeviceID:") + service::kTooManyWrongCodes;

class HostileCallerTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }

    void Open()
    {
        svc.reset(); // the state folder is held by one service at a time
        // A caller's wait is long enough that no test is slower than it.
        service::AttemptLimitSettings attempts;
        attempts.firstDelay = std::chrono::minutes(1);
        svc = std::make_unique<service::Service>(
            service::ServiceSettings{folder.Path("state"), "", {}, attempts, {}});
    }

    std::string Call(std::string const& endpoint, Fields const& fields,
                     std::string const& caller = "127.0.0.1")
    {
        return *svc->Handle(service::Area::Production, endpoint, MakeForm(fields), caller);
    }

    // A committed production of the given persons (person i: "Zoë O'Brien i", zoe<i>@example.com),
    // directed by dir@example.com; its production code.
    std::string Production(int persons)
    {
        svc->SeedAccount(service::Area::Production, "dir@example.com", "11111111", "Director");
        std::vector<std::string> personnel;
        for (int i = 0; i < persons; ++i)
            personnel.push_back("Zoë O'Brien " + std::to_string(i) + ",zoe" + std::to_string(i) +
                                "@example.com");
        EXPECT_EQ(ErrorOf(Call("commitproduction",
                               {{"Rg", "dir@example.com"},
                                {"DeviceID", "11111111"},
                                {"OriginalName", "Lady Macbeth"},
                                {"Name", "Lady Macbeth"},
                                {"AddedCharacters", "Офелия"},
                                {"UpdatedPersonnel", Joined(personnel, "]")}})),
                  "");
        return Between(
            Call("getproduction",
                 {{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Lady Macbeth"}}),
            "<ProductionCode>", "<");
    }

    std::string Outbox() const { return folder.Path("state/outbox"); }
    // The mails filed that hold the text.
    size_t FiledWith(std::string const& text) const { return FilesWith(Outbox(), text); }

    testsupport::TempFolder folder{"quillora-hostile"};
    std::unique_ptr<service::Service> svc;
};

// A socket listening on a free loopback port, address set to it; -1 when none could be made.
inline int LoopbackListener(int backlog, sockaddr_in& address)
{
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

// The service in this process behind its HTTP front on a free loopback port.
class FrontTest : public HostileCallerTest {
protected:
    void Serve(service::FrontSettings settings)
    {
        served.Serve(*svc, settings);
        port = served.port;
    }
    // Settings under which other users' bodies that stall without a byte keep their shares for
    // as long as a test lasts.
    static service::FrontSettings StalledBodiesKeepTheirShares()
    {
        service::FrontSettings settings;
        settings.rateWindow = std::chrono::seconds(60);
        settings.requestTime = std::chrono::seconds(60);
        return settings;
    }
    void TearDown() override { served.Stop(); }

    int Status(std::string const& host)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(20);
        client.set_read_timeout(20);
        httplib::Headers headers = {{"Host", host}};
        auto reply = client.Post("/php/read_username.php", headers,
                                 httplib::MultipartFormDataItems{{"Email", "ann@example.com", "", ""}});
        return reply ? reply->status : -1;
    }

    int Connect() const { return served.Connect(); }

    // The fields of Ann's upload of a piece of Hamlet.
    static Fields PieceFields(std::string const& production, size_t size, int label, int total)
    {
        return Fields{{"Rg", "ann@example.com"},
                      {"ID", "22222222"},
                      {"DatSize", std::to_string(size)},
                      {"DatName", production + "_Hamlet"},
                      {"TotalDats", std::to_string(total)},
                      {"DatLabel", std::to_string(label)},
                      {"ProductionCode", production},
                      {"Character", "Hamlet"}};
    }

    // The director's request for Hamlet's first piece, as the program sends it.
    static std::string PieceRequest()
    {
        std::string const form =
            "--b\r\nContent-Disposition: form-data; name=\"Rg\"\r\n\r\ndir@example.com\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"ID\"\r\n\r\n11111111\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"OriginalName\"\r\n\r\nHamlet\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"Character\"\r\n\r\nHamlet\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"Filenumber\"\r\n\r\n1\r\n--b--\r\n";
        return "POST /php/getrecordings.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(form.size()) + "\r\n\r\n" + form;
    }

    // Ann, principal of Hamlet, has a version of the piece for the director to collect; the
    // production code.
    std::string HamletWithAPiece(std::string const& piece)
    {
        auto area = service::Area::Production;
        svc->SeedAccount(area, "dir@example.com", "11111111", "Director");
        svc->SeedAccount(area, "ann@example.com", "22222222", "Ann");
        std::string const commit = Call("commitproduction",
                                        {{"Rg", "dir@example.com"},
                                         {"DeviceID", "11111111"},
                                         {"OriginalName", "Hamlet"},
                                         {"Name", "Hamlet"},
                                         {"AddedCharacters", "Hamlet"},
                                         {"UpdatedPersonnel", "Ann O'Brien,ann@example.com"},
                                         {"UpdatedActingRoles", "Ann O'Brien,Hamlet,p"}});
        std::string const production =
            Between(Call("getproduction",
                         {{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Hamlet"}}),
                    "<ProductionCode>", "<");
        EXPECT_EQ(ErrorOf(Call("acceptinvite",
                               {{"Rg", "ann@example.com"},
                                {"DeviceID", "22222222"},
                                {"ProductionCode", production},
                                {"CrewCode", Between(commit, "Code=\"", "\"")}})),
                  "");
        service::Form first = MakeForm(PieceFields(production, piece.size(), 1, 1));
        first.SetFile("userfile", "transfer.dat", piece);
        std::string const error = ErrorOf(*svc->Handle(area, "recordings", first, "127.0.0.1"));
        EXPECT_EQ(error, "");
        return error.empty() ? production : std::string();
    }

    servicetest::ServedFront served;
    int port = 0;
};

// How soon a well-behaved caller is answered whatever others do, while they still hold what they
// took: served, not starved, on a machine loaded three times over (a starved caller waits for
// the others' bounds of a minute). The sanitizers' builds run several times slower.
#if QUILLORA_ADDRESS_SANITIZER || QUILLORA_THREAD_SANITIZER
constexpr std::chrono::seconds kAnswerTime{30};
#else
constexpr std::chrono::seconds kAnswerTime{10};
#endif

// Other users of this machine, as the kernel tells the owner of a socket.
constexpr unsigned kStranger = 65534;
constexpr unsigned kSecondStranger = 65533;

// Connections of such a user to the front: sockets made on a thread whose file-system user is
// theirs (only root may do so).
inline std::vector<int> StrangerConnections(int port, size_t count, int receiveBuffer = 0,
                                            unsigned user = kStranger)
{
    std::vector<int> sockets;
    std::thread([&] {
        ::syscall(SYS_setfsuid, user);
        for (size_t i = 0; i < count; ++i) {
            int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (receiveBuffer > 0)
                ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                sockets.push_back(s);
            else if (s >= 0)
                ::close(s);
        }
    }).join();
    return sockets;
}

// Which end of a connection a socket is: the client's, or the one the front's side accepted.
enum class End { Client, Accepted };

// Who the front takes the caller of a socket's connection to be.
inline std::string CallerOf(int s, End end = End::Client, bool diagnostics = true)
{
    sockaddr_in mine{}, other{};
    socklen_t length = sizeof mine;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &length);
    length = sizeof other;
    ::getpeername(s, reinterpret_cast<sockaddr*>(&other), &length);
    sockaddr_in const& caller = end == End::Client ? mine : other;
    sockaddr_in const& front = end == End::Client ? other : mine;
    char from[INET_ADDRSTRLEN] = "", to[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &caller.sin_addr, from, sizeof from);
    ::inet_ntop(AF_INET, &front.sin_addr, to, sizeof to);
    return service::CallerIdentity(from, ntohs(caller.sin_port), to, ntohs(front.sin_port), diagnostics);
}

} // namespace servicetest
