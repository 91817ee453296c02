#include "service/HttpFront.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <regex>

#include "service/BodyBudget.h"
#include "service/CallerIdentity.h"
#include "service/CrossSiteRefusal.h"
#include "service/HomePage.h"
#include "service/Multipart.h"
#include "service/Reply.h"
#include "service/Service.h"

namespace service {

namespace {

char const* const kXml = "text/xml; charset=utf-8";
char const* const kFormTypeHeader = "X-Quillora-Form-Type";
// Bodies up to this size are read to their end, so that an oversized one still gets its reply.
constexpr size_t kDrainLimit = 256 * 1024 * 1024;
// The requests whose bodies are forms for an endpoint; any other body is small.
char const* const kFormRoute = R"(/(test/)?php/([A-Za-z_]+)\.php)";
// How long a refused connection is still read, so that its caller gets the reply before the close.
constexpr std::chrono::milliseconds kLingerTime{1000};

bool FromLoopback(httplib::Request const& req) { return IsLoopbackAddress(req.remote_addr); }

using Clock = std::chrono::steady_clock;

// A connection's socket for the HTTP library, every wait bounded by both the I/O time-out and
// the deadline of the phase the connection is in. Reads are buffered, as the library reads a
// head a byte at a time.
class DeadlineStream : public httplib::Stream {
public:
    // Waits end early once the listening socket is closed (the server stops).
    DeadlineStream(int socket, std::chrono::milliseconds ioTimeout, std::atomic<socket_t> const& listening)
        : sock(socket)
        , ioTimeout(ioTimeout)
        , listening(listening)
    {
    }

    void SetDeadline(std::chrono::milliseconds from) { deadline = Clock::now() + from; }

    bool is_readable() const override { return available < filled || Wait(POLLIN); }
    bool is_writable() const override { return Wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (available < filled) {
            size_t const n = std::min(size, filled - available);
            std::memcpy(ptr, buffer + available, n);
            available += n;
            return static_cast<ssize_t>(n);
        }
        if (!Wait(POLLIN))
            return -1;
        if (size >= sizeof buffer)
            return Receive(ptr, size);
        ssize_t const n = Receive(buffer, sizeof buffer);
        if (n <= 0)
            return n;
        filled = static_cast<size_t>(n);
        available = std::min(size, filled);
        std::memcpy(ptr, buffer, available);
        return static_cast<ssize_t>(available);
    }

    ssize_t write(char const* ptr, size_t size) override
    {
        if (!Wait(POLLOUT))
            return -1;
        ssize_t n;
        do
            n = ::send(sock, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Name(::getsockname, ip, port); }
    socket_t socket() const override { return sock; }

    // Ends the sending side and reads what the caller still sends, until it closes too or the
    // time is up.
    void Linger(std::chrono::milliseconds time)
    {
        ::shutdown(sock, SHUT_WR);
        SetDeadline(time);
        char discard[4096];
        while (Wait(POLLIN) && Receive(discard, sizeof discard) > 0) {
        }
    }

    size_t taken = 0; // the bytes of the budget that the current request holds
    bool closing = false; // the connection ends after the current reply

private:
    bool Wait(short events) const
    {
        // The socket is asked once more after the time is up, so that a thread kept from running
        // does not give up on data that has arrived.
        auto const ioEnd = Clock::now() + ioTimeout;
        while (true) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::min(deadline, ioEnd) - Clock::now());
            pollfd one{sock, events, 0};
            int const ready = ::poll(&one, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100)));
            if (ready > 0)
                return true;
            if ((ready < 0 && errno != EINTR) || left.count() <= 0 || listening == INVALID_SOCKET)
                return false;
        }
    }

    ssize_t Receive(char* ptr, size_t size)
    {
        ssize_t n;
        do
            n = ::recv(sock, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }

    template <typename Get> void Name(Get get, std::string& ip, int& port) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (get(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = "";
        if (address.ss_family == AF_INET) {
            auto const& in = reinterpret_cast<sockaddr_in const&>(address);
            ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            port = ntohs(in.sin_port);
        } else if (address.ss_family == AF_INET6) {
            auto const& in6 = reinterpret_cast<sockaddr_in6 const&>(address);
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
            port = ntohs(in6.sin6_port);
        }
        ip = text;
    }

    int sock;
    std::chrono::milliseconds ioTimeout;
    std::atomic<socket_t> const& listening;
    Clock::time_point deadline = Clock::now();
    char buffer[4096];
    size_t available = 0;
    size_t filled = 0;
};

thread_local DeadlineStream* current = nullptr;

} // namespace

