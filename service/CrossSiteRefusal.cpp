/*
 * Decides whether a request is refused before it is served. A request that is not GET or HEAD gets
 * 403 when it carries an origin, or a fetch site other than empty or "none". A form route whose
 * content type does not begin with multipart/form-data gets 415. Otherwise there is no refusal.
 */
#include "service/CrossSiteRefusal.h"

#include <cctype>

namespace service {

namespace {

std::string Lower(std::string text)
{
    // Goes through unsigned char, since std::tolower on a negative char is undefined.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<CrossSiteRefusal> RefuseCrossSite(std::string const& method, bool formRoute, bool hasOrigin,
                                                std::string const& fetchSite, std::string const& contentType)
{
    // A page's own navigation (a link followed, an address typed) reads; it changes nothing.
    bool const reads = method == "GET" || method == "HEAD";
    std::string const site = Lower(fetchSite);
    // For example, a POST with fetch site "Same-Origin" is refused with 403, while a POST from a
    // program that sends neither header passes.
    if (!reads && (hasOrigin || (!site.empty() && site != "none")))
        return CrossSiteRefusal{403,
                                "This service takes requests from the program only, not from web pages\n"};
    // An rfind at 0 is a prefix test, so "multipart/form-data; boundary=x" passes.
    if (formRoute && Lower(contentType).rfind("multipart/form-data", 0) != 0)
        return CrossSiteRefusal{415, "An endpoint takes a multipart/form-data form only\n"};
    return std::nullopt;
}

} // namespace service
