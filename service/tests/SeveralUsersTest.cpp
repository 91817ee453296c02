// Other users of the machine at their own bounds, one or several at once, and a reconnect flood:
// this user is answered beside them.
#include <sys/epoll.h>

#include "support/HostileCallers.h"

namespace {

using namespace servicetest;

// Room for this process's ends of many sockets beside the front's: at least `wanted` descriptors,
// as the hard limit allows.
void RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, wanted));
    ::setrlimit(RLIMIT_NOFILE, &files);
}

TEST_F(FrontTest, AnotherUsersConnectionsAndBodiesKeepNoCallerFromAnAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    std::vector<int> const probe = StrangerConnections(port, 1);
    ASSERT_EQ(probe.size(), 1u);
    ASSERT_EQ(CallerOf(probe[0]), "loopback user " + std::to_string(kStranger));
    ASSERT_NE(CallerOf(Connect()), CallerOf(probe[0]));
    ASSERT_NE(HamletWithAPiece(std::string(4u << 20, 'Q')), "");
    size_t const before = ResidentBytes();
    size_t const liveBefore = LiveBytes();
    size_t peak = before;

    // The stranger asks 100 times for a 4 MiB piece on sockets that take little and are never read.
    std::vector<int> const unread = StrangerConnections(port, 100, 4096);
    std::string const pieceRequest = PieceRequest();
    for (int s : unread)
        ::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL);
    // As many are answered, in part at least, as its bound of replies held lets go; the others
    // wait for those to be taken.
    size_t const bound = settings.callerReplyBytes / (4u << 20);
    auto answered = [&] {
        size_t count = 0;
        for (int s : unread) {
            char status[13] = {};
            ::recv(s, status, 12, MSG_PEEK | MSG_DONTWAIT);
            count += std::string(status) == "HTTP/1.1 200";
        }
        return count;
    };
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return answered() >= bound;
        },
        std::chrono::seconds(30)));
    // Those being built when the bound was reached are answered too.
    size_t const most = bound + static_cast<size_t>(settings.callerRequests);
    EXPECT_LE(answered(), most);
    // Then it sends the largest bodies, all but their last byte, on eight connections.
    std::vector<int> const large = StrangerConnections(port, 8);
    auto head = [](size_t length) {
        return "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(length) + "\r\n\r\n";
    };
    std::string const request = head(service::kMaxBody) + std::string(service::kMaxBody - 1, 'x');
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int s : large)
        senders.emplace_back([&, s] {
            size_t offset = 0;
            while (offset < request.size()) {
                ssize_t const n = ::send(s, request.data() + offset, request.size() - offset, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                offset += static_cast<size_t>(n);
            }
            ++sent;
        });
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return sent >= 3;
        },
        std::chrono::seconds(30)));
    // Then 1,500 heads whose bodies never come, and 500 connections that send nothing.
    std::vector<int> const heads = StrangerConnections(port, 1500);
    std::string const bodiless = head(1000);
    for (int s : heads)
        ::send(s, bodiless.data(), bodiless.size(), MSG_NOSIGNAL);
    std::vector<int> const idle = StrangerConnections(port, 500);

    // Meanwhile this user is answered, each small request within kAnswerTime, and its upload is read.
    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
        peak = std::max(peak, ResidentBytes());
    }
    std::string const upload = "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\n" +
        std::string(4u << 20, 'a') + "\r\n--b--\r\n";
    std::string reply;
    {
        int const s = Connect();
        std::string const text = head(upload.size()) + upload;
        auto const start = std::chrono::steady_clock::now();
        ASSERT_EQ(::send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        char buffer[256];
        ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
        reply.assign(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        // Within kAnswerTime, beside the stranger's bodies, which keep their shares for a minute.
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << std::chrono::duration<double>(took).count() << " s";
        ::close(s);
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    peak = std::max(peak, ResidentBytes());
    // What the stranger holds stays within its own bounds, once its requests are answered.
    size_t const held = LiveBytes();
    EXPECT_LT(held - liveBefore, settings.callerBodyBytes + settings.callerReplyBytes + (48u << 20))
        << "held " << held - liveBefore << ", resident before " << before << ", at most " << peak;

    EXPECT_LE(answered(), most);

    for (auto const* group : {&probe, &large, &heads, &idle, &unread})
        for (int s : *group)
            ::shutdown(s, SHUT_RDWR);
    for (auto& sender : senders)
        sender.join();
    for (auto const* group : {&probe, &large, &heads, &idle, &unread})
        for (int s : *group)
            ::close(s);
}

// Two other users each send the largest bodies, all but their last byte, on four connections,
// as many as the budget of bodies lets them hold: this user's upload is still taken at once.
TEST_F(FrontTest, OtherUsersHoldingBodiesKeepNoCallersFirstUploadWaiting)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    auto head = [](size_t length) {
        return "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(length) + "\r\n\r\n";
    };
    std::string const request = head(service::kMaxBody) + std::string(service::kMaxBody - 1, 'x');
    std::vector<int> strangers;
    std::atomic<size_t> sent{0};
    std::vector<std::thread> senders;
    auto flood = [&](unsigned user) {
        for (int s : StrangerConnections(port, 4, 0, user)) {
            strangers.push_back(s);
            senders.emplace_back([&, s] {
                size_t offset = 0;
                while (offset < request.size()) {
                    ssize_t const n =
                        ::send(s, request.data() + offset, request.size() - offset, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    offset += static_cast<size_t>(n);
                }
                ++sent;
            });
        }
    };
    // The first takes its whole share (4 bodies), the second what is left beside it, the small
    // bodies of every worker and the room of one body kept for a caller holding none (2 bodies).
    flood(kStranger);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sent >= 4; }, std::chrono::seconds(30)));
    flood(kSecondStranger);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sent >= 6; }, std::chrono::seconds(30)));
    // Time for one more to be taken, were the budget to let it.
    testsupport::WaitUntil([&] { return sent > 6; }, std::chrono::seconds(1));

    std::string const upload = "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\n" +
        std::string(4u << 20, 'a') + "\r\n--b--\r\n";
    // Answered within the connection's read bound (30 s), while the strangers' bodies keep their
    // shares for a minute: it waits on none of them.
    int const s = Connect();
    std::string const text = head(upload.size()) + upload;
    std::thread uploading([&] { ::send(s, text.data(), text.size(), MSG_NOSIGNAL); });
    char buffer[256];
    ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
    std::string const reply(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    ::shutdown(s, SHUT_RDWR);
    uploading.join();
    ::close(s);
    for (int stranger : strangers)
        ::shutdown(stranger, SHUT_RDWR);
    for (auto& sender : senders)
        sender.join();
    for (int stranger : strangers)
        ::close(stranger);
}

