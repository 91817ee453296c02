// The HTTP side: POST php/<endpoint>.php and test/php/<endpoint>.php with a multipart body,
// read raw and parsed by the service's own reader; test hooks when asked for, loopback only.
// A request whose Host is not the service's own name or address is refused, and a connection
// that stays idle, or takes too long over a request head or over a whole request, is closed.
// The bodies held at once are bounded across all connections: a request whose body does not
// get its bytes in time is refused with 503 and its connection closed.
// A request that only a web page sends is refused (CrossSiteRefusal.h), and "/" answers with the
// service's own page.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
    // From that first byte to the end of the head.
    std::chrono::milliseconds headTime{5000};
    // From the end of a head to the end of its reply.
    std::chrono::milliseconds requestTime{60000};
    // The bytes of request bodies held at once, and how long a request waits for its share.
    size_t bodyBudget = 64 * 1024 * 1024;
    std::chrono::milliseconds bodyWait{5000};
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
    // Takes the share of the request's body before any of it is read; false with the refusal.
    bool AdmitBody(httplib::Request const& req, httplib::Response& res);

    Service& service;
    FrontSettings settings;
    std::unique_ptr<GuardedServer> server;
};

} // namespace service
