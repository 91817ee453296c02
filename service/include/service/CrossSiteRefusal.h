// Requests that only a web page could send. The program's HTTP client sends every form as
// multipart/form-data and never an Origin or Sec-Fetch-Site header; a browser adds them to a
// request that a page of some other site makes, a form post included. Such requests, and a form
// of any other type, are refused, so that no page a user visits can act on the service.
#pragma once

#include <optional>
#include <string>

namespace service {

struct CrossSiteRefusal {
    int status;
    std::string text;
};

// The refusal of a request, if any: `hasOrigin` says whether it came with an Origin header,
// `fetchSite` is its Sec-Fetch-Site value ("" when absent) and `formRoute` whether it is a POST
// to an endpoint.
std::optional<CrossSiteRefusal> RefuseCrossSite(std::string const& method, bool formRoute, bool hasOrigin,
                                                std::string const& fetchSite, std::string const& contentType);

} // namespace service
