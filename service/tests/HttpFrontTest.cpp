// The HTTP front against one hostile caller: endless or slow heads, coded bodies, connections
// that hold nothing but a place, bodies slower than the least rate, requests after a refusal,
// memory after many large bodies, and a second service on the same port. Each attack runs while
// a well-behaved caller is answered.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <testsupport/LocalService.h>
#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>

#include "service/HttpFront.h"
#include "service/Service.h"
#include "support/ProcessStatus.h"
#include "support/ServedFront.h"

// The sanitizers' allocators keep freed memory on purpose (to find uses after a free).
#include "platform/sanitizers/Sanitizers.h"

namespace {

using Clock = std::chrono::steady_clock;

// A multipart form of one field, as a program sends it.
std::string Form(std::string const& name, std::string const& value)
{
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--b--\r\n";
}

std::string Head(std::string const& endpoint, size_t length, std::string const& extra = {})
{
    return "POST /php/" + endpoint +
        ".php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: " +
        std::to_string(length) + "\r\n" + extra + "\r\n";
}

std::string Gzip(std::string const& text)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class HttpFrontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        svc = std::make_unique<service::Service>(
            service::ServiceSettings{folder.Path("state"), "", {}, {}, {}});
        svc->SeedAccount(service::Area::Production, "zoe@example.com", "22222222", "Zoë Ærø-Łódź");
    }

    void Serve(service::FrontSettings settings)
    {
        served.Serve(*svc, settings);
        port = served.port;
    }

    void TearDown() override { served.Stop(); }

    int Connect() const { return served.Connect(); }

    // Everything the front sends until it closes (or 30 s pass without a byte).
    static std::string ReadAll(int s)
    {
        std::string replies;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
            replies.append(buffer, static_cast<size_t>(n));
        return replies;
    }

    // A well-behaved request on a connection of its own, with a field of that many bytes beside
    // the caller's address and code: its status (-1 for none) and how long it took.
    std::pair<int, Clock::duration> Ask(size_t padding = 0)
    {
        auto const start = Clock::now();
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(30);
        client.set_read_timeout(30);
        client.set_write_timeout(30);
        auto reply =
            client.Post("/php/read_username.php",
                        httplib::MultipartFormDataItems{{"Email", "zoe@example.com", "", ""},
                                                        {"DeviceID", "22222222", "", ""},
                                                        {"Padding", std::string(padding, 'z'), "", ""}});
        int const status = reply ? reply->status : -1;
        if (reply) {
            EXPECT_NE(reply->body.find("Zoë Ærø-Łódź"), std::string::npos) << reply->body.substr(0, 300);
        }
        return {status, Clock::now() - start};
    }

    // The service of its own process asked from now on, with Zoë seeded on it.
    void AskOf(testsupport::LocalService const& running)
    {
        port = running.Port();
        httplib::Client hooks("127.0.0.1", port);
        hooks.set_read_timeout(30);
        auto seeded = hooks.Post(
            "/hooks/"
            "seed?email=zoe@example.com&code=22222222&name=Zo%C3%AB%20%C3%86r%C3%B8-%C5%81%C3%B3d%C5%BA");
        ASSERT_TRUE(seeded && seeded->status == 200);
    }

    // Answered, and well within the time the attacks could hold it before.
    void ExpectAnswered()
    {
        auto const [status, took] = Ask();
        EXPECT_EQ(status, 200);
        EXPECT_LT(took, std::chrono::seconds(5));
    }

    testsupport::TempFolder folder{"quillora-front"};
    std::unique_ptr<service::Service> svc;
    servicetest::ServedFront served;
    int port = 0;
};

