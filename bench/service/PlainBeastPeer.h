// The plainest correct HTTP server on the service's own library (Boost.Beast on Asio), as the
// benches' peer: on 127.0.0.1 and a free port, a thread per connection that reads a whole request
// (head and body, without any bound), hands its path and body to the answer function and writes
// the reply, keeping the connection for as many requests as the service does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PlainBeastPeer {
public:
    // The reply body (text/xml) to a POST of that path and body; on the connection's thread.
    using Answer =
        std::function<std::string(std::string const& path, std::string const& contentType, std::string body)>;

    explicit PlainBeastPeer(Answer answer, int requestsPerConnection);
    ~PlainBeastPeer();
    PlainBeastPeer(PlainBeastPeer const&) = delete;
    PlainBeastPeer& operator=(PlainBeastPeer const&) = delete;

    int Port() const { return port; }

private:
    struct Sockets;
    void Accept();
    void Serve(int connection);

    Answer answer;
    int const requestsPerConnection;
    std::unique_ptr<Sockets> sockets;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::thread> connections;
};
