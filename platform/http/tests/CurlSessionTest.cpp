/*
 * Exercises Session against a real HTTP server on the loopback interface, and checks MapCurlResult
 * against a table. Each TransportTest owns one LoopbackServer and one Session. A test registers
 * its POST handler, starts the server, opens the session on the server's host and drives a whole
 * exchange through Exchange, which calls BeginRequest, Write, End, Read and CloseRequest in that
 * order. GlobalStart and GlobalStop bracket the fixture's tests. Stalls come from handlers that
 * wait on the server's Hold gate until the test calls Release.
 */
#include "platform/http/CurlSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <testsupport/LoopbackServer.h>

using platform::http::Outcome;
using platform::http::Session;
using platform::http::SessionSettings;

namespace {

// The session is declared after the server, so it is destroyed first, before the server's
// destructor stops it.
struct TransportTest : ::testing::Test {
    LoopbackServer server;
    Session session;

    // Runs once for all of the fixture's tests; an empty string is GlobalStart's success result.
    static void SetUpTestSuite() { ASSERT_EQ(platform::http::GlobalStart(), ""); }
    static void TearDownTestSuite() { platform::http::GlobalStop(); }

    SessionSettings Settings(std::string host)
    {
        SessionSettings s;
        s.userAgent = "Agent";
        s.host = std::move(host);
        s.connectTimeoutMs = 5000;
        s.referrer = "ref";
        // These are sent as one Accept header joined with ", ", as the first test expects.
        s.acceptTypes = {"text/a", "*/*"};
        return s;
    }

    // Runs one whole exchange; returns the first failure or the reply in reply.
    Outcome Exchange(std::string const& body, std::string& reply, uint32_t timeoutMs = 5000, size_t piece = 7)
    {
        reply.clear();
        Outcome o =
            session.BeginRequest("php/x.php", {"Content-Type: application/x-test; boundary=B"},
                                 reinterpret_cast<uint8_t const*>(body.data()), body.size(), timeoutMs);
        // The loop advances by written, not by the size asked for, so a short take is resent from
        // where it stopped; with 20 bytes and pieces of 7, the writes are 7, 7 and 6.
        for (size_t sent = 0; o.ok() && sent < body.size();) {
            size_t written = 0;
            o = session.Write(std::min(piece, body.size() - sent), written, timeoutMs);
            sent += written;
        }
        // End runs even after a failed step, but its outcome replaces only a success, so the
        // caller sees the first failure.
        Outcome end = session.End(timeoutMs);
        if (o.ok())
            o = end;
        // A 5-byte buffer forces the reply into several reads: "reply:20" comes as 5 bytes, then
        // 3, then 0.
        uint8_t buffer[5];
        // got starts at 1 only so that the loop is entered; a Read that returns 0 bytes ends it.
        for (size_t got = 1; o.ok() && got;) {
            o = session.Read(buffer, sizeof buffer, got, timeoutMs);
            reply.append(reinterpret_cast<char*>(buffer), got);
        }
        // The request is always closed, so a failed exchange leaves nothing open for the next one.
        session.CloseRequest();
        return o;
    }
};

TEST_F(TransportTest, PostsBodyAndHeadersAndReadsReply)
{
    std::string seen;
    std::atomic<int> firstPort{-1}, lastPort{-1};
    server.server.Post("/php/x.php", [&](httplib::Request const& req, httplib::Response& res) {
        // The expected line below has an empty Expect field, so the session must send no Expect
        // header.
        seen = req.method + " " + req.path + "|" + req.get_header_value("Content-Type") + "|" +
            req.get_header_value("User-Agent") + "|" + req.get_header_value("Referer") + "|" +
            req.get_header_value("Accept") + "|" + req.get_header_value("Expect") + "|" + req.body;
        // Records the client port of the first request and of the latest one; equal ports show
        // that the second exchange reused the connection.
        if (firstPort < 0)
            firstPort = req.remote_port;
        lastPort = req.remote_port;
        res.set_content("reply:" + std::to_string(req.body.size()), "text/plain");
    });
    server.Start();
    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());

    std::string reply;
    Outcome o = Exchange("0123456789abcdefghij", reply);
    ASSERT_TRUE(o.ok()) << o.code << " " << o.detail;
    EXPECT_EQ(reply, "reply:20");
    EXPECT_EQ(seen,
              "POST /php/x.php|application/x-test; boundary=B|Agent|ref|text/a, */*||"
              "0123456789abcdefghij");

    // The kept-alive connection serves the next request.
    o = Exchange("second", reply);
    ASSERT_TRUE(o.ok()) << o.detail;
    EXPECT_EQ(reply, "reply:6");
    EXPECT_EQ(firstPort.load(), lastPort.load());
}

