// The HTTP side: POST php/<endpoint>.php and test/php/<endpoint>.php with a multipart body,
// read raw and parsed by the service's own reader; test hooks when asked for, loopback only.
// One thread reads every connection without waiting on any: a request reaches a worker only
// once its whole head and body are there, the head bounded in size, lines and time, the body
// by the budget of bodies held at once and by a least rate. A request whose Host is not the
// service's own name or address is refused; a refused request closes its connection.
// A request that only a web page sends is refused (CrossSiteRefusal.h), and "/" answers with the
// service's own page.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "service/RequestHead.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace service {

class Service;

constexpr size_t kMaxBody = 8 * 1024 * 1024;

struct FrontSettings {
    std::string address = "127.0.0.1";
    int port = 8740; // 0: a free port
    bool testHooks = false;
    int threads = 128;
    // From a connection's start, or the end of its last reply, to the first byte of the next head.
    std::chrono::milliseconds idleTime{15000};
    // From that first byte to the end of the head, whatever the pace.
    std::chrono::milliseconds headTime{5000};
    HeadLimits head;
    // From the end of a head to the end of its reply.
    std::chrono::milliseconds requestTime{60000};
    // The bytes of request bodies held at once, and how long a request waits for its share.
    size_t bodyBudget = 64 * 1024 * 1024;
    std::chrono::milliseconds bodyWait{5000};
    // A body must bring this many bytes a second in each window of this length, or it is refused
    // and its share given back.
    size_t bodyRate = 32 * 1024;
    std::chrono::milliseconds rateWindow{4000};
    // Connections held at once; past it the one waiting longest for a head is closed.
    size_t connections = 1024;
};

bool IsLoopbackAddress(std::string const& address);
// True when a Host header names the service: a loopback name or address, or the address it
// listens on; any port.
bool IsOwnHost(std::string_view host, std::string const& listenAddress);

class GuardedServer;

class HttpFront {
public:
    HttpFront(Service& service, FrontSettings settings);
    ~HttpFront();
    HttpFront(HttpFront const&) = delete;
    HttpFront& operator=(HttpFront const&) = delete;

    // Binds the address; the port bound, or -1.
    int Bind();
    // Serves until Stop.
    void Serve();
    void Stop();

private:
    void AddRoutes();
    void AddTestHooks();

    Service& service;
    FrontSettings settings;
    std::unique_ptr<GuardedServer> server;
};

} // namespace service
