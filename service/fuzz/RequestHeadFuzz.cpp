// Feeds arbitrary bytes to the head scanner, whole and in two parts split where the first byte
// says, and a head it finds to the head reader: both parts give what the whole gives, a head
// found lies within the bytes and ends in its blank line, and a head read keeps to its bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/RequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    service::HeadLimits limits;
    limits.bytes = 2048;
    limits.lineBytes = 256;
    limits.fields = 8;
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);
    size_t const split = std::min<size_t>(data[0] * bytes.size() / 255, bytes.size());

    service::HeadScanner whole(limits);
    size_t const end = whole.Scan(bytes);
    service::HeadScanner parts(limits);
    size_t const first = parts.Scan(bytes.substr(0, split));
    size_t const second = first ? first : parts.Scan(bytes);
    if (second != end || parts.Refusal().status != whole.Refusal().status)
        __builtin_trap();
    if (end == 0)
        return 0;
    if (end > bytes.size() || end > limits.bytes || bytes.substr(end - 4, 4) != "\r\n\r\n" ||
        whole.Refusal().status != 0)
        __builtin_trap();
    service::RequestHead const head = service::ParseRequestHead(bytes.substr(0, end));
    if (head.refusal.status == 0) {
        if (head.method.empty() || head.path.size() > limits.lineBytes)
            __builtin_trap();
        if (head.continueWanted &&
            bytes.substr(head.expectAt, head.expectBytes).find("\r\n") != head.expectBytes - 2)
            __builtin_trap();
    }
    return 0;
}