// A server whose connections run through DeadlineStream: the next head must begin within the
// idle time, end within the head time from there, and its request be read and answered within
// the request time.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(FrontSettings const& settings)
        : idleTime(settings.idleTime)
        , headTime(settings.headTime)
        , requestTime(settings.requestTime)
        , bodyWait(settings.bodyWait)
        , budget(settings.bodyBudget, static_cast<size_t>(settings.threads) * BodyBudget::kSmallBody)
    {
    }

    // On the connection's thread, before the body is read: takes the bytes it may hold.
    bool TakeBody(size_t bytes)
    {
        if (!current ||
            !budget.Take(bytes, Clock::now() + bodyWait, [this] { return svr_sock_ == INVALID_SOCKET; }))
            return false;
        current->taken = bytes;
        return true;
    }
    size_t Taken() const { return current ? current->taken : 0; }
    void CloseAfterReply() const
    {
        if (current)
            current->closing = true;
    }

    // On the connection's thread: its head was read, or its reply written.
    void HeadRead() const
    {
        if (current)
            current->SetDeadline(requestTime);
    }
    void ReplyWritten() const
    {
        if (current)
            current->SetDeadline(idleTime);
    }
    // The library listens with a queue of five connections; many clients at once need more.
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        bool kept = false;
        {
            DeadlineStream stream(sock, std::chrono::seconds(30), svr_sock_);
            stream.SetDeadline(idleTime);
            current = &stream;
            for (int count = kRequestsPerConnection; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
                if (!stream.is_readable())
                    break;
                stream.SetDeadline(headTime);
                bool closed = false;
                kept = process_request(stream, count == 1, closed, nullptr);
                budget.Give(stream.taken);
                stream.taken = 0;
                if (stream.closing) {
                    stream.Linger(kLingerTime);
                    kept = false;
                }
                if (!kept || closed)
                    break;
            }
            current = nullptr;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return kept;
    }

    static constexpr int kRequestsPerConnection = 1000;
    std::chrono::milliseconds idleTime;
    std::chrono::milliseconds headTime;
    std::chrono::milliseconds requestTime;
    std::chrono::milliseconds bodyWait;
    BodyBudget budget;
};

bool IsOwnHost(std::string_view host, std::string const& listenAddress)
{
    // The name without its port; an IPv6 address comes in brackets.
    std::string_view name = host;
    if (!name.empty() && name.front() == '[') {
        size_t const close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        std::string_view const rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        name = name.substr(1, close - 1);
    } else if (size_t const colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    if (name.empty())
        return false;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower == listenAddress)
        return true;
    return lower == "::1" ||
        (lower.rfind("127.", 0) == 0 && lower.find_first_not_of("0123456789.") == std::string::npos);
}

bool IsLoopbackAddress(std::string const& address)
{
    return address == "::1" || address == "localhost" || address.rfind("127.", 0) == 0 ||
        address.rfind("::ffff:127.", 0) == 0;
}

