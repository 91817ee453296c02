// The HTTP side: POST php/<endpoint>.php and test/php/<endpoint>.php with a multipart body, "/"
// with the service's own page, and test hooks when asked for, loopback only.
// Connections are read and written by a few threads, each an event loop of its own (Boost.Beast
// on Asio) holding its share of the connections, none of which serves a request: a request goes
// to a worker only once its whole head and body are there, the head bounded in size, lines and
// time, the body by the budget of bodies held at once and by a least rate. The worker sends what
// the socket takes of the reply at once, without waiting; the loop writes the rest, a connection
// at a time never holding back another, and drops it when its caller takes it more slowly than
// the least rate.
// A request whose Host is not the service's own name or address, one that only a web page sends
// (CrossSiteRefusal.h) and one with a transfer or content coding are refused; a refused request
// closes its connection. The bounds on connections, bodies held, requests served and replies held
// are kept per caller too: past them a caller's work waits, and is never refused for them. Those of
// the whole service leave room for a caller holding nothing, so that a few callers at their own
// bounds never fill them for another.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace service {

class Service;

constexpr size_t kMaxBody = 8 * 1024 * 1024;

struct HeadLimits {
    size_t bytes = 64 * 1024; // the whole head, its blank line included
    size_t lineBytes = 8 * 1024; // each line
    size_t fields = 100; // header lines
};

struct FrontSettings {
    std::string address = "127.0.0.1";
    int port = 8740; // 0: a free port
    bool testHooks = false;
    // Requests served at once; more wait for a worker, by caller in turn (Workers.h).
    int threads = 16;
    // A worker idle this long ends; one is started again when a request finds none idle.
    std::chrono::milliseconds workerIdleTime{5000};
    int loopThreads = 0; // threads reading and writing connections; 0: one a core
    // From a connection's start, or the end of its last reply, to the first byte of the next head.
    std::chrono::milliseconds idleTime{15000};
    // From that first byte to the end of the head, whatever the pace.
    std::chrono::milliseconds headTime{5000};
    HeadLimits head;
    // From the end of a head to the end of its body.
    std::chrono::milliseconds requestTime{60000};
    // The bytes of request bodies held at once. A body waits for its share as long as the bodies
    // holding the budget bring bytes; it is refused only when its caller holds shares and none of
    // its caller's bodies brought a byte for this long (a stuck caller). The room of one largest
    // body is kept for callers holding no more than that, so that callers holding much never keep
    // another's first body waiting on theirs.
    size_t bodyBudget = 64 * 1024 * 1024;
    std::chrono::milliseconds bodyWait{60000};
    // A body must bring, and a reply be taken at, this many bytes a second in each window of this
    // length, or it is refused (a reply dropped) and its memory given back.
    size_t bodyRate = 32 * 1024;
    std::chrono::milliseconds rateWindow{4000};
    // Connections held at once; past it the earliest one waiting for a head or a share is closed,
    // of the caller holding the most, and more than an even part.
    size_t connections = 1024;
    // What one caller (CallerIdentity.h) may hold of those, so that no caller keeps another from
    // an answer: connections (past it its own earliest waiting one is closed), and bytes of bodies
    // (at least the largest body; past it its bodies wait for its own shares).
    size_t callerConnections = 256;
    size_t callerBodyBytes = 32 * 1024 * 1024;
    // Requests of one caller served at once, and the bytes of large replies its connections hold
    // while it takes them (a request for a piece of a recording counted as one while it is
    // served); past either, its next whole requests wait, in order, until one is served or a reply
    // taken (or dropped), so that no caller holds every worker, nor the memory of replies past its
    // bound. A waiting request is refused once it has waited this long, or closed for room as a
    // connection waiting for a head is, or when its caller closes.
    int callerRequests = 16;
    size_t callerReplyBytes = 64 * 1024 * 1024;
    std::chrono::milliseconds turnWait{30000};
    // A large reply dropped before it was taken stays counted against its caller's pieces being
    // made for this long after its last such drop, so that a caller dropping the pieces it asks
    // for makes them one at a time, not its whole bound over and over.
    std::chrono::milliseconds droppedReplyHold{4000};
    // The bytes of large replies held and being made, counted as above, of all callers: past it
    // the next requests for pieces wait as above, but for the first of a caller holding none, so
    // that callers at their bounds never keep one with nothing held waiting.
    size_t replyBytes = 72 * 1024 * 1024;
    // The bytes of heads held past the first 32 KiB of each, of all callers: past it a longer head
    // is refused, but for the first of a caller holding none. As much again for the heads of the
    // requests waiting for their turn: past it the earliest waiting request of the caller whose
    // heads hold the most is refused, but for the first of each.
    size_t headBytes = 8 * 1024 * 1024;
};

// What the front holds at a moment, of one caller or of all.
struct FrontHeld {
    size_t connections = 0;
    size_t bodyBytes = 0; // shares of bodies
    size_t replyBytes = 0; // large replies held, and requests being served counted as such
    size_t headBytes = 0; // past the first of each head
    size_t waiting = 0; // whole requests waiting for their turn
    size_t waitingHeadBytes = 0; // what their heads hold
};

bool IsLoopbackAddress(std::string const& address);
// True when a Host header names the service: a loopback name or address, or the address it
// listens on; any port.
bool IsOwnHost(std::string_view host, std::string const& listenAddress);

class HttpFront {
public:
    HttpFront(Service& service, FrontSettings settings);
    ~HttpFront();
    HttpFront(HttpFront const&) = delete;
    HttpFront& operator=(HttpFront const&) = delete;

    // Binds the address; the port bound, or -1.
    int Bind();
    // Serves until Stop; returns at once when Stop came first.
    void Serve();
    // Safe from any thread, at any moment.
    void Stop();
    // Of all callers, or of one (as CallerIdentity names it); from any thread.
    FrontHeld Held() const;
    FrontHeld Held(std::string const& caller) const;

    class Loop;

private:
    std::unique_ptr<Loop> loop;
};

} // namespace service