// Four other users each at their own bounds at once: pieces asked for and never read, and heads
// that grow to the longest a head may be. What the whole service holds stays within its own
// bounds, and this user is answered, a piece too, each within kAnswerTime.
TEST_F(FrontTest, SeveralUsersAtTheirOwnBoundsFillNoneOfTheWholeServicesForAnother)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    size_t const liveBefore = LiveBytes();
    std::string const pieceRequest = PieceRequest();
    std::string const longHead = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + [] {
        std::string lines;
        for (int i = 0; i < 14; ++i)
            lines += "X-Long-" + std::to_string(i) + ": " + std::string(4000, 'a') + "\r\n";
        return lines;
    }();
    std::vector<std::string> callers;
    std::vector<std::vector<int>> sockets;
    for (unsigned user : {kStranger, kSecondStranger, kSecondStranger - 1, kSecondStranger - 2}) {
        std::vector<int> const unread = StrangerConnections(port, 40, 4096, user);
        std::vector<int> const heads = StrangerConnections(port, 100, 0, user);
        ASSERT_FALSE(unread.empty());
        callers.push_back(CallerOf(unread[0]));
        for (int s : unread)
            ::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int s : heads)
            ::send(s, longHead.data(), longHead.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        sockets.push_back(unread);
        sockets.push_back(heads);
    }
    // The attack is in place once every one of them has pieces waiting for its turn.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](std::string const& caller) { return served.Held(caller).waiting > 0; });
        },
        std::chrono::seconds(30)));
    // Within the bounds of the whole service, but for the first of each (a piece a little larger
    // than its bytes of sound, and a longest head).
    service::FrontHeld const held = served.Held();
    EXPECT_LE(held.replyBytes, settings.replyBytes + callers.size() * (5u << 20));
    EXPECT_LE(held.headBytes, settings.headBytes + callers.size() * (64u << 10));

    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
    }
    {
        int const s = Connect();
        auto const start = std::chrono::steady_clock::now();
        ASSERT_EQ(::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(pieceRequest.size()));
        std::string reply;
        char buffer[64 * 1024];
        pollfd one{s, POLLIN, 0};
        while (reply.find(std::string(64 * 1024, 'Q')) == std::string::npos && ::poll(&one, 1, 30000) == 1) {
            ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
        ::close(s);
    }
    // The pieces held are those of the whole service's bound, not of each user's.
    size_t const live = LiveBytes();
    EXPECT_LT(live - std::min(live, liveBefore), settings.replyBytes + settings.headBytes + (48u << 20))
        << "held " << served.Held().replyBytes;

    for (auto const& group : sockets)
        for (int s : group)
            ::close(s);
}

