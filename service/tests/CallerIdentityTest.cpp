// Who calls: the user at the other end of a loopback connection, and only the service's own
// names as the host a request names.
#include "support/HostileCallers.h"

namespace {

using namespace servicetest;

TEST(CallerIdentityTest, ALoopbackCallerIsTheUserAtTheOtherEndWhateverItsSourceAddress)
{
    sockaddr_in address{};
    int const listener = LoopbackListener(4, address);
    ASSERT_GE(listener, 0);
    for (char const* source : {"127.0.0.1", "127.0.0.2", "127.9.8.7"}) {
        SCOPED_TRACE(source);
        int const caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ASSERT_EQ(::bind(caller, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int const accepted = ::accept(listener, nullptr, nullptr);
        // Without the kernel's socket diagnostics, its table of sockets tells the same.
        for (bool diagnostics : {true, false})
            EXPECT_EQ(CallerOf(accepted, End::Accepted, diagnostics),
                      "loopback user " + std::to_string(::getuid()))
                << diagnostics;
        ::close(accepted);
        ::close(caller);
    }
    ::close(listener);
    // A loopback caller whose connection is gone is still one caller; others are their address, an
    // IPv6 one its /64 network.
    EXPECT_EQ(service::CallerIdentity("127.0.0.5", 1, "127.0.0.1", 1), "loopback");
    EXPECT_EQ(service::CallerIdentity("192.0.2.7", 1, "192.0.2.1", 1), "192.0.2.7");
    EXPECT_EQ(service::CallerIdentity("2001:db8:1:2:aaaa::1", 1, "2001:db8::1", 1), "2001:db8:1:2::/64");
}

TEST(HostNames, OnlyTheServicesOwnNamesAreAccepted)
{
    struct Case {
        char const* host;
        bool own;
    } const cases[] = {{"127.0.0.1:8740", true},
                       {"127.0.0.1", true},
                       {"localhost:8740", true},
                       {"LocalHost", true},
                       {"[::1]:8740", true},
                       {"127.1.2.3:80", true},
                       {"192.168.1.5:8740", true},
                       {"evil.example:8740", false},
                       {"", false},
                       {"127.0.0.1.evil.example", false},
                       {"[::1]x", false},
                       {"localhost.evil:1", false}};
    for (auto const& c : cases)
        EXPECT_EQ(service::IsOwnHost(c.host, "192.168.1.5"), c.own) << c.host;
}

TEST_F(FrontTest, ARequestNamingAnotherHostIsRefused)
{
    Serve({});
    EXPECT_EQ(Status("127.0.0.1:" + std::to_string(port)), 200);
    EXPECT_EQ(Status("localhost:" + std::to_string(port)), 200);
    EXPECT_EQ(Status("rebound.example:" + std::to_string(port)), 403);

    // A refused request whose body is a request to the service's own name gets the refusal
    // alone, and its connection is closed.
    std::string const inner =
        "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    std::string const outer =
        "POST /php/read_username.php HTTP/1.1\r\nHost: rebound.example\r\nContent-Length: " +
        std::to_string(inner.size()) + "\r\n\r\n" + inner;
    int const s = Connect();
    ::send(s, outer.data(), outer.size(), MSG_NOSIGNAL);
    timeval wait{20, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string replies;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        replies.append(buffer, static_cast<size_t>(n));
    ::close(s);
    EXPECT_EQ(replies.rfind("HTTP/1.1 403", 0), 0u) << replies;
    EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << replies;
}

TEST_F(FrontTest, RequestsThatOnlyAWebPageSendsAreRefused)
{
    service::FrontSettings settings;
    settings.testHooks = true;
    Serve(settings);
    svc->SeedAccount(service::Area::Production, "ann@example.com", "22222222", "Ann");
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    std::string const form =
        "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\nann@example.com\r\n--b--\r\n";
    struct Case {
        char const* what;
        httplib::Headers headers;
        char const* type;
        int status;
    } const cases[] = {
        {"the program's form", {}, "multipart/form-data; boundary=b", 200},
        {"a form posted by another site",
         {{"Origin", "https://evil.example"}},
         "multipart/form-data; boundary=b",
         403},
        {"a form posted by a local page", {{"Origin", "null"}}, "multipart/form-data; boundary=b", 403},
        {"a fetch of another site",
         {{"Sec-Fetch-Site", "cross-site"}},
         "multipart/form-data; boundary=b",
         403},
        {"a plain form", {}, "application/x-www-form-urlencoded", 415},
        {"text", {}, "text/plain", 415},
    };
    size_t const mails = FilesIn(Outbox());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = client.Post("/php/register.php", c.headers, form, c.type);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
    EXPECT_EQ(FilesIn(Outbox()), mails + 1);
    // Nor may another site's page reset the tester's state.
    auto reset = client.Post("/hooks/reset", {{"Origin", "https://evil.example"}}, "", "text/plain");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->status, 403);
    EXPECT_EQ(ErrorOf(Call("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "22222222"}})), "");
}

TEST_F(FrontTest, TheServicesOwnAddressAnswersWithAPage)
{
    Serve({});
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>Quillora</title>"), std::string::npos);
    // run.sh knows the service by this line (scripts/local-service.sh).
    EXPECT_NE(page->body.find("<meta name=\"generator\" content=\"quillora-service\">"), std::string::npos);
    auto head = client.Head("/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
}

// Another user's connection closed at its end before it is accepted, as a reconnect flood leaves
// them: its socket lingers with no owner, which the kernel gives as root's; the front takes it for
// the unknown loopback caller, never for root.
TEST(CallerIdentityTest, AConnectionClosedAtItsEndIsNoUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    sockaddr_in address{};
    int const listener = LoopbackListener(16, address);
    ASSERT_GE(listener, 0);
    std::vector<int> const closed = StrangerConnections(ntohs(address.sin_port), 1);
    ASSERT_EQ(closed.size(), 1u);
    int const accepted = ::accept(listener, nullptr, nullptr);
    ::close(closed[0]);
    char byte = 0;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0); // the caller's end is closed
    for (bool diagnostics : {true, false})
        EXPECT_EQ(CallerOf(accepted, End::Accepted, diagnostics), "loopback") << diagnostics;
    ::close(accepted);
    ::close(listener);
}

// Without the kernel's socket diagnostics the table of sockets is searched: among a thousand
// connections of two users, each one's owner is found.
TEST(CallerIdentityTest, AmongManyConnectionsOfTwoUsersTheTableTellsEachOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    sockaddr_in address{};
    int const listener = LoopbackListener(4096, address);
    ASSERT_GE(listener, 0);
    int const port = ntohs(address.sin_port);
    std::vector<int> const theirs = StrangerConnections(port, 500);
    std::vector<int> ours;
    for (int i = 0; i < 500; ++i) {
        int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ours.push_back(s);
    }
    ASSERT_EQ(theirs.size(), 500u);
    auto owner = [](int s) { return CallerOf(s, End::Client, false); };
    for (size_t i = 0; i < 500; i += 7) {
        EXPECT_EQ(owner(ours[i]), "loopback user " + std::to_string(::getuid())) << i;
        EXPECT_EQ(owner(theirs[i]), "loopback user " + std::to_string(kStranger)) << i;
    }
    for (int s : ours)
        ::close(s);
    for (int s : theirs)
        ::close(s);
    ::close(listener);
}

} // namespace
