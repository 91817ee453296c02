// The head of an HTTP request as it arrives: found and bounded before any of it is served, and
// read for what the front needs before it takes a body: the method, the path, the body's length.
// A head is refused when it is too long, has too many lines, or asks for what the service does
// not take (a body without a length, a coded body, both a length and a transfer coding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace service {

struct HeadLimits {
    size_t bytes = 64 * 1024; // the whole head, its blank line included
    size_t lineBytes = 8 * 1024; // the request line
    size_t fields = 100; // header lines
};

// A refusal: the status and its text; status 0 when there is none.
struct HeadRefusal {
    int status = 0;
    char const* text = "";
};

// Looks for the end of a head in bytes that grow, each byte looked at once.
class HeadScanner {
public:
    explicit HeadScanner(HeadLimits limits = {})
        : limits(limits)
    {
    }

    // The bytes so far (those given before, and more); the head's length once its blank line is
    // there, else 0. A refusal stops the scan.
    size_t Scan(std::string_view bytes);
    HeadRefusal const& Refusal() const { return refusal; }

private:
    HeadLimits limits;
    HeadRefusal refusal;
    size_t scanned = 0;
    size_t lineStart = 0;
    size_t lines = 0;
};

struct RequestHead {
    HeadRefusal refusal;
    std::string method;
    std::string path; // the target without its query
    uint64_t length = 0; // of the body
    bool continueWanted = false; // "Expect: 100-continue"
    // Where the Expect line lies in the head, so that it can be taken out once answered.
    size_t expectAt = 0;
    size_t expectBytes = 0;
};

// Reads a whole head (as found by HeadScanner, its blank line included).
RequestHead ParseRequestHead(std::string_view head);

} // namespace service