// Another user reconnects as fast as it can on four threads, each keeping its last 1,250
// connections open, beside a second user's idle ones: this user's new connections and requests are
// each answered within kAnswerTime.
TEST_F(FrontTest, AReconnectFloodHoldsBackNoOtherCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    RaiseDescriptorLimit(16384);
    Serve({});
    std::vector<int> const probe = StrangerConnections(port, 1);
    ASSERT_EQ(probe.size(), 1u);
    std::string const stranger = CallerOf(probe[0]);
    ::close(probe[0]);
    // Beside a second user's 700 idle connections, which the front holds too.
    std::vector<int> const idle = StrangerConnections(port, 700, 0, kSecondStranger);
    std::atomic<bool> done{false};
    std::atomic<size_t> made{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back([&] {
            ::syscall(SYS_setfsuid, kStranger);
            std::deque<int> open;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Until this user is through, or 30 s.
            auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && std::chrono::steady_clock::now() < end) {
                int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    open.push_back(s);
                    ++made;
                } else if (s >= 0) {
                    ::close(s);
                }
                if (open.size() > 1250) {
                    ::close(open.front());
                    open.pop_front();
                }
            }
            for (int s : open)
                ::close(s);
        });
    // The flood is in place once the front holds as many of its connections as it lets a caller.
    service::FrontSettings const settings;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return served.Held(stranger).connections >= settings.callerConnections; },
        std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << i << ": " << std::chrono::duration<double>(took).count() << " s";
    }
    done = true;
    for (auto& thread : flood)
        thread.join();
    for (int s : idle)
        ::close(s);
}

// Another user's connections fill the listening queue before this user's one, each with a
// request: this user's request is answered among the first, not behind the other user's (an
// accept in the order of the queue answered hundreds of theirs first).
TEST_F(FrontTest, ANewConnectionWaitsBehindNoOtherUsersQueuedConnections)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    RaiseDescriptorLimit(8192);
    // One loop: which connection it starts first is the order, whatever the machine's load.
    service::FrontSettings settings;
    settings.loopThreads = 1;
    service::HttpFront front(*svc, settings);
    int const bound = front.Bind();
    ASSERT_GT(bound, 0);
    // Made while nothing is accepted yet: all wait in the listening queue, this user's last.
    constexpr size_t kQueued = 600;
    std::vector<int> const queued = StrangerConnections(bound, kQueued);
    ASSERT_EQ(queued.size(), kQueued);
    std::vector<int> const own = StrangerConnections(bound, 1, 0, ::geteuid());
    ASSERT_EQ(own.size(), 1u);
    int const mine = own.front();
    std::string const request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int s : queued)
        ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    ASSERT_EQ(::send(mine, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // Replies as they come, in order: how many of the other user's came before this user's.
    int const ready = ::epoll_create1(EPOLL_CLOEXEC);
    ASSERT_GE(ready, 0);
    for (int s : queued) {
        epoll_event event{EPOLLIN | EPOLLRDHUP, {}};
        event.data.fd = s;
        ::epoll_ctl(ready, EPOLL_CTL_ADD, s, &event);
    }
    epoll_event event{EPOLLIN | EPOLLRDHUP, {}};
    event.data.fd = mine;
    ::epoll_ctl(ready, EPOLL_CTL_ADD, mine, &event);
    std::thread serving([&] { front.Serve(); });
    size_t theirsBefore = 0, closedBefore = 0;
    bool answered = false;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!answered && std::chrono::steady_clock::now() < end) {
        epoll_event events[64];
        int const n = ::epoll_wait(ready, events, 64, 1000);
        for (int i = 0; i < n; ++i) {
            int const s = events[i].data.fd;
            ::epoll_ctl(ready, EPOLL_CTL_DEL, s, nullptr);
            char byte = 0;
            bool const reply = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
            if (s == mine)
                answered = reply;
            else if (reply)
                ++theirsBefore;
            else
                ++closedBefore;
        }
    }
    front.Stop();
    serving.join();
    ::close(ready);
    EXPECT_TRUE(answered);
    // Beside this user's own request, the loop serves a few of the other user's at once.
    EXPECT_LT(theirsBefore, kQueued / 4) << closedBefore << " of theirs closed before";
    ::close(mine);
    for (int s : queued)
        ::close(s);
}

