// One hostile caller's connections: slow and idle ones, replies never read, many pieces and
// largest bodies at once, and a slow download, while a bystander is answered.
#include <random>

#include "support/HostileCallers.h"

namespace {

using namespace servicetest;

TEST_F(FrontTest, SlowAndIdleConnectionsDoNotHoldTheWorkers)
{
    service::FrontSettings settings;
    settings.threads = 2;
    settings.idleTime = std::chrono::milliseconds(1500);
    settings.headTime = std::chrono::milliseconds(1500);
    Serve(settings);
    // Two callers hold both workers, each sending a head a byte at a time.
    std::atomic<bool> done{false};
    int const sockets[] = {Connect(), Connect()};
    std::vector<std::thread> trickles;
    for (int s : sockets)
        trickles.emplace_back([&done, s] {
            std::string const head =
                "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                std::string(400, 'p');
            for (size_t i = 0; i < head.size() && !done; ++i) {
                if (::send(s, &head[i], 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held().connections >= std::size(sockets); },
                                       std::chrono::seconds(30)));
    EXPECT_EQ(Status("127.0.0.1"), 200);
    done = true;
    for (auto& trickle : trickles)
        trickle.join();
    for (int s : sockets)
        ::close(s);
}

TEST_F(FrontTest, SixtyFourKeptAliveClientsMixingPiecesAndABystanderBesideTheLargestRequest)
{
    Serve({});
    std::string const piece(4u << 20, 'Q');
    std::string const production = HamletWithAPiece(piece);
    ASSERT_NE(production, "");
    auto pieceFields = [&](int label, int total) {
        return PieceFields(production, piece.size(), label, total);
    };

    std::atomic<int> failures{0};
    auto client = [this] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_connection_timeout(15);
        c->set_read_timeout(15);
        c->set_write_timeout(15);
        return c;
    };
    auto post = [&](httplib::Client& c, char const* endpoint, Fields const& fields, std::string const* file) {
        httplib::MultipartFormDataItems items;
        for (auto const& [name, value] : fields)
            items.push_back({name, value, "", ""});
        if (file)
            items.push_back({"userfile", *file, "transfer.dat", "application/octet-stream"});
        auto reply = c.Post((std::string("/php/") + endpoint + ".php").c_str(), items);
        if (!reply || reply->status != 200 || ErrorOf(reply->body) != "") {
            ADD_FAILURE() << endpoint << ": "
                          << (reply ? ErrorOf(reply->body) : httplib::to_string(reply.error()));
            ++failures;
        }
        return reply ? reply->body.size() : 0;
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i)
        clients.emplace_back([&, i] {
            auto c = client();
            Fields const small = {{"Email", "ann@example.com"}, {"DeviceID", "22222222"}};
            post(*c, "read_username", small, nullptr);
            if (i % 8 == 0) {
                post(*c, "recordings", pieceFields(i / 8 + 1, 8), &piece);
            } else if (i % 8 == 1) {
                if (post(*c, "getrecordings",
                         {{"Rg", "dir@example.com"},
                          {"ID", "11111111"},
                          {"OriginalName", "Hamlet"},
                          {"Character", "Hamlet"},
                          {"Filenumber", "1"}},
                         nullptr) < piece.size())
                    ++failures;
            }
            post(*c, "read_username", small, nullptr);
        });

    // Meanwhile one caller sends the largest body the service reads, a slice at a time, and a
    // bystander is answered while it does.
    int const large = Connect();
    std::string const request = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "multipart/form-data; boundary=b\r\nContent-Length: " +
        std::to_string(service::kMaxBody) + "\r\n\r\n" + std::string(service::kMaxBody, 'x');
    std::atomic<size_t> sent{0};
    std::thread sender([&] {
        while (sent < request.size()) {
            size_t const slice = std::min<size_t>(64 * 1024, request.size() - sent);
            ssize_t const n = ::send(large, request.data() + sent, slice, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    testsupport::WaitUntil([&] { return sent > request.size() / 8; }, std::chrono::seconds(15));
    EXPECT_EQ(Status("127.0.0.1"), 200);
    sender.join();
    EXPECT_EQ(sent, request.size());
    char reply[64] = {};
    timeval wait{30, 0};
    ::setsockopt(large, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_GT(::recv(large, reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
    ::close(large);

    for (auto& thread : clients)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(FrontTest, CallersThatNeverReadTheirRepliesHoldNoOneBackAndAreDropped)
{
    service::FrontSettings settings;
    settings.rateWindow = std::chrono::milliseconds(1000);
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    // Twenty callers ask for the 4 MiB piece on sockets that take little, and never read.
    std::string const request = PieceRequest();
    std::vector<int> sockets;
    for (int i = 0; i < 20; ++i) {
        int const s = ::socket(AF_INET, SOCK_STREAM, 0);
        int const small = 4096;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        sockets.push_back(s);
    }
    // Everyone else is answered meanwhile, each at once.
    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime);
    }
    // The replies not taken are dropped: the service ends those connections.
    auto closed = [&] {
        return std::all_of(sockets.begin(), sockets.end(), [](int s) {
            tcp_info info{};
            socklen_t length = sizeof info;
            return ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                info.tcpi_state != TCP_ESTABLISHED;
        });
    };
    EXPECT_TRUE(testsupport::WaitUntil(closed, std::chrono::seconds(30)));
    for (int s : sockets)
        ::close(s);
}

// A director collecting many pieces at once on connections that take little at a time: past the
// replies one caller may hold, its next requests wait for those taken, and every one is answered.
TEST_F(FrontTest, ACallersRepliesPastItsBoundWaitTheirTurnAndAreAllAnswered)
{
    service::FrontSettings settings;
    settings.callerReplyBytes = 8u << 20;
    settings.callerRequests = 2;
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    std::string const request = PieceRequest();
    // All sent before any reply is read: two replies fill the bound, the rest wait. The sockets
    // take little more than a window at a time (a smaller one slows loopback to a crawl).
    constexpr int kPieces = 10;
    std::vector<int> sockets;
    for (int i = 0; i < kPieces; ++i) {
        int const s = Connect();
        int const small = 64 * 1024;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        sockets.push_back(s);
    }
    auto answered = [&] {
        return std::count_if(sockets.begin(), sockets.end(), [](int s) {
            pollfd one{s, POLLIN, 0};
            return ::poll(&one, 1, 0) == 1;
        });
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return answered() >= 2; }, std::chrono::seconds(30)));
    // Those built while the first were made count too: at most the requests served at once more.
    EXPECT_LE(answered(), 4);
    std::vector<std::string> replies(kPieces);
    std::vector<std::thread> readers;
    for (int i = 0; i < kPieces; ++i)
        readers.emplace_back([&, i] {
            std::string& reply = replies[static_cast<size_t>(i)];
            pollfd one{sockets[static_cast<size_t>(i)], POLLIN, 0};
            char buffer[64 * 1024];
            // Each whole reply is the piece and its frame; a poll of at most 30 s a read.
            while (reply.size() < piece.size() && ::poll(&one, 1, 30000) == 1) {
                ssize_t const n = ::recv(one.fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        });
    for (auto& reader : readers)
        reader.join();
    for (int i = 0; i < kPieces; ++i) {
        std::string const& reply = replies[static_cast<size_t>(i)];
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << reply.substr(0, 200);
        EXPECT_GE(reply.size(), piece.size()) << i;
        ::close(sockets[static_cast<size_t>(i)]);
    }
}

// One reply read from a kept-alive connection, its head and the body its length gives; "" when
// none came whole within kAnswerTime.
std::string ReplyOn(int s)
{
    std::string reply;
    char buffer[4096];
    pollfd one{s, POLLIN, 0};
    auto const until = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
        size_t const end = reply.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t const length = std::stoul("0" + Between(reply, "Content-Length: ", "\r\n"));
            if (reply.size() >= end + 4 + length)
                return reply;
        }
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&one, 1, static_cast<int>(left.count())) != 1)
            return "";
        ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return "";
        reply.append(buffer, static_cast<size_t>(n));
    }
}

// One caller's kept-alive connections, more than the requests it may have served at once, each
// asking in a random order for the names of three persons or a piece, and some closed at once
// after their request, while it waits for its turn or is being served: the worker whose request
// frees a turn serves the request let go, and each request is answered once, with its own reply;
// those closed keep no turn (a piece's turn holds the reply it may make, which all is given back).
TEST_F(FrontTest, RequestsLetGoByTheirTurnsAreAnsweredOnceAndThoseClosedKeepNoTurn)
{
    service::FrontSettings settings;
    settings.callerRequests = 2;
    settings.threads = 4;
    settings.turnWait = kAnswerTime; // a turn kept by a closed request refuses the next ones
    Serve(settings);
    std::string const pieceText(1200, 'Q');
    ASSERT_NE(HamletWithAPiece(pieceText), "");
    struct Person {
        std::string email, code, name, request, body;
    };
    std::vector<Person> persons = {{"zoe.muller@example.com", "33333333", "Zoë Müller", "", ""},
                                   {"siobhan@example.com", "44444444", "Siobhán Ní Bhriain", "", ""},
                                   {"dmitri@example.com", "55555555", "Дмитрий Шостакович", "", ""}};
    for (Person& person : persons) {
        ASSERT_TRUE(svc->SeedAccount(service::Area::Production, person.email, person.code, person.name));
        std::string const form = "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\n" +
            person.email + "\r\n--b\r\nContent-Disposition: form-data; name=\"DeviceID\"\r\n\r\n" +
            person.code + "\r\n--b--\r\n";
        person.request = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(form.size()) + "\r\n\r\n" + form;
        int const s = Connect();
        ::send(s, person.request.data(), person.request.size(), MSG_NOSIGNAL);
        std::string const reply = ReplyOn(s);
        ::close(s);
        ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        ASSERT_NE(reply.find(person.name), std::string::npos) << reply;
        person.body = reply.substr(reply.find("\r\n\r\n"));
    }
    {
        Person piece{"", "", pieceText, PieceRequest(), ""};
        int const s = Connect();
        ::send(s, piece.request.data(), piece.request.size(), MSG_NOSIGNAL);
        std::string const reply = ReplyOn(s);
        ::close(s);
        ASSERT_NE(reply.find(piece.name), std::string::npos) << reply;
        piece.body = reply.substr(reply.find("\r\n\r\n"));
        persons.push_back(piece);
    }

    constexpr int kClients = 8;
    constexpr int kSteps = 150;
    std::atomic<int> answered{0};
    std::atomic<int> closed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            std::mt19937 random(20261217 + static_cast<unsigned>(i));
            int s = Connect();
            for (int step = 0; step < kSteps; ++step) {
                Person const& person = persons[random() % persons.size()];
                if (::send(s, person.request.data(), person.request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(person.request.size())) {
                    ADD_FAILURE() << "client " << i << " step " << step << ": not sent";
                    break;
                }
                if (random() % 4 == 0) {
                    // Left at once, or a little later, while it waits or is served.
                    if (random() % 2)
                        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                    ::close(s);
                    ++closed;
                    s = Connect();
                    continue;
                }
                std::string const reply = ReplyOn(s);
                if (reply.rfind("HTTP/1.1 200", 0) != 0 ||
                    reply.substr(reply.find("\r\n\r\n")) != person.body) {
                    ADD_FAILURE() << "client " << i << " step " << step << " asked for " << person.name
                                  << ", answered: " << reply;
                    break;
                }
                ++answered;
            }
            ::close(s);
        });
    for (auto& client : clients)
        client.join();
    EXPECT_GT(closed, 0);
    EXPECT_GT(answered, kClients * kSteps / 2);

    // None waits, and the caller's requests are served at its bound again, one after another.
    int const s = Connect();
    std::string const me = CallerOf(s);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            service::FrontHeld const held = served.Held(me);
            return held.waiting == 0 && held.replyBytes == 0;
        },
        kAnswerTime))
        << served.Held(me).waiting << " waiting, " << served.Held(me).replyBytes << " reply bytes held";
    for (int i = 0; i < 2 * settings.callerRequests; ++i) {
        Person const& person = persons[static_cast<size_t>(i) % persons.size()];
        ::send(s, person.request.data(), person.request.size(), MSG_NOSIGNAL);
        std::string const reply = ReplyOn(s);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    }
    ::close(s);
}