TEST_F(HttpFrontTest, HeadsAreBoundedInSizeLinesAndTimeWhateverThePace)
{
    service::FrontSettings settings;
    settings.headTime = std::chrono::milliseconds(1500);
    Serve(settings);
    struct Attack {
        char const* what;
        std::string start;
        std::string repeated; // sent again and again until the front closes
        std::chrono::milliseconds pause; // between repeats
        char const* status;
    } const attacks[] = {
        {"an endless request line", "GET /", std::string(4096, 'a'), std::chrono::milliseconds(0), "414"},
        {"an endless header line", "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ",
         std::string(4096, 'a'), std::chrono::milliseconds(0), "431"},
        {"100,000 headers", "GET /hooks/outbox HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Many: Офелия\r\n",
         std::chrono::milliseconds(0), "431"},
        {"a head sent a few bytes at a time, never ending",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "zz", std::chrono::milliseconds(20), "408"},
        {"headers sent a line at a time, never ending", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X: y\r\n",
         std::chrono::milliseconds(100), "408"},
    };
    std::vector<std::string> replies(std::size(attacks));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(attacks); ++i)
        threads.emplace_back([&, i] {
            Attack const& attack = attacks[i];
            int const s = Connect();
            std::atomic<bool> closed{false};
            std::thread sender([&] {
                ::send(s, attack.start.data(), attack.start.size(), MSG_NOSIGNAL);
                // At most 100,000 repeats or 30 s, whichever ends first.
                auto const end = Clock::now() + std::chrono::seconds(30);
                for (int n = 0; n < 100000 && !closed && Clock::now() < end; ++n) {
                    if (::send(s, attack.repeated.data(), attack.repeated.size(), MSG_NOSIGNAL) <= 0)
                        break;
                    std::this_thread::sleep_for(attack.pause);
                }
            });
            replies[i] = ReadAll(s);
            closed = true;
            ::shutdown(s, SHUT_RDWR);
            sender.join();
            ::close(s);
        });
    // Once the front holds the connections of the two slow heads, which it refuses last.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return served.Held().connections >= 2; }, std::chrono::seconds(30)));
    ExpectAnswered();
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < std::size(attacks); ++i) {
        SCOPED_TRACE(attacks[i].what);
        EXPECT_EQ(replies[i].rfind(std::string("HTTP/1.1 ") + attacks[i].status, 0), 0u)
            << replies[i].substr(0, 200);
        EXPECT_NE(replies[i].find("Connection: close\r\n"), std::string::npos);
    }
    ExpectAnswered();
}

// A caller that asks for a go-ahead before its body gets it only for a body the service takes;
// for a larger one, the refusal comes instead, before a byte of the body is sent.
TEST_F(HttpFrontTest, AGoAheadIsGivenOnlyForABodyTheServiceTakes)
{
    Serve({});
    std::string const form = Form("Email", "zoe@example.com");
    struct Case {
        char const* what;
        size_t length;
        char const* first; // the reply's first line
        char const* text; // in what follows it
    } const cases[] = {
        {"a form", form.size(), "HTTP/1.1 100 Continue", ""},
        {"the largest body", service::kMaxBody, "HTTP/1.1 100 Continue", ""},
        {"a byte more", service::kMaxBody + 1, "HTTP/1.1 200 OK", "larger than 8 MiB"},
        {"a hundred mebibytes", 100u << 20, "HTTP/1.1 200 OK", "larger than 8 MiB"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int const s = Connect();
        std::string const head = Head("read_username", c.length, "Expect: 100-continue\r\n");
        ASSERT_EQ(::send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        std::string reply;
        char buffer[4096];
        pollfd ready{s, POLLIN, 0};
        while (reply.find("\r\n\r\n") == std::string::npos && ::poll(&ready, 1, 10000) == 1) {
            ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.first) << reply.substr(0, 300);
        if (*c.text) {
            reply += ReadAll(s);
            EXPECT_NE(reply.find(c.text), std::string::npos) << reply.substr(0, 300);
            EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
        }
        ::close(s);
    }
    ExpectAnswered();
}

TEST_F(HttpFrontTest, CodedBodiesAreRefusedBeforeAnyIsInflated)
{
    Serve({});
    std::string const form = Form("Email", "zoe@example.com");
    // Four mebibytes of blanks in a few kilobytes.
    std::string const bomb = Gzip(std::string(4u << 20, ' '));
    struct Case {
        char const* coding;
        std::string body;
    } const cases[] = {{"gzip", Gzip(form)},           {"GZip", bomb},
                       {"deflate", Gzip(form)},        {"br", std::string(3233, '\x5b')},
                       {"identity, gzip", Gzip(form)}, {"x-unknown", form}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.coding);
        int const s = Connect();
        std::string const request =
            Head("read_username", c.body.size(), std::string("Content-Encoding: ") + c.coding + "\r\n") +
            c.body;
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        std::string const reply = ReadAll(s);
        ::close(s);
        EXPECT_EQ(reply.rfind("HTTP/1.1 415", 0), 0u) << reply.substr(0, 200);
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    }
    // "identity" is no coding at all.
    int const s = Connect();
    std::string const request = Head("read_username", form.size(), "Content-Encoding: identity\r\n") + form;
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char reply[32] = {};
    EXPECT_GT(::recv(s, reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
    ::close(s);
    ExpectAnswered();
}

TEST_F(HttpFrontTest, SilentConnectionsAndHeadsWithoutBodiesKeepNoCallerFromAnAnswer)
{
    service::FrontSettings settings;
    settings.threads = 4;
    Serve(settings);
    // 400 connections that say nothing, and 140 heads whose bodies never come.
    std::vector<int> sockets;
    for (int i = 0; i < 400; ++i)
        sockets.push_back(Connect());
    std::string const head = Head("read_username", 1000);
    for (int i = 0; i < 140; ++i) {
        sockets.push_back(Connect());
        ::send(sockets.back(), head.data(), head.size(), MSG_NOSIGNAL);
    }
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            service::FrontHeld const held = served.Held();
            return held.connections >= settings.callerConnections && held.bodyBytes >= 140 * 1000;
        },
        std::chrono::seconds(30)));
    for (int round = 0; round < 3; ++round)
        ExpectAnswered();
    for (int s : sockets)
        ::close(s);
}

