/*
 * Puts HttpFront in front of the front's parts and loops, passing Bind, Serve, Stop and Held on to
 * them. It tells the service it is open only once Bind yields a port. It also decides whether a
 * host, with an optional port, or an address names this machine.
 */
#include "service/HttpFront.h"

#include <cctype>

#include "FrontLoops.h"
#include "FrontParts.h"
#include "service/Service.h"

namespace service {

// The front's parts, and its loops, which end before the parts their connections use.
class HttpFront::Loop {
public:
    Loop(Service& service, FrontSettings settings)
        : service(service)
        , parts(service, std::move(settings))
        , loops(parts)
    {
    }

    Service& service;
    // Declared before loops: members are built in order and destroyed in reverse, so loops gets
    // parts already built and ends before them.
    FrontParts parts;
    FrontLoops loops;
};

bool IsOwnHost(std::string_view host, std::string const& listenAddress)
{
    // The name without its port; an IPv6 address comes in brackets.
    std::string_view name = host;
    if (!name.empty() && name.front() == '[') {
        size_t const close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        // After the closing bracket only a port may follow: "[::1]:80" gives "::1", while "[::1]x"
        // or a missing bracket is refused.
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

HttpFront::HttpFront(Service& service, FrontSettings settings)
    : loop(std::make_unique<Loop>(service, std::move(settings)))
{
}

HttpFront::~HttpFront() = default;

int HttpFront::Bind()
{
    int const port = loop->loops.Bind();
    // A negative result is passed back as it is, and the service is not told.
    if (port >= 0)
        loop->service.Opened();
    return port;
}

void HttpFront::Serve() { loop->loops.Serve(); }

void HttpFront::Stop() { loop->loops.Stop(); }

FrontHeld HttpFront::Held() const { return loop->parts.Held(nullptr); }

FrontHeld HttpFront::Held(std::string const& caller) const { return loop->parts.Held(&caller); }

} // namespace service
