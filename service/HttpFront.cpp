#include "service/HttpFront.h"

#include <httplib.h>

#include "service/Multipart.h"
#include "service/Reply.h"
#include "service/Service.h"

namespace service {

namespace {

char const* const kXml = "text/xml; charset=utf-8";
char const* const kFormTypeHeader = "X-Quillora-Form-Type";
// Bodies up to this size are read to their end, so that an oversized one still gets its reply.
constexpr size_t kDrainLimit = 256 * 1024 * 1024;

bool FromLoopback(httplib::Request const& req) { return IsLoopbackAddress(req.remote_addr); }

} // namespace

bool IsLoopbackAddress(std::string const& address)
{
    return address == "::1" || address == "localhost" || address.rfind("127.", 0) == 0 ||
        address.rfind("::ffff:127.", 0) == 0;
}

HttpFront::HttpFront(Service& owner, FrontSettings frontSettings)
    : service(owner)
    , settings(std::move(frontSettings))
    , server(std::make_unique<httplib::Server>())
{
    int const threads = settings.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(kDrainLimit);
    server->set_read_timeout(60, 0);
    server->set_write_timeout(60, 0);
    server->set_keep_alive_timeout(5);
    server->set_keep_alive_max_count(1000);
    // The program's body may begin with a preamble that the library's own multipart reader
    // refuses: multipart bodies reach the handlers raw, their type kept aside.
    server->set_pre_routing_handler([](httplib::Request const& req, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto type = headers.find("Content-Type");
        if (type != headers.end()) {
            headers.emplace(kFormTypeHeader, type->second);
            type->second = "application/octet-stream";
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_error_handler([](httplib::Request const&, httplib::Response& res) {
        if (res.status == 413)
            res.set_content(Reply::Refusal("userfile", "The request is larger than 8 MiB").Text(), kXml);
    });
    AddRoutes();
    if (settings.testHooks)
        AddTestHooks();
}

HttpFront::~HttpFront() = default;

void HttpFront::AddRoutes()
{
    server->Post(
        R"(/(test/)?php/([A-Za-z_]+)\.php)",
        [this](httplib::Request const& req, httplib::Response& res, httplib::ContentReader const& reader) {
            std::string body;
            bool tooLarge = false;
            size_t const announced = static_cast<size_t>(req.get_header_value<uint64_t>("Content-Length"));
            body.reserve(std::min(announced, kMaxBody));
            reader([&](char const* data, size_t length) {
                if (body.size() + length > kMaxBody)
                    tooLarge = true;
                else
                    body.append(data, length);
                return true;
            });
            if (tooLarge) {
                res.set_content(Reply::Refusal("userfile", "The request is larger than 8 MiB").Text(), kXml);
                return;
            }
            MultipartResult parsed =
                ParseMultipart(std::move(body), BoundaryOf(req.get_header_value(kFormTypeHeader)));
            if (!parsed.ok) {
                res.set_content(Reply::Refusal("Form", parsed.error).Text(), kXml);
                return;
            }
            Area const area = req.matches[1].length() ? Area::Test : Area::Production;
            auto reply = service.Handle(area, req.matches[2].str(), parsed.form);
            if (!reply) {
                res.status = 404;
                return;
            }
            res.set_content(std::move(*reply), kXml);
        });
}

void HttpFront::AddTestHooks()
{
    auto areaOf = [](httplib::Request const& req) {
        return req.get_param_value("area") == "test" ? Area::Test : Area::Production;
    };
    server->Post("/hooks/reset", [this](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        service.Reset();
        res.set_content("reset\n", "text/plain");
    });
    server->Post("/hooks/seed", [this, areaOf](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        if (!service.SeedAccount(areaOf(req), req.get_param_value("email"), req.get_param_value("code"),
                                 req.get_param_value("name"))) {
            res.status = 400;
            return;
        }
        res.set_content("seeded\n", "text/plain");
    });
    server->Get("/hooks/outbox", [this](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        auto mail = service.LatestMailTo(req.get_param_value("to"));
        if (!mail) {
            res.status = 404;
            return;
        }
        res.set_content(*mail, "text/plain; charset=utf-8");
    });
}

int HttpFront::Bind()
{
    if (settings.port == 0)
        return server->bind_to_any_port(settings.address.c_str());
    return server->bind_to_port(settings.address.c_str(), settings.port) ? settings.port : -1;
}

void HttpFront::Serve() { server->listen_after_bind(); }

void HttpFront::Stop() { server->stop(); }

} // namespace service
