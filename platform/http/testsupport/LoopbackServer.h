// A small HTTP server on 127.0.0.1 and a free port, for tests that talk to a real socket.
#pragma once

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class LoopbackServer {
 public:
  httplib::Server server;

  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }

  // Binds and starts serving; handlers must be registered before.
  void Start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
  }
  void Stop() {
    Release();
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }
  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A gate that stalling handlers wait on until the test releases them.
  void Hold() {
    std::unique_lock<std::mutex> lock(gateLock_);
    gate_.wait(lock, [this] { return released_; });
  }
  void Release() {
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

// A port on 127.0.0.1 where nothing listens.
inline int RefusingPort() {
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
