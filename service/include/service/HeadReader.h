// A request's head as it comes, read by the HTTP parser and bounded in size and lines, none
// folded; once whole, checked as the service takes requests: one Host, of its own; a body only
// with its length and no transfer or content coding; no expectation but 100-continue; nothing
// that only a web page sends (CrossSiteRefusal.h); and a body larger than a small one only for a
// form sent to an endpoint.
#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/HttpFront.h"

namespace service {

// The paths of the endpoints, whose bodies are forms: "/php/<name>.php" and "/test/php/<name>.php",
// the name of letters and underscores.
struct FormPath {
    bool test = false;
    std::string_view endpoint;
};
std::optional<FormPath> FormRoute(std::string_view path);

class HeadReader {
public:
    enum class State {
        More, // the head is not whole yet
        Refused, // see Refusal()
        Whole, // see Header() and Used()
    };
    struct Refusal {
        int status = 0;
        std::string text;
    };

    HeadReader(HeadLimits limits, std::string listenAddress);

    // All the bytes buffered since the head began, each time more come.
    State Read(std::string_view bytes);

    // Once refused: the status and its text.
    Refusal const& Refused() const { return refusal; }
    // Once whole: the head, its bytes, its body's length, and what the caller asked.
    boost::beast::http::request_header<> const& Header() const { return parser.get(); }
    bool KeepAlive() const { return parser.get().keep_alive(); }
    size_t Used() const { return parsed; }
    uint64_t Length() const { return length; }
    bool Form() const { return form; }
    bool ContinueWanted() const { return continueWanted; }

private:
    State Refuse(int status, std::string text);
    State CheckWhole();

    HeadLimits const limits;
    std::string const listenAddress;
    boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
    size_t parsed = 0; // the bytes of the head the parser took
    size_t scanned = 0; // the bytes of the head whose line ends were checked
    Refusal refusal;
    uint64_t length = 0;
    bool form = false;
    bool continueWanted = false;
};

} // namespace service