// A cast member's take of many pieces, sent at once on as many connections and each slowly (a slow
// line or disk): past her share of bodies the rest wait for it, however long, and every piece is
// kept.
TEST_F(FrontTest, UploadsPastTheCallersShareOfBodiesWaitForItAndAreAllKept)
{
    service::FrontSettings settings;
    // Her bodies always bring bytes, so a short bound on a caller whose bodies bring none refuses
    // none of hers.
    settings.bodyWait = std::chrono::milliseconds(1000);
    settings.callerBodyBytes = 8u << 20;
    Serve(settings);
    std::string const production = HamletWithAPiece(std::string(4, 'Q'));
    ASSERT_NE(production, "");
    // Six pieces of 3 MiB: two fit in her share of 8 MiB, so four wait 1.4 s or more.
    constexpr int kPieces = 6;
    size_t const size = 3u << 20;
    std::vector<std::string> replies(kPieces);
    std::vector<std::thread> senders;
    for (int i = 0; i < kPieces; ++i)
        senders.emplace_back([&, i] {
            std::string form;
            for (auto const& [name, value] : PieceFields(production, size, i + 1, kPieces))
                form +=
                    "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
            form += "--b\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"transfer.dat\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n" +
                std::string(size, static_cast<char>('A' + i)) + "\r\n--b--\r\n";
            std::string const request =
                "POST /php/recordings.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "multipart/form-data; boundary=b\r\nContent-Length: " +
                std::to_string(form.size()) + "\r\n\r\n" + form;
            int const s = Connect();
            timeval wait{30, 0};
            ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            // 64 KiB each 30 ms: at least 1.4 s a piece.
            for (size_t sent = 0; sent < request.size();) {
                ssize_t const n = ::send(s, request.data() + sent,
                                         std::min<size_t>(64 * 1024, request.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            char buffer[4096];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) {
                replies[static_cast<size_t>(i)].append(buffer, static_cast<size_t>(n));
                if (replies[static_cast<size_t>(i)].find("</Success>") != std::string::npos ||
                    replies[static_cast<size_t>(i)].find("</ErrorPrefix>") != std::string::npos)
                    break;
            }
            ::close(s);
        });
    for (auto& sender : senders)
        sender.join();
    for (int i = 0; i < kPieces; ++i) {
        std::string const& reply = replies[static_cast<size_t>(i)];
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << reply;
        EXPECT_EQ(ErrorOf(reply), "") << i << ": " << reply;
    }
    // The director collects each piece as it was sent.
    for (int i = 0; i < kPieces; ++i) {
        std::string const piece = Call("getrecordings",
                                       {{"Rg", "dir@example.com"},
                                        {"ID", "11111111"},
                                        {"OriginalName", "Hamlet"},
                                        {"Character", "Hamlet"},
                                        {"Filenumber", std::to_string(i + 1)}});
        EXPECT_NE(piece.find(std::string(size, static_cast<char>('A' + i))), std::string::npos)
            << i << ": " << piece.substr(0, 200);
    }
}

TEST(BodyBudgets, ALargeBodyLeavesTheReserveToSmallOnesAndWaitsForAShareGivenBack)
{
    service::BodyBudget budget(20u << 20, 4u << 20);
    auto const now = std::chrono::steady_clock::now;
    auto const running = [] { return false; };
    EXPECT_TRUE(budget.Take(8u << 20, now(), running));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running));
    EXPECT_FALSE(budget.Take(1u << 20, now() + std::chrono::seconds(30), [] { return true; }));
    EXPECT_TRUE(budget.Take(service::BodyBudget::kSmallBody, now(), running));
    budget.Give(service::BodyBudget::kSmallBody);
    EXPECT_FALSE(budget.Take(17u << 20, now() + std::chrono::seconds(30), running));
    std::thread giver([&] { budget.Give(8u << 20); });
    EXPECT_TRUE(budget.Take(8u << 20, now() + std::chrono::seconds(30), running));
    giver.join();
    EXPECT_EQ(budget.Held(), 16u << 20);
}

