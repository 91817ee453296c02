// Sending through an SMTP server when one is set: a stand-in server on 127.0.0.1 receives the
// message that the outbox file also holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <testsupport/WaitUntil.h>

#include "service/Outbox.h"
#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// Answers one SMTP session at a time and keeps the envelope and the data it was given.
class SmtpStandIn {
public:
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
        ::listen(listener, 4);
        thread = std::thread([this] { Serve(); });
    }
    ~SmtpStandIn()
    {
        stop = true;
        thread.join();
        ::close(listener);
    }
    int Port() const { return port; }
    std::string Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

private:
    void Serve()
    {
        while (!stop) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int const fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0)
                Session(fd);
        }
    }
    void Say(int fd, std::string const& line) { (void)!::write(fd, line.data(), line.size()); }
    void Session(int fd)
    {
        Say(fd, "220 stand-in\r\n");
        std::string buffer;
        bool data = false;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            char chunk[4096];
            ssize_t const n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = buffer.find(data ? "\r\n.\r\n" : "\r\n")) != std::string::npos) {
                std::string const line = buffer.substr(0, end);
                buffer.erase(0, end + (data ? 5 : 2));
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received += line + "\n";
                }
                if (data) {
                    data = false;
                    Say(fd, "250 queued\r\n");
                } else if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) {
                    Say(fd, "250 stand-in\r\n");
                } else if (line == "DATA") {
                    data = true;
                    Say(fd, "354 go on\r\n");
                } else if (line == "QUIT") {
                    Say(fd, "221 bye\r\n");
                    ::close(fd);
                    return;
                } else {
                    Say(fd, "250 ok\r\n");
                }
            }
        }
        ::close(fd);
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string received;
    std::thread thread;
};

class OutboxTest : public ServiceTest {
protected:
    void SetUp() override {}
};

TEST_F(OutboxTest, WithAnSmtpServerEveryMessageIsAlsoSentThroughIt)
{
    SmtpStandIn smtp;
    Start({"--smtp-url", "smtp://127.0.0.1:" + std::to_string(smtp.Port()), "--smtp-from",
           "service@example.com"});
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}, {"str1", "Quillora"}}).error, "");
    std::string const code = MailedCode("ann@example.com");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smtp.Received().find("QUIT") != std::string::npos; },
                                       std::chrono::seconds(30)))
        << smtp.Received();
    std::string const received = smtp.Received();
    EXPECT_NE(received.find("MAIL FROM:<service@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find("RCPT TO:<ann@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find("To: <ann@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find(code), std::string::npos) << received;
    // The outbox keeps its file as without a server.
    ASSERT_EQ(Outbox().size(), 1u);
}

TEST(SmtpMessageTest, TheSubjectIsEncodedAndLinesEndWithCrLf)
{
    service::MailMessage message;
    message.to = "ann@example.com";
    message.subject = "Zoë's report";
    message.body = "line one\nline two\r\n.hidden";
    std::string const text = service::SmtpMessageText(message, "service@example.com");
    EXPECT_NE(text.find("\r\nSubject: =?UTF-8?B?Wm/Dqydz"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\nline one\r\nline two\r\n.hidden\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

} // namespace
