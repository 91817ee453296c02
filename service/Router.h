// Where a whole request goes, on a worker: the service's own page, an endpoint's form, or a test
// hook when asked for (loopback only).
#pragma once

#include <boost/beast/http.hpp>
#include <string>

#include "Answer.h"
#include "service/HttpFront.h"

namespace service {

class Router {
public:
    Router(Service& service, FrontSettings const& settings);

    Answer Route(boost::beast::http::request_header<> const& head, std::string body,
                 std::string const& caller, bool loopback);
    // Whether the request asks for a piece of a recording, whose reply is large.
    static bool MakesLargeReply(boost::beast::http::request_header<> const& head);

private:
    Answer Hook(boost::beast::http::request_header<> const& head, bool loopback);

    Service& service;
    bool const testHooks;
};

} // namespace service