// A caller holding more than one largest body leaves the room of one to callers holding less.
TEST(BodyBudgets, TheRoomOfOneLargestBodyIsKeptForCallersHoldingLittle)
{
    service::BodyBudget budget(40u << 20, 4u << 20, 8u << 20);
    auto const now = std::chrono::steady_clock::now;
    auto const running = [] { return false; };
    // The bodies of a caller holding more than 8 MiB with them fit up to 28 MiB held in all.
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 0));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 8u << 20));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 16u << 20));
    EXPECT_FALSE(budget.Take(8u << 20, now(), running, 24u << 20));
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 24u << 20));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running, 28u << 20));
    // Another caller holding nothing, or less than one largest body with it, still finds room.
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 0));
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 4u << 20));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running, 0));
    // Small bodies still take the last reserve.
    EXPECT_TRUE(budget.Take(service::BodyBudget::kSmallBody, now(), running, 36u << 20));
    EXPECT_EQ(budget.Held(), (36u << 20) + service::BodyBudget::kSmallBody);
}

TEST_F(FrontTest, ManyLargestBodiesAtOnceStayWithinTheBudgetAndABystanderIsAnswered)
{
    service::FrontSettings settings;
    // Room for two of the largest bodies beside the small requests of the workers: one for this
    // caller, one kept for a caller holding none.
    settings.bodyBudget = 24u << 20;
    settings.bodyWait = std::chrono::milliseconds(1000);
    // The two bodies taken stall at their last byte; here they keep their shares meanwhile.
    settings.rateWindow = std::chrono::seconds(60);
    Serve(settings);

    // One caller on 40 connections sends the largest body on each, all but its last byte, and
    // then waits.
    std::string const head = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "multipart/form-data; boundary=b\r\nContent-Length: " +
        std::to_string(service::kMaxBody) + "\r\n\r\n";
    std::string const body(service::kMaxBody - 1, 'x');
    struct Caller {
        std::atomic<bool> sent{false};
        std::atomic<bool> closed{false};
        std::string reply; // read once closed
    };
    std::vector<Caller> callers(40);
    std::atomic<bool> done{false};
    size_t const before = ResidentBytes();
    std::vector<std::thread> threads;
    for (auto& caller : callers)
        threads.emplace_back([&, s = Connect()] {
            ::fcntl(s, F_SETFL, O_NONBLOCK);
            size_t const total = head.size() + body.size();
            size_t offset = 0;
            char buffer[1024];
            while (!done) {
                pollfd one{s, static_cast<short>(POLLIN | (offset < total ? POLLOUT : 0)), 0};
                if (::poll(&one, 1, 50) <= 0)
                    continue;
                if (one.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
                    if (n > 0)
                        caller.reply.append(buffer, static_cast<size_t>(n));
                    else if (n == 0 || errno != EAGAIN)
                        break;
                } else if (one.revents & POLLOUT) {
                    bool const inHead = offset < head.size();
                    char const* from = inHead ? head.data() + offset : body.data() + (offset - head.size());
                    size_t const left = inHead ? head.size() - offset : total - offset;
                    ssize_t const n = ::send(s, from, std::min<size_t>(left, 256 * 1024), MSG_NOSIGNAL);
                    if (n > 0)
                        offset += static_cast<size_t>(n);
                    else if (errno != EAGAIN)
                        break;
                    caller.sent = offset == total;
                }
            }
            ::close(s);
            caller.closed = true;
        });
    auto count = [&](auto has) {
        return static_cast<size_t>(std::count_if(callers.begin(), callers.end(), has));
    };
    size_t peak = before;
    bool const settled = testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return count([](Caller const& c) { return c.sent || c.closed; }) == callers.size();
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(settled);
    // The body taken is held in full; the rest are refused before they are read.
    bool const refused = testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return count([](Caller const& c) { return c.closed.load(); }) == callers.size() - 1;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(refused);
    EXPECT_LT(peak - before, settings.bodyBudget + (32u << 20)) << "before " << before << ", peak " << peak;
    EXPECT_EQ(Status("127.0.0.1"), 200);
    done = true;
    for (auto& thread : threads)
        thread.join();
    for (auto const& caller : callers)
        if (!caller.reply.empty()) {
            EXPECT_EQ(caller.reply.rfind("HTTP/1.1 503", 0), 0u) << caller.reply;
            EXPECT_NE(caller.reply.find("Retry-After: 1\r\n"), std::string::npos) << caller.reply;
            EXPECT_NE(caller.reply.find("Connection: close\r\n"), std::string::npos) << caller.reply;
        }
}