// A request waiting for its caller's turn, behind a reply its caller never takes, is refused once
// it has waited its time, and tells when to try again.
TEST_F(FrontTest, ARequestWaitingForItsTurnIsRefusedOnceItHasWaitedItsTime)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings settings = StalledBodiesKeepTheirShares();
    settings.callerReplyBytes = 1;
    settings.turnWait = std::chrono::seconds(1);
    Serve(settings);
    ASSERT_NE(HamletWithAPiece(std::string(4u << 20, 'Q')), "");
    std::string const request = PieceRequest();
    std::vector<int> const unread = StrangerConnections(port, 2, 4096);
    ASSERT_EQ(unread.size(), 2u);
    ::send(unread[0], request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return served.Held(CallerOf(unread[0])).replyBytes > 0; },
                                       std::chrono::seconds(30)));
    ::send(unread[1], request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    pollfd one{unread[1], POLLIN, 0};
    char buffer[4096];
    while (reply.find("\r\n\r\n") == std::string::npos && ::poll(&one, 1, 30000) == 1) {
        ssize_t const n = ::recv(unread[1], buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
    EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos) << reply;
    EXPECT_EQ(served.Held(CallerOf(unread[0])).waiting, 0u);
    for (int s : unread)
        ::close(s);
}

// Another user opens connection after connection, each asking for a piece with a long head that
// it never reads: the requests that wait for its turn are held within its bound of connections,
// and those it closes leave at once, though the replies before them are never taken. This user
// is answered meanwhile.
TEST_F(FrontTest, RequestsWaitingForTheirTurnKeepTheBoundOfConnectionsAndLeaveWithTheirCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    ASSERT_NE(HamletWithAPiece(std::string(4u << 20, 'Q')), "");
    std::string request = PieceRequest();
    std::string padding;
    for (int i = 0; i < 8; ++i)
        padding += "X-Pad-" + std::to_string(i) + ": " + std::string(7800, 'p') + "\r\n";
    request.insert(request.find("Host:"), padding);
    // One at a time, each sending its request before the next is made.
    std::vector<int> unread;
    for (size_t i = 0; i < settings.callerConnections + 144; ++i)
        for (int s : StrangerConnections(port, 1, 4096)) {
            unread.push_back(s);
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    ASSERT_FALSE(unread.empty());
    std::string const stranger = CallerOf(unread[0]);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            service::FrontHeld const held = served.Held(stranger);
            return held.connections <= settings.callerConnections && held.waiting > 0;
        },
        std::chrono::seconds(30)))
        << served.Held(stranger).connections << " connections, " << served.Held(stranger).waiting
        << " waiting";
    EXPECT_EQ(Status("127.0.0.1"), 200);

    // It closes every connection but those whose replies began, which it never reads.
    size_t kept = 0;
    for (int& s : unread) {
        char status[13] = {};
        ::recv(s, status, 12, MSG_PEEK | MSG_DONTWAIT);
        if (std::string(status) == "HTTP/1.1 200") {
            ++kept;
            continue;
        }
        ::close(s);
        s = -1;
    }
    EXPECT_LE(kept, settings.callerConnections);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return served.Held(stranger).waiting == 0; }, std::chrono::seconds(10)))
        << served.Held(stranger).waiting << " still waiting";
    EXPECT_EQ(Status("127.0.0.1"), 200);
    for (int s : unread)
        if (s >= 0)
            ::close(s);
}