HttpFront::HttpFront(Service& owner, FrontSettings frontSettings)
    : service(owner)
    , settings(std::move(frontSettings))
    , server(std::make_unique<GuardedServer>(settings))
{
    int const threads = settings.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(kDrainLimit);
    server->set_logger([this](httplib::Request const&, httplib::Response const&) { server->ReplyWritten(); });
    // The program's body may begin with a preamble that the library's own multipart reader
    // refuses: multipart bodies reach the handlers raw, their type kept aside.
    server->set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        server->HeadRead();
        if (!IsOwnHost(req.get_header_value("Host"), settings.address)) {
            res.status = 403;
            res.set_content("This service answers only requests addressed to its own name\n", "text/plain");
            // Its body is not read, so nothing after it on the connection is taken as a request.
            res.set_header("Connection", "close");
            server->CloseAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }
        static std::regex const formRoute(kFormRoute);
        if (auto refusal =
                RefuseCrossSite(req.method, req.method == "POST" && std::regex_match(req.path, formRoute),
                                req.has_header("Origin"), req.get_header_value("Sec-Fetch-Site"),
                                req.get_header_value("Content-Type"))) {
            res.status = refusal->status;
            res.set_content(refusal->text, "text/plain");
            res.set_header("Connection", "close");
            server->CloseAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!AdmitBody(req, res))
            return httplib::Server::HandlerResponse::Handled;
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

bool HttpFront::AdmitBody(httplib::Request const& req, httplib::Response& res)
{
    static std::regex const formRoute(kFormRoute);
    bool const form = req.method == "POST" && std::regex_match(req.path, formRoute);
    std::string transfer = req.get_header_value("Transfer-Encoding");
    for (char& c : transfer)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The library reads a body of no stated length to its end, and a chunked one chunk by chunk.
    bool const bodyMethod = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
        req.method == "DELETE" || req.method == "PRI";
    bool const unsized = transfer == "chunked" || (bodyMethod && !req.has_header("Content-Length"));
    uint64_t const length = unsized ? 0 : req.get_header_value<uint64_t>("Content-Length");
    auto refuse = [&](int status, char const* text) {
        res.status = status;
        res.set_header("Connection", "close");
        res.set_content(text, "text/plain");
        server->CloseAfterReply();
        return false;
    };
    if (!form && unsized)
        return refuse(411, "Only a form sent to an endpoint may come without a Content-Length\n");
    if (!form && length > BodyBudget::kSmallBody)
        return refuse(413, "Only a form sent to an endpoint may be larger than 64 KiB\n");
    // A form larger than the bound is read to its end without being kept, for its refusal.
    size_t const bytes = unsized ? kMaxBody : length > kMaxBody ? 0 : static_cast<size_t>(length);
    if (server->TakeBody(bytes))
        return true;
    auto const wait = std::chrono::duration_cast<std::chrono::seconds>(settings.bodyWait).count();
    res.set_header("Retry-After", std::to_string(std::max<int64_t>(1, wait)));
    return refuse(503, "The service holds as many requests as it may; try again in a few seconds\n");
}

void HttpFront::AddRoutes()
{
    server->Get("/", [](httplib::Request const&, httplib::Response& res) {
        res.set_content(HomePage(), "text/html; charset=utf-8");
    });
    server->Post(
        kFormRoute,
        [this](httplib::Request const& req, httplib::Response& res, httplib::ContentReader const& reader) {
            std::string body;
            bool tooLarge = false;
            // No more than the share the body was given.
            size_t const limit = server->Taken();
            body.reserve(
                std::min(limit, static_cast<size_t>(req.get_header_value<uint64_t>("Content-Length"))));
            reader([&](char const* data, size_t length) {
                if (tooLarge || body.size() + length > limit)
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
            auto reply = service.Handle(
                area, req.matches[2].str(), parsed.form,
                CallerIdentity(req.remote_addr, req.remote_port, req.local_addr, req.local_port));
            if (!reply) {
                res.status = 404;
                return;
            }
            res.body = std::move(*reply);
            res.set_header("Content-Type", kXml);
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
    int const port = settings.port == 0 ? server->bind_to_any_port(settings.address.c_str())
        : server->bind_to_port(settings.address.c_str(), settings.port) ? settings.port
                                                                        : -1;
    if (port >= 0) {
        server->WidenBacklog();
        service.Opened();
    }
    return port;
}

void HttpFront::Serve() { server->listen_after_bind(); }

void HttpFront::Stop() { server->stop(); }

} // namespace service
