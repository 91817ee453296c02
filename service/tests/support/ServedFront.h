// The service's HTTP front on a free loopback port, served on a thread of its own.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "service/HttpFront.h"
#include "service/Service.h"

namespace servicetest {

class ServedFront {
public:
    ~ServedFront() { Stop(); }

    // Binds a free port (then in port) and serves until Stop.
    void Serve(service::Service& svc, service::FrontSettings settings)
    {
        settings.port = 0;
        front = std::make_unique<service::HttpFront>(svc, settings);
        port = front->Bind();
        ASSERT_GT(port, 0);
        serving = std::thread([this] { front->Serve(); });
    }

    void Stop()
    {
        if (!front)
            return;
        front->Stop();
        serving.join();
        front.reset();
    }

    // A raw connection to the front, its reads bounded.
    int Connect() const
    {
        int const s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval wait{30, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return s;
    }

    // What the front holds, of all callers or of one.
    service::FrontHeld Held() const { return front->Held(); }
    service::FrontHeld Held(std::string const& caller) const { return front->Held(caller); }

    int port = 0;

private:
    std::unique_ptr<service::HttpFront> front;
    std::thread serving;
};

} // namespace servicetest
