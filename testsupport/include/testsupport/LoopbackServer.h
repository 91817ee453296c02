// A small HTTP server on 127.0.0.1 and a free port, for tests that talk to a real socket.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class LoopbackServer {
public:
    httplib::Server server;

    // Form posts reach the handlers unparsed: the original Content-Type moves to the header
    // "X-Form-Type" and req.body holds the exact bytes that arrived.
    LoopbackServer()
    {
        server.set_tcp_nodelay(true);
        server.set_pre_routing_handler([](httplib::Request const& req, httplib::Response&) {
            auto& headers = const_cast<httplib::Request&>(req).headers; // the request is ours to edit
            auto it = headers.find("Content-Type");
            if (it != headers.end() && it->second.rfind("multipart/", 0) == 0) {
                headers.emplace("X-Form-Type", it->second);
                it->second = "application/octet-stream";
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    ~LoopbackServer() { Stop(); }

    // Binds and starts serving; handlers must be registered before.
    void Start()
    {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
    }
    void Stop()
    {
        Release();
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
    }
    int Port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    // A gate that stalling handlers wait on until the test releases them.
    void Hold()
    {
        std::unique_lock<std::mutex> lock(gateLock_);
        gate_.wait(lock, [this] { return released_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(gateLock_);
        released_ = true;
        gate_.notify_all();
    }

private:
    int port_ = -1;
    std::thread thread_;
    std::mutex gateLock_;
    std::condition_variable gate_;
    bool released_ = false;
};

// The parts of a multipart form body: field name -> value, and for a file part
// name -> "content@filename".
inline std::map<std::string, std::string> FormParts(std::string const& body, std::string const& boundary)
{
    std::map<std::string, std::string> parts;
    std::string const delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0)
            break;
        size_t headEnd = body.find("\r\n\r\n", start);
        size_t next = body.find("\r\n" + delimiter, start);
        if (headEnd == std::string::npos || next == std::string::npos)
            break;
        std::string head = body.substr(start, headEnd - start);
        std::string content = body.substr(headEnd + 4, next - headEnd - 4);
        auto quoted = [&](std::string const& key) {
            size_t k = head.find(key + "=\"");
            if (k == std::string::npos)
                return std::string();
            k += key.size() + 2;
            return head.substr(k, head.find('"', k) - k);
        };
        std::string file = quoted("filename");
        parts[quoted("name")] = file.empty() ? content : content + "@" + file;
        at = next + 2;
    }
    return parts;
}

// A port on 127.0.0.1 where nothing listens.
inline int RefusingPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}
