// Feeds arbitrary bytes to the reader of request heads as the front applies it: the first three
// bytes choose the head's bounds and where the bytes are cut in two, the rest is what a caller
// sends. A head read in two parts reads as the whole; a head taken keeps every bound and rule,
// and a refusal says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <testsupport/FuzzCheck.h>

#include "service/BodyBudget.h"
#include "service/HeadReader.h"

namespace {

namespace http = boost::beast::http;

struct Outcome {
    service::HeadReader::State state;
    int status = 0;
    size_t used = 0;
    uint64_t length = 0;
};

Outcome Read(service::HeadLimits const& limits, std::string_view bytes, size_t cut)
{
    service::HeadReader reader(limits, "127.0.0.1");
    auto state = reader.Read(bytes.substr(0, cut));
    if (state == service::HeadReader::State::More)
        state = reader.Read(bytes);
    Outcome outcome{state};
    if (state == service::HeadReader::State::Refused) {
        outcome.status = reader.Refused().status;
        Check(!reader.Refused().text.empty() && reader.Refused().text.back() == '\n');
    }
    if (state != service::HeadReader::State::Whole)
        return outcome;
    outcome.used = reader.Used();
    outcome.length = reader.Length();
    // What was taken is a head within its bounds, its lines unfolded.
    Check(outcome.used > 0 && outcome.used <= bytes.size() && outcome.used <= limits.bytes);
    std::string_view const head = bytes.substr(0, outcome.used);
    Check(head.size() >= 4 && head.substr(head.size() - 2) == "\r\n");
    size_t lines = 0;
    for (size_t at = 0; at < head.size();) {
        size_t const end = head.find("\r\n", at);
        Check(end != std::string_view::npos && end - at <= limits.lineBytes);
        if (at > 0 && end > at) {
            Check(head[at] != ' ' && head[at] != '\t');
            ++lines;
        }
        at = end + 2;
    }
    Check(lines <= limits.fields);
    // One Host, the service's own; a length for a body, no transfer coding; a large body only for
    // an endpoint's form.
    auto const& header = reader.Header();
    Check(header.count(http::field::host) == 1);
    auto const host = header[http::field::host];
    Check(service::IsOwnHost(std::string_view(host.data(), host.size()), "127.0.0.1"));
    Check(header.count(http::field::transfer_encoding) == 0);
    Check(reader.Form() || outcome.length <= service::BodyBudget::kSmallBody);
    if (header.method() != http::verb::get && header.method() != http::verb::head)
        Check(header.count(http::field::origin) == 0);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 3)
        return 0;
    service::HeadLimits limits;
    if (data[0] & 1) {
        // Small bounds, so that inputs reach them.
        limits.bytes = 64 + data[1] * 8u;
        limits.lineBytes = 16 + (data[1] & 0x7Fu) * 4u;
        limits.fields = 1 + (data[0] >> 4);
    }
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 3, size - 3);
    size_t const cut = bytes.empty() ? 0 : data[2] % (bytes.size() + 1);
    Outcome const whole = Read(limits, bytes, bytes.size());
    Outcome const parts = Read(limits, bytes, cut);
    Check(whole.state == parts.state && whole.status == parts.status && whole.used == parts.used &&
          whole.length == parts.length);
    return 0;
}
