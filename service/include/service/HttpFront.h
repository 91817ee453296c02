// The HTTP side: POST php/<endpoint>.php and test/php/<endpoint>.php with a multipart body,
// read raw and parsed by the service's own reader; test hooks when asked for, loopback only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace service {

class Service;

constexpr size_t kMaxBody = 8 * 1024 * 1024;

struct FrontSettings {
    std::string address = "127.0.0.1";
    int port = 8740; // 0: a free port
    bool testHooks = false;
    int threads = 32;
};

bool IsLoopbackAddress(std::string const& address);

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
    std::unique_ptr<httplib::Server> server;
};

} // namespace service