TEST_F(HttpFrontTest, BodiesSlowerThanTheLeastRateGiveTheirSharesBack)
{
    service::FrontSettings settings;
    // Room for two of the largest bodies beside the small requests of the workers.
    settings.bodyBudget = 24u << 20;
    // Long enough for the slow bodies ahead of it to be refused in turn; before they gave their
    // shares back, they held them for the whole request time.
    settings.bodyWait = std::chrono::seconds(30);
    settings.rateWindow = std::chrono::milliseconds(1000);
    Serve(settings);
    // Seven callers announce the largest body and send a kibibyte a second, each calling again
    // once refused.
    std::atomic<bool> done{false};
    std::atomic<int> refusedSlow{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < 7; ++i)
        slow.emplace_back([&] {
            while (!done) {
                int const s = Connect();
                std::string const head = Head("read_username", service::kMaxBody);
                ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
                std::string const kibibyte(1024, 'x');
                while (!done && ::send(s, kibibyte.data(), kibibyte.size(), MSG_NOSIGNAL) > 0) {
                    pollfd one{s, POLLIN, 0};
                    if (::poll(&one, 1, 1000) > 0) {
                        char reply[16] = {};
                        if (::recv(s, reply, sizeof reply - 1, 0) > 0 &&
                            std::string(reply).find(" 408") != std::string::npos)
                            ++refusedSlow;
                        break;
                    }
                }
                ::close(s);
            }
        });
    // Once a slow body holds its share.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held().bodyBytes >= service::kMaxBody; },
                                       std::chrono::seconds(30)));
    // A well-behaved upload of four mebibytes gets its share.
    EXPECT_EQ(Ask(4u << 20).first, 200);
    ExpectAnswered();
    done = true;
    for (auto& thread : slow)
        thread.join();
    EXPECT_GT(refusedSlow, 0);
}

