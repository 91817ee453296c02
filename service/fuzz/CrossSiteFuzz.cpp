// Feeds arbitrary bytes to the rule of requests that only a web page sends: the lines are the
// method, the Sec-Fetch-Site value and the Content-Type value, and the first byte says whether
// an Origin header came and whether the path is an endpoint's. A request with an Origin that
// is not a GET or HEAD is refused; a form of any type but multipart/form-data is refused.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/CrossSiteRefusal.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    bool const origin = data[0] & 1;
    bool const form = data[0] & 2;
    std::string_view input(reinterpret_cast<char const*>(data + 1), size - 1);
    std::string lines[3];
    for (auto& line : lines) {
        size_t const end = input.find('\n');
        line = std::string(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    auto const refusal = service::RefuseCrossSite(lines[0], form, origin, lines[1], lines[2]);
    bool const reads = lines[0] == "GET" || lines[0] == "HEAD";
    if (origin && !reads && (!refusal || refusal->status != 403))
        __builtin_trap();
    std::string type = lines[2].substr(0, 19);
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!refusal && form && type != "multipart/form-data")
        __builtin_trap();
    return 0;
}