TEST_F(TransportTest, RefusedConnectionFailsWhileConnecting)
{
    // RefusingPort picks a free port and closes it, so the connect is refused at once rather than
    // timing out.
    ASSERT_TRUE(session.Open(Settings("127.0.0.1:" + std::to_string(RefusingPort()))).ok());
    std::string reply;
    Outcome o = Exchange("x", reply);
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.code, platform::http::kErrCannotConnect);
    EXPECT_TRUE(o.beforeConnected);
}

TEST_F(TransportTest, ConnectReachesTheHostBeforeAnyRequest)
{
    std::atomic<int> requests{0};
    server.server.Post("/php/x.php", [&](httplib::Request const&, httplib::Response& res) {
        ++requests;
        res.set_content("ok", "text/plain");
    });
    server.Start();

    ASSERT_TRUE(session.Open(Settings("127.0.0.1:" + std::to_string(RefusingPort()))).ok());
    Outcome o = session.Connect();
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.code, platform::http::kErrCannotConnect);
    EXPECT_TRUE(o.beforeConnected);

    // Opens the same session again, now on the live server; Connect must succeed without the
    // handler seeing a request.
    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());
    o = session.Connect();
    ASSERT_TRUE(o.ok()) << o.detail;
    EXPECT_EQ(requests.load(), 0);
    std::string reply;
    o = Exchange("x", reply);
    ASSERT_TRUE(o.ok()) << o.detail;
    EXPECT_EQ(reply, "ok");
}

TEST_F(TransportTest, StalledReplyTimesOutThenANewSessionSucceeds)
{
    std::atomic<bool> stall{true};
    server.server.Post("/php/x.php", [&](httplib::Request const&, httplib::Response& res) {
        // exchange(false) makes only the first request stall; the retry in the new session is
        // answered at once.
        if (stall.exchange(false))
            server.Hold();
        res.set_content("ok", "text/plain");
    });
    server.Start();
    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());
    std::string reply;
    // 300 ms without a byte moving ends the wait; beforeConnected stays false because the
    // connection was made.
    Outcome o = Exchange("body", reply, 300);
    EXPECT_EQ(o.kind, Outcome::TimedOut);
    EXPECT_FALSE(o.beforeConnected);
    // Lets the held handler finish so the server can answer the next request.
    server.Release();

    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());
    o = Exchange("body", reply);
    ASSERT_TRUE(o.ok()) << o.detail;
    EXPECT_EQ(reply, "ok");
}

TEST_F(TransportTest, CancelFromAnotherThreadEndsTheWaitingStep)
{
    server.server.Post("/php/x.php", [&](httplib::Request const&, httplib::Response& res) {
        server.Hold();
        res.set_content("late", "text/plain");
    });
    server.Start();
    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());
    std::thread canceller([&] {
        // IdleMillis is 0 while connecting, so 50 ms of idleness means the request is in flight
        // and stalled. The 60 s transfer time-out leaves Cancel as the only way the wait can end.
        while (session.IdleMillis() < 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        session.Cancel();
    });
    std::string reply;
    Outcome o = Exchange("body", reply, 60000);
    canceller.join();
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.code, platform::http::kErrOperationCancelled);
    server.Release();
}

TEST_F(TransportTest, LargeBodyInPiecesArrivesWhole)
{
    // 3 MiB plus 17 bytes, which is 30 pieces of 102400 bytes and a final piece of 73745. The byte
    // pattern changes with position, so a dropped or repeated piece shows in the comparison.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 131 + (i >> 9));
    std::string received;
    server.server.Post("/php/x.php", [&](httplib::Request const& req, httplib::Response& res) {
        received = req.body;
        res.set_content(std::string(300000, 'r'), "text/plain");
    });
    server.Start();
    ASSERT_TRUE(session.Open(Settings(server.Host())).ok());
    std::string reply;
    Outcome o = Exchange(body, reply, 5000, 102400);
    ASSERT_TRUE(o.ok()) << o.detail;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 3 MiB strings.
    EXPECT_TRUE(received == body);
    // 300000 bytes through the 5-byte buffer take 60000 reads.
    EXPECT_EQ(reply, std::string(300000, 'r'));
}

TEST(CurlMapping, FailuresMapToInternetCodes)
{
    struct Case {
        int curl;
        long verify;
        uint32_t code;
    } const cases[] = {
        {28, 0, 12002}, // timed out
        {6, 0, 12007}, // host not resolved
        {7, 0, 12029}, // cannot connect
        {55, 0, 12030}, // send failed
        {56, 0, 12031}, // receive failed (reset)
        {42, 0, 12017}, // aborted
        {60, 10, 12037}, // expired certificate
        {60, 0, 12038}, // name mismatch
        {60, 19, 12045}, // self-signed chain
        {35, 0, 12157}, // TLS handshake
        {2, 0, 0}, // nothing fits
    };
    // The three rows for result 60 show that the TLS verification result chooses among three
    // codes; 2 maps to 0, the value for no fitting code.
    for (auto const& c : cases)
        EXPECT_EQ(platform::http::MapCurlResult(c.curl, c.verify), c.code) << c.curl;
}

} // namespace
