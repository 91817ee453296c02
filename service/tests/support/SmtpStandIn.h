// An SMTP server on 127.0.0.1 for the service's tests: it answers one session at a time as told
// (at once, slowly, never, asking to try later or to log in; some recipients, or their messages
// once sent whole, refused for good) and keeps the lines it was given and the recipient of every
// message it was offered and accepted.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {

class SmtpStandIn {
public:
    enum class Answers {
        AtOnce,
        Never, // takes the connection and says nothing
        TryLater, // greets, then answers every sender with 451
        SlowToAccept, // only the acceptance of a message's data comes after the pause
        NeedsLogin, // greets, then answers every sender with 530
    };

    SmtpStandIn()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(listener, 16);
        thread = std::thread([this] { Serve(); });
    }
    ~SmtpStandIn()
    {
        stop = true;
        thread.join();
        ::close(listener);
    }
    SmtpStandIn(SmtpStandIn const&) = delete;
    SmtpStandIn& operator=(SmtpStandIn const&) = delete;

    int Port() const { return port; }
    std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port); }
    // How the next replies are given, and after how long each.
    void Answer(Answers how, std::chrono::milliseconds pause = {})
    {
        answers = how;
        replyPause = pause;
    }
    void RefuseForGood(std::string const& recipient)
    {
        std::lock_guard<std::mutex> guard(lock);
        refused.insert(recipient);
    }
    // That recipient is answered with 451 (try later).
    void DeferRecipient(std::string const& recipient)
    {
        std::lock_guard<std::mutex> guard(lock);
        deferred.insert(recipient);
    }
    // Messages to that recipient are refused with 554 once their data came in whole.
    void RefuseMessageForGood(std::string const& recipient)
    {
        std::lock_guard<std::mutex> guard(lock);
        refusedMessages.insert(recipient);
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    // The recipient of each message accepted, in the order accepted.
    std::vector<std::string> Accepted()
    {
        std::lock_guard<std::mutex> guard(lock);
        return accepted;
    }
    // The recipient of each message whose data came in whole, accepted or not.
    std::vector<std::string> Offered()
    {
        std::lock_guard<std::mutex> guard(lock);
        return offered;
    }
    int Sessions() const { return sessions; }
    // Messages whose data came in whole, their acceptance sent or on its way.
    int DataReceived() const { return dataReceived; }

private:
    void Serve()
    {
        while (!stop) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int const fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                ++sessions;
                Session(fd);
                ::close(fd);
            }
        }
    }
    void Say(int fd, std::string const& line, bool accepting = false)
    {
        if (accepting || answers != Answers::SlowToAccept)
            std::this_thread::sleep_for(replyPause.load());
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }
    void Session(int fd)
    {
        bool const silent = answers == Answers::Never;
        if (!silent)
            Say(fd, "220 stand-in\r\n");
        std::string buffer, recipient;
        bool data = false;
        while (!stop) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            char chunk[4096];
            ssize_t const n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return;
            if (silent)
                continue;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = buffer.find(data ? "\r\n.\r\n" : "\r\n")) != std::string::npos) {
                std::string const line = buffer.substr(0, end);
                buffer.erase(0, end + (data ? 5 : 2));
                std::string reply = "250 ok\r\n";
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received += line + "\n";
                    if (data) {
                        data = false;
                        ++dataReceived;
                        offered.push_back(recipient);
                        if (refusedMessages.count(recipient)) {
                            reply = "554 5.6.0 message refused\r\n";
                        } else {
                            accepted.push_back(recipient);
                            reply = "250 queued\r\n";
                        }
                    } else if (line.rfind("MAIL FROM:", 0) == 0 && answers == Answers::TryLater) {
                        reply = "451 try again later\r\n";
                    } else if (line.rfind("MAIL FROM:", 0) == 0 && answers == Answers::NeedsLogin) {
                        reply = "530 5.7.0 authentication required\r\n";
                    } else if (line.rfind("RCPT TO:<", 0) == 0) {
                        recipient = line.substr(9, line.size() - 10);
                        if (refused.count(recipient))
                            reply = "550 no such mailbox\r\n";
                        else if (deferred.count(recipient))
                            reply = "451 4.7.1 greylisted, try later\r\n";
                    } else if (line == "DATA") {
                        data = true;
                        reply = "354 go on\r\n";
                    } else if (line == "QUIT") {
                        reply = "221 bye\r\n";
                    }
                }
                Say(fd, reply, reply == "250 queued\r\n");
                if (line == "QUIT")
                    return;
            }
        }
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<Answers> answers{Answers::AtOnce};
    std::atomic<std::chrono::milliseconds> replyPause{std::chrono::milliseconds(0)};
    std::atomic<int> sessions{0};
    std::atomic<int> dataReceived{0};
    std::mutex lock;
    std::string received;
    std::vector<std::string> offered;
    std::vector<std::string> accepted;
    std::set<std::string> refused;
    std::set<std::string> refusedMessages;
    std::set<std::string> deferred;
    std::thread thread;
};

} // namespace servicetest
