/*
 * Reads an HTTP/1.x request head in two steps. HeadScanner::Scan finds where the head ends and
 * applies size and line limits as bytes arrive. ParseRequestHead then checks the request line and
 * the fields of a complete head. Each check that fails records a status code and a text in a
 * refusal instead of throwing. Scan keeps its position in scanned, lineStart and lines across
 * calls, so each call resumes where the last one stopped.
 */
#include "service/RequestHead.h"

#include <cctype>

namespace service {

namespace {

bool IsTokenChar(char c)
{
    // Accepts the HTTP token characters: letters, digits and the listed symbols. Space, tab and
    // ':' are not among them.
    return std::isalnum(static_cast<unsigned char>(c)) ||
        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trimmed(std::string_view text)
{
    // Strips only spaces and tabs, the whitespace allowed around a field value.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

size_t HeadScanner::Scan(std::string_view bytes)
{
    // Resumes from scanned, so bytes must be the whole head received so far and not only the
    // newest part. Once a refusal is set, later calls return 0 at once.
    while (refusal.status == 0 && scanned < bytes.size()) {
        size_t const end = bytes.find('\n', scanned);
        if (end == std::string_view::npos) {
            scanned = bytes.size();
            // With no LF yet, only the lengths can be judged. The +1 lets the request line hold
            // lineBytes bytes plus its CR.
            if (lines == 0 && scanned - lineStart > limits.lineBytes + 1)
                refusal = {414, "The request line is longer than the service takes\n"};
            else if (scanned > limits.bytes)
                refusal = {431, "The request head is longer than the service takes\n"};
            return 0;
        }
        scanned = end + 1;
        if (lines == 0 && end - lineStart > limits.lineBytes + 1) {
            refusal = {414, "The request line is longer than the service takes\n"};
        } else if (scanned > limits.bytes) {
            refusal = {431, "The request head is longer than the service takes\n"};
        } else if (end == lineStart || bytes[end - 1] != '\r') {
            refusal = {400, "A line of the request head does not end in CR LF\n"};
        } else if (end - 1 == lineStart && lines > 0) {
            return scanned;
        } else if (++lines > limits.fields + 1) {
            refusal = {431, "The request head has more lines than the service takes\n"};
        }
        lineStart = scanned;
    }
    return 0;
}

RequestHead ParseRequestHead(std::string_view head)
{
    RequestHead request;
    // Returns a copy of the request with the refusal set, so fields parsed before the failure stay
    // in the copy.
    auto refuse = [&request](int status, char const* text) {
        request.refusal = {status, text};
        return request;
    };
    char const* const malformed = "The request head is not well formed\n";
    size_t at = head.find("\r\n");
    if (at == std::string_view::npos)
        return refuse(400, malformed);
    std::string_view const line = head.substr(0, at);
    size_t const first = line.find(' ');
    size_t const second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // The request line must have exactly two single spaces. Any other space count, including two
    // in a row, leaves a malformed part.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return refuse(400, malformed);
    std::string_view const method = line.substr(0, first);
    std::string_view const target = line.substr(first + 1, second - first - 1);
    std::string_view const version = line.substr(second + 1);
    if (!IsToken(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse(400, malformed);
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return refuse(400, malformed);
    request.method = method;
    // The query after the first '?' is dropped from path.
    request.path = target.substr(0, target.find('?'));

    bool hasLength = false;
    bool transferCoded = false;
    bool contentCoded = false;
    bool otherExpectation = false;
    for (at += 2; at < head.size();) {
        size_t const end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            return refuse(400, malformed);
        std::string_view const field = head.substr(at, end - at);
        size_t const start = at;
        at = end + 2;
        // The blank line ends the fields. A head that ends right after its last field's CR LF is
        // also accepted.
        if (field.empty())
            break;
        size_t const colon = field.find(':');
        // A field name must be a token right up to the colon, so whitespace before the colon is
        // refused.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon)))
            return refuse(400, malformed);
        std::string_view const value = Trimmed(field.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return refuse(400, malformed);
        std::string const name = Lower(field.substr(0, colon));
        if (name == "content-length") {
            // Repeated lengths are refused even when they are equal. At most 18 digits keeps the
            // value below 10^18, so stoull can neither fail nor overflow.
            if (hasLength || value.empty() || value.size() > 18 ||
                value.find_first_not_of("0123456789") != std::string_view::npos)
                return refuse(400, "The request states its length more than once, or not as a number\n");
            hasLength = true;
            request.length = std::stoull(std::string(value));
        } else if (name == "transfer-encoding") {
            transferCoded = true;
        } else if (name == "content-encoding") {
            std::string const coding = Lower(value);
            // Any coding other than identity marks the body as coded.
            contentCoded = contentCoded || (!coding.empty() && coding != "identity");
        } else if (name == "expect") {
            // Only the first 100-continue is remembered, with the offset and byte count of its
            // whole line including CR LF. A second one counts as another expectation.
            if (Lower(value) == "100-continue" && !request.continueWanted) {
                request.continueWanted = true;
                request.expectAt = start;
                request.expectBytes = at - start;
            } else {
                otherExpectation = true;
            }
        }
    }
    // The checks run in this order, so a head with several faults gets the first matching status.
    if (transferCoded && hasLength)
        return refuse(400, "A request may not have both a length and a transfer coding\n");
    if (transferCoded)
        return refuse(411, "The service takes only bodies of a stated Content-Length\n");
    if (contentCoded)
        return refuse(415, "The service takes no coded (compressed) bodies\n");
    if (otherExpectation)
        return refuse(417, "The service meets no expectation but 100-continue\n");
    bool const bodyMethod =
        method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
    if (bodyMethod && !hasLength)
        return refuse(411, "Only a request with a Content-Length may have a body\n");
    return request;
}

} // namespace service
