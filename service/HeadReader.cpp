/*
 * Reads an HTTP request head as its bytes arrive and answers More, Refused with a status and text,
 * or Whole. Read is given all bytes received so far each time; scanned remembers how far line
 * endings were checked. Once the blank line ending the head is there, Beast parses the head, each
 * header line is bounded, and CheckWhole applies the rules for the request as a whole. A refusal
 * holds for every later call.
 */
#include "service/HeadReader.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "service/BodyBudget.h"
#include "service/CrossSiteRefusal.h"

namespace service {

namespace http = boost::beast::http;

namespace {

std::string Str(boost::beast::string_view text) { return std::string(text.data(), text.size()); }

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the position of the next CRLF at or after from, or the end when there is none.
size_t LineEnd(std::string_view bytes, size_t from)
{
    size_t const end = bytes.find("\r\n", from);
    return end == std::string_view::npos ? bytes.size() : end;
}

} // namespace

// Accepts "/php/NAME.php" or "/test/php/NAME.php" where NAME has only letters and underscores. For
// example, "/test/php/send_file.php" gives test and endpoint "send_file"; "/php/.php" fails the
// length check and "/php/a1.php" fails on the digit.
std::optional<FormPath> FormRoute(std::string_view path)
{
    FormPath form;
    constexpr std::string_view kTest = "/test", kFolder = "/php/", kEnding = ".php";
    if (path.substr(0, kTest.size() + kFolder.size()) == "/test/php/") {
        form.test = true;
        path.remove_prefix(kTest.size());
    }
    if (path.substr(0, kFolder.size()) != kFolder || path.size() <= kFolder.size() + kEnding.size() ||
        path.substr(path.size() - kEnding.size()) != kEnding)
        return std::nullopt;
    form.endpoint = path.substr(kFolder.size(), path.size() - kFolder.size() - kEnding.size());
    for (char c : form.endpoint)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return std::nullopt;
    return form;
}

HeadReader::HeadReader(HeadLimits limits, std::string listenAddress)
    : limits(limits)
    , listenAddress(std::move(listenAddress))
{
    parser.header_limit(static_cast<std::uint32_t>(limits.bytes));
    // The length is checked by the service; Boost 1.74 takes no limit (none) for a limit of 0.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

HeadReader::State HeadReader::Refuse(int status, std::string text)
{
    refusal = {status, std::move(text)};
    return State::Refused;
}

HeadReader::State HeadReader::Read(std::string_view bytes)
{
    // Every refusal text is non-empty, so once refused, later calls return at once.
    if (!refusal.text.empty())
        return State::Refused;
    // The outcome depends on the bytes alone, however they were cut on their way: a request
    // line too long is refused before its end is there; the head is parsed once it is whole.
    size_t const firstLineEnd = bytes.find_first_of("\r\n");
    // The request line is judged even before its end arrives; for example, with a bound of 8000,
    // 9000 bytes with no line end are refused with 414.
    if ((firstLineEnd == std::string_view::npos ? bytes.size() : firstLineEnd) > limits.lineBytes)
        return Refuse(414, "The request line is too long\n");
    // Every CR in the head begins a line end, and every LF ends one; bytes past the bound are not
    // judged.
    size_t const end = bytes.find("\r\n\r\n", scanned);
    // The head includes its closing CRLFCRLF; while that is missing, all bytes so far count as
    // head.
    std::string_view const head = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 4);
    size_t const judged = std::min(head.size(), limits.bytes);
    for (size_t at = scanned; at < judged; ++at) {
        // A CR that is the last judged byte is left for the next call, which judges it again,
        // since scanned moves back.
        if (head[at] == '\r' && at + 1 < judged && head[at + 1] != '\n')
            return Refuse(400, "A line of the request ends without its line feed\n");
        if (head[at] == '\n' && (at == 0 || head[at - 1] != '\r'))
            return Refuse(400, "A line of the request ends without its carriage return\n");
    }
    // For example, with a bound of 8192, 8192 bytes with no blank line yet are refused with 431
    // rather than waiting for more.
    if (head.size() > limits.bytes || (end == std::string_view::npos && bytes.size() >= limits.bytes))
        return Refuse(431, "The request head is too large\n");
    if (end == std::string_view::npos) {
        // The last bytes may begin the end of the head, or a line end, when more come.
        scanned = bytes.size() > 3 ? bytes.size() - 3 : 0;
        return State::More;
    }
    boost::system::error_code error;
    parsed = parser.put(boost::asio::buffer(head.data(), head.size()), error);
    if (error == http::error::header_limit)
        return Refuse(431, "The request head is too large\n");
    // Only the head is given to the parser, so it must take all of the head and finish the header
    // with it.
    if (error || parsed != head.size() || !parser.is_header_done())
        return Refuse(400, "The request is not one the service can read\n");
    // The lines of the head, each bounded, none folded.
    size_t lines = 0;
    // Starts after the request line and stops at the empty line that ends the head.
    for (size_t at = LineEnd(head, 0) + 2; at < head.size();) {
        size_t const lineEnd = LineEnd(head, at);
        if (lineEnd == at)
            break;
        // A line that begins with a space or tab continues the one before it, which is refused.
        if (head[at] == ' ' || head[at] == '\t')
            return Refuse(400, "A header line is folded\n");
        if (lineEnd - at > limits.lineBytes || ++lines > limits.fields)
            return Refuse(431, "The request head is too large\n");
        at = lineEnd + 2;
    }
    return CheckWhole();
}

HeadReader::State HeadReader::CheckWhole()
{
    auto const& head = parser.get();
    auto const hosts = head.count(http::field::host);
    if (hosts > 1)
        return Refuse(400, "A request names one host\n");
    if (!IsOwnHost(hosts ? std::string_view(head[http::field::host].data(), head[http::field::host].size())
                         : "",
                   listenAddress))
        return Refuse(403, "This service answers only requests addressed to its own name\n");
    std::string const method = Str(head.method_string());
    std::string const target = Str(head.target());
    std::string const path = target.substr(0, target.find('?'));
    // The query is cut off first; only a POST to a form path counts as a form.
    form = method == "POST" && FormRoute(path);
    // Any transfer coding is refused, so a body's length always comes from Content-Length; a GET
    // without one has length 0.
    if (head.count(http::field::transfer_encoding) ||
        (!parser.content_length() && (method == "POST" || method == "PUT" || method == "PATCH")))
        return Refuse(411, "A request body must come with its length and no transfer coding\n");
    auto const codings = head.equal_range(http::field::content_encoding);
    // Every Content-Encoding field must read "identity", in any case.
    for (auto field = codings.first; field != codings.second; ++field)
        if (Lower(Str(field->value())) != "identity")
            return Refuse(415, "The service takes no coded bodies\n");
    if (head.count(http::field::expect)) {
        // Only a single Expect of 100-continue passes; it is then remembered in continueWanted.
        if (Lower(Str(head[http::field::expect])) != "100-continue" || head.count(http::field::expect) > 1)
            return Refuse(417, "The service meets no expectation but 100-continue\n");
        continueWanted = true;
    }
    // An absent Sec-Fetch-Site reads as empty, which is not refused on that ground.
    if (auto crossSite = RefuseCrossSite(method, form, head.count(http::field::origin) > 0,
                                         Str(head["Sec-Fetch-Site"]), Str(head[http::field::content_type])))
        return Refuse(crossSite->status, crossSite->text);
    length = parser.content_length() ? *parser.content_length() : 0;
    // Only form requests may exceed the small-body cap; a form's length is not bounded here.
    if (!form && length > BodyBudget::kSmallBody)
        return Refuse(413, "Only a form sent to an endpoint may be larger than 64 KiB\n");
    return State::Whole;
}

} // namespace service
