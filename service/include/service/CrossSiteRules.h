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

// `origin` and `fetchSite` are the headers' values ("" when absent); `formRoute` says whether the
// path is an endpoint's.
std::optional<CrossSiteRefusal> RefuseCrossSite(std::string const& method, bool formRoute, bool hasOrigin,
                                                std::string const& fetchSite, std::string const& contentType);

} // namespace service
