// A loopback server that answers every endpoint with a reply of the test's choosing and keeps
// what the program sent: the endpoint and the form fields in the order they came.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/StoreFixture.h"
#include "testsupport/LoopbackServer.h"
#include "testsupport/WaitUntil.h"

namespace storetest {

struct Received {
    std::string endpoint;
    std::vector<std::pair<std::string, std::string>> fields;
};

class CannedServiceFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        server.server.Post(R"(/(php/.*))", [this](httplib::Request const& req, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(lock);
            Received got{req.matches[1].str(), {}};
            std::string const type = req.get_header_value("X-Form-Type");
            std::string const boundary = type.substr(type.find("boundary=") + 9);
            // The fields in the order of the body.
            std::string const delimiter = "--" + boundary;
            for (size_t at = req.body.find(delimiter); at != std::string::npos;
                 at = req.body.find(delimiter, at + 1)) {
                size_t const name = req.body.find("name=\"", at);
                size_t const next = req.body.find(delimiter, at + 1);
                if (name == std::string::npos || (next != std::string::npos && name > next))
                    continue;
                std::string const field = req.body.substr(name + 6, req.body.find('"', name + 6) - name - 6);
                got.fields.emplace_back(field, FormParts(req.body, boundary)[field]);
            }
            received.push_back(got);
            res.set_content(replies.empty() ? reply : replies[std::min(received.size(), replies.size()) - 1],
                            "text/xml");
            res.status = status;
        });
        server.Start();
        // A server stopped before its loop runs would never end its loop.
        ASSERT_TRUE(testsupport::WaitUntil([this] { return server.server.is_running(); }));
        ConnectTo(server.Host());
        userEmail = u"me@example.com";
        deviceCode = u"12345678";
    }

    void TearDown() override
    {
        app.ShutDownHttp();
        server.Stop();
        StoreFixture::TearDown();
    }

    // A successful reply whose top tag holds the given element lines.
    void Answer(std::vector<std::string> const& lines, std::string const& top = "Reply")
    {
        std::string const text = ReplyText(lines, top);
        std::lock_guard<std::mutex> guard(lock);
        reply = text;
    }
    static std::string ReplyText(std::vector<std::string> const& lines, std::string const& top = "Reply")
    {
        std::string text = "<?xml version=\"1.0\"?>\r\n<" + top + ">\r\n<Success>0</Success>\r\n";
        for (auto const& line : lines)
            text += line + "\r\n";
        return text + "</" + top + ">\r\n";
    }
    // A reply that refuses the request.
    static std::string Failure(std::string const& why)
    {
        return "<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n<ErrorPrefix>" + why +
            "</ErrorPrefix>\r\n</Reply>\r\n";
    }
    // Request n gets the nth of these texts, and every request after them the last.
    void AnswerEach(std::vector<std::string> const& texts)
    {
        std::lock_guard<std::mutex> guard(lock);
        replies = texts;
    }

    std::vector<Received> Requests()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

    LoopbackServer server;
    std::mutex lock;
    std::string reply;
    std::vector<std::string> replies;
    int status = 200; // of every answer
    std::vector<Received> received;
};

} // namespace storetest