// However a caller's bytes are cut on their way, its head gets the answer the whole head gets, and
// at once.
TEST_F(HttpFrontTest, AHeadIsAnsweredAlikeHoweverItsBytesAreCut)
{
    service::FrontSettings settings;
    settings.headTime = std::chrono::seconds(3);
    Serve(settings);
    std::string const form = Form("Email", "zoe@example.com");
    struct Case {
        char const* what;
        std::string head;
        char const* status;
    } const cases[] = {
        {"a program's request", Head("read_username", form.size(), "Connection: close\r\n") + form, "200"},
        {"a carriage return without its line feed", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\r\x85\n\r\n",
         "400"},
        {"a line feed without its carriage return", "GET / HTTP/1.1\r\nHost: 127.0.0.1\nX-A: a\r\n\r\n",
         "400"},
        {"a request line ended by a line feed", "GET / HTTP/1.1\nHost: 127.0.0.1\r\n\r\n", "400"},
    };
    for (auto const& c : cases)
        for (size_t cut : {size_t(5), size_t(20), c.head.size() / 2, c.head.size() - 1}) {
            SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
            int const s = Connect();
            auto const start = Clock::now();
            ASSERT_EQ(::send(s, c.head.data(), cut, MSG_NOSIGNAL), static_cast<ssize_t>(cut));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::send(s, c.head.data() + cut, c.head.size() - cut, MSG_NOSIGNAL);
            std::string const reply = ReadAll(s);
            ::close(s);
            EXPECT_EQ(reply.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << reply;
            EXPECT_LT(Clock::now() - start, settings.headTime);
        }
}

TEST_F(HttpFrontTest, ARefusedRequestClosesItsConnection)
{
    Serve({});
    std::string const form = Form("Email", "zoe@example.com");
    std::string const good = Head("read_username", form.size()) + form;
    struct Case {
        char const* what;
        std::string refused;
        char const* status;
    } const cases[] = {
        {"a line that is no request", "NONSENSE\r\n\r\n", "400"},
        {"both a length and chunks",
         "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
         "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "400"},
        {"a length given twice",
         "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: "
         "5\r\n\r\n",
         "400"},
        {"a folded header", "GET /hooks/outbox HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n folded\r\n\r\n",
         "400"},
        {"no such page", "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404"},
        {"two hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: rebound.example\r\n\r\n", "400"},
        {"a header line of 10 KiB",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(10 * 1024, 'a') + "\r\n\r\n", "431"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int const s = Connect();
        std::string const both = c.refused + good;
        ::send(s, both.data(), both.size(), MSG_NOSIGNAL);
        std::string const replies = ReadAll(s);
        ::close(s);
        EXPECT_EQ(replies.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << replies;
        EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << replies;
    }
    // A request that is not refused leaves its connection open for the next.
    int const s = Connect();
    std::string const twice = good + good;
    ::send(s, twice.data(), twice.size(), MSG_NOSIGNAL);
    std::string replies;
    testsupport::WaitUntil(
        [&] {
            char buffer[4096];
            ssize_t const n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                replies.append(buffer, static_cast<size_t>(n));
            return replies.find("HTTP/1.1 200", 1) != std::string::npos &&
                replies.rfind("</") > replies.find("HTTP/1.1 200", 1);
        },
        std::chrono::seconds(20));
    ::close(s);
    EXPECT_EQ(replies.rfind("HTTP/1.1 200", 0), 0u) << replies;
    EXPECT_NE(replies.find("HTTP/1.1 200", 1), std::string::npos) << replies;
}

TEST_F(HttpFrontTest, PipelinedRequestsAreAnsweredWithoutAPause)
{
    Serve({});
    std::string const form = Form("Email", "zoe@example.com");
    std::string requests;
    for (int i = 0; i < 20; ++i)
        requests += Head("read_username", form.size()) + form;
    int const s = Connect();
    auto const start = Clock::now();
    ::send(s, requests.data(), requests.size(), MSG_NOSIGNAL);
    std::string replies;
    auto count = [&] {
        size_t n = 0;
        for (size_t at = replies.find("HTTP/1.1 200"); at != std::string::npos;
             at = replies.find("HTTP/1.1 200", at + 1))
            ++n;
        return n;
    };
    testsupport::WaitUntil(
        [&] {
            char buffer[4096];
            ssize_t const n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                replies.append(buffer, static_cast<size_t>(n));
            return count() == 20;
        },
        std::chrono::seconds(20));
    ::close(s);
    EXPECT_EQ(count(), 20u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// The statuses of the replies in what a connection received, in order.
std::vector<int> Statuses(std::string const& replies)
{
    std::vector<int> statuses;
    for (size_t at = replies.find("HTTP/1.1 "); at != std::string::npos;
         at = replies.find("HTTP/1.1 ", at + 1))
        statuses.push_back(std::atoi(replies.c_str() + at + 9));
    return statuses;
}

// A request that comes right behind another on its connection is read by the worker that has
// answered the first: whole or cut, asking for a go-ahead, refused by its head or its body, or
// past the requests a connection serves, it gets the reply it gets alone.
TEST_F(HttpFrontTest, ARequestRightBehindAnotherKeepsItsBoundsHoweverItComes)
{
    Serve({});
    std::string const form = Form("Email", "zoe@example.com");
    std::string const good = Head("read_username", form.size()) + form;
    struct Case {
        char const* name;
        std::string next; // sent with the first request
        std::string later; // sent once the first reply came
        std::vector<int> statuses;
        char const* text; // in the last reply
        bool closed;
    } const cases[] = {
        {"whole", good, "", {200, 200}, "</QuilloraReply>", false},
        {"its head cut", good.substr(0, 40), good.substr(40), {200, 200}, "</QuilloraReply>", false},
        {"its body cut",
         good.substr(0, good.size() - 5),
         good.substr(good.size() - 5),
         {200, 200},
         "</QuilloraReply>",
         false},
        {"asking for a go-ahead",
         Head("read_username", form.size(), "Expect: 100-continue\r\n") + form,
         "",
         {200, 200},
         "</QuilloraReply>",
         false},
        {"a go-ahead for a body past the largest",
         Head("read_username", service::kMaxBody + 1, "Expect: 100-continue\r\n"),
         "",
         {200, 200},
         "larger than 8 MiB",
         true},
        {"its request line too long",
         "GET /" + std::string(12000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "",
         {200, 414},
         "",
         true},
        {"a coded body",
         Head("read_username", Gzip(form).size(), "Content-Encoding: gzip\r\n") + Gzip(form),
         "",
         {200, 415},
         "",
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const s = Connect();
        std::string const first = good + c.next;
        ASSERT_EQ(::send(s, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
        std::string replies;
        auto receivedAll = [&](size_t count) {
            return testsupport::WaitUntil(
                [&] {
                    char buffer[4096];
                    ssize_t const n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        replies.append(buffer, static_cast<size_t>(n));
                    return Statuses(replies).size() >= count && replies.find(c.text) != std::string::npos;
                },
                std::chrono::seconds(30));
        };
        ASSERT_TRUE(receivedAll(1)) << replies;
        if (!c.later.empty()) {
            ASSERT_EQ(::send(s, c.later.data(), c.later.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(c.later.size()));
        }
        EXPECT_TRUE(receivedAll(c.statuses.size())) << replies;
        if (c.closed)
            replies += ReadAll(s);
        EXPECT_EQ(Statuses(replies), c.statuses) << replies.substr(0, 600);
        EXPECT_EQ(replies.rfind("Connection: close\r\n") != std::string::npos, c.closed);
        ::close(s);
    }

    // A connection serves its thousand requests, then closes.
    std::string thousandAndOne;
    for (int i = 0; i < 1001; ++i)
        thousandAndOne += good;
    int const s = Connect();
    std::thread sender([&] { ::send(s, thousandAndOne.data(), thousandAndOne.size(), MSG_NOSIGNAL); });
    std::string const replies = ReadAll(s);
    sender.join();
    ::close(s);
    std::vector<int> const statuses = Statuses(replies);
    EXPECT_EQ(statuses, std::vector<int>(1000, 200));
    EXPECT_NE(replies.rfind("Connection: close\r\n"), std::string::npos);
}

TEST_F(HttpFrontTest, MemoryComesBackAfterManyLargeBodies)
{
#ifdef QUILLORA_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    // The service on its own, so that only its memory is measured.
    testsupport::LocalService running(folder.Path("alone"), {"--test-hooks"});
    ASSERT_NO_FATAL_FAILURE(AskOf(running));
    auto resident = [&] { return servicetest::ResidentBytes(running.Pid()); };
    EXPECT_EQ(Ask().first, 200);
    size_t const before = resident();
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ(Ask(service::kMaxBody - 1024).first, 200);
        });
    for (auto& caller : callers)
        caller.join();
    size_t now = 0;
    bool const settled = testsupport::WaitUntil(
        [&] {
            now = resident();
            return now < before + (16u << 20);
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(settled) << "before " << before << ", after " << now;
}

// A start and a stop wait for every thread started: a service asked one thing at a time starts
// only the workers it needs, not as many as may serve at once.
TEST_F(HttpFrontTest, AServiceStartsOnlyTheWorkersItsRequestsNeed)
{
    testsupport::LocalService running(folder.Path("alone"), {"--test-hooks"});
    ASSERT_NO_FATAL_FAILURE(AskOf(running));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ask().first, 200) << i;
    size_t const threads = servicetest::StatusNumber(running.Pid(), "Threads:");
    EXPECT_GT(threads, 0u);
    EXPECT_LT(threads, 16u);
}

TEST_F(HttpFrontTest, ASecondServiceOnAHeldPortIsRefused)
{
    Serve({});
    testsupport::TempFolder other{"quillora-front-other"};
    service::Service second(service::ServiceSettings{other.Path("state"), "", {}, {}, {}});
    service::FrontSettings settings;
    settings.port = port;
    service::HttpFront secondFront(second, settings);
    EXPECT_EQ(secondFront.Bind(), -1);
    ExpectAnswered();

    // The program ends, without a port to report.
    EXPECT_THROW(testsupport::LocalService(other.Path("state2"), {"--port", std::to_string(port)}, "",
                                           std::chrono::seconds(20)),
                 std::runtime_error);
    ExpectAnswered();
}

} // namespace