// Under a low limit of descriptors, another user's idle connections and this process's files fill
// them up to those the acceptor keeps for the service's own files: this user's upload of a piece
// is still taken, an idle connection of the other user being closed for it, and the acceptor says
// so. Past the first half of those kept, a connection is refused, and that is said too.
TEST_F(FrontTest, IdleConnectionsFillingTheDescriptorsKeepNoUploadOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user and raises its limit again";
#if QUILLORA_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's runtime opens descriptors of its own, so the table cannot be "
                    "filled to an exact descriptor";
#endif
    std::string const production = HamletWithAPiece(std::string(4096, 'Q'));
    ASSERT_NE(production, "");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct Restore {
        rlimit files;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &files); }
    } const restore{before};
    rlimit const low{512, 512};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    service::FrontSettings settings;
    settings.threads = 8; // the last 72 descriptors kept: from 440; refused from 476
    constexpr int kFirstKept = 440;
    constexpr int kLastTaken = 476;
    testing::internal::CaptureStderr();
    Serve(settings);
    std::vector<int> files;
    auto fillTo = [&files](int first) {
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
            if (fd >= first) {
                ::close(fd);
                return;
            }
            files.push_back(fd);
        }
    };
    std::vector<int> const idle = StrangerConnections(port, 100);
    ASSERT_EQ(idle.size(), 100u);
    std::string const stranger = CallerOf(idle.front());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return served.Held(stranger).connections == 100; },
                                       std::chrono::seconds(10)));
    // The client's end takes the last free descriptor below those kept, the accepted end the first
    // kept.
    fillTo(kFirstKept - 1);

    std::string const piece(64 * 1024, 'P');
    httplib::MultipartFormDataItems items;
    for (auto const& [name, value] : PieceFields(production, piece.size(), 1, 1))
        items.push_back({name, value, "", ""});
    items.push_back({"userfile", piece, "transfer.dat", "application/octet-stream"});
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(20);
        client.set_read_timeout(20);
        auto const reply = client.Post("/php/recordings.php", items);
        ASSERT_TRUE(reply) << httplib::to_string(reply.error()) << "\n"
                           << testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply->status, 200);
        EXPECT_NE(reply->body.find("<Success>0</Success>"), std::string::npos) << reply->body;
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held(stranger).connections == 99; },
                                       std::chrono::seconds(10)))
        << served.Held(stranger).connections;
    // Its descriptor is free once the other user's end sees it closed.
    auto closedByTheFront = [&] {
        std::vector<pollfd> ends;
        for (int s : idle)
            ends.push_back({s, POLLRDHUP, 0});
        return ::poll(ends.data(), ends.size(), 0) > 0;
    };
    EXPECT_TRUE(testsupport::WaitUntil(closedByTheFront, std::chrono::seconds(10)));
    // And the upload's connection and files are closed.
    auto noneKeptOpen = [&] {
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            if (std::stoi(entry.path().filename().string()) >= kFirstKept)
                return false;
        return true;
    };
    EXPECT_TRUE(testsupport::WaitUntil(noneKeptOpen, std::chrono::seconds(10)));

    // Past the first half of those kept, a connection is refused.
    fillTo(kLastTaken - 1);
    int const late = Connect();
    ASSERT_GE(late, 0);
    timeval const wait{10, 0};
    ::setsockopt(late, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    errno = 0;
    EXPECT_LE(::recv(late, &byte, 1, 0), 0);
    EXPECT_NE(errno, EAGAIN) << "not closed by the front";
    ::close(late);
    std::string const told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("a connection of the caller holding the most was closed for a new one (the service "
                        "keeps its last descriptors for its database, pieces and outbox)"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("a connection was refused (the service keeps its last descriptors for its "
                        "database, pieces and outbox)"),
              std::string::npos)
        << told;
    for (int s : idle)
        ::close(s);
    for (int fd : files)
        ::close(fd);
}

} // namespace