TEST_F(FrontTest, ABodyForNoEndpointIsRefusedBeforeItIsRead)
{
    Serve({});
    struct Case {
        char const* head;
        char const* reply;
    } const cases[] = {
        {"POST /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200000000\r\n\r\n", "HTTP/1.1 413"},
        {"POST /hooks/seed HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: Chunked\r\n\r\n",
         "HTTP/1.1 411"},
        {"PUT /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 411"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.head);
        int const s = Connect();
        ::send(s, c.head, std::strlen(c.head), MSG_NOSIGNAL);
        timeval wait{20, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char reply[64] = {};
        EXPECT_GT(::recv(s, reply, sizeof reply - 1, 0), 0);
        EXPECT_EQ(std::string(reply).rfind(c.reply, 0), 0u) << reply;
        ::close(s);
    }
}

// A director collecting a piece over a slow line, its reply read at about 72 KiB/s: everyone
// else is answered meanwhile, each within kAnswerTime, and the piece comes whole.
TEST_F(FrontTest, ASlowDownloadHoldsNoOneBack)
{
    Serve({});
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    int const s = Connect();
    int const small = 16 * 1024;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string const request = PieceRequest();
    ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::atomic<bool> slow{true};
    std::string reply;
    std::thread reader([&] {
        pollfd one{s, POLLIN, 0};
        char buffer[64 * 1024];
        while (reply.size() < piece.size() && ::poll(&one, 1, 30000) == 1) {
            // 9 KiB each 125 ms while slow, then all it takes.
            ssize_t const n = ::recv(s, buffer, slow ? 9 * 1024 : sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(125));
        }
    });
    // Once the front holds the slow reply.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held().replyBytes >= piece.size(); },
                                       std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    slow = false;
    reader.join();
    ::close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
    EXPECT_GE(reply.size(), piece.size());
    EXPECT_NE(reply.find(std::string(64 * 1024, 'Q')), std::string::npos);
}

} // namespace
