// Feeds arbitrary bytes to the multipart reader: the first byte picks the boundary (the
// program's, or one taken from the input), the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/TextRules.h"
#include "service/Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::string boundary = "gc0p4Jq0M2Yt08jU534c0p";
    if (data[0] & 1) {
        // A Content-Type line first, then the body.
        size_t const end = input.find('\n');
        boundary = service::BoundaryOf(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    auto const result = service::ParseMultipart(input, boundary);
    // Keeping the body in the form reads the same form.
    auto const owned = service::ParseMultipart(std::string(input), boundary);
    if (owned.ok != result.ok || owned.error != result.error || owned.form.Fields() != result.form.Fields() ||
        owned.form.HasFile() != result.form.HasFile() || owned.form.FileData() != result.form.FileData())
        __builtin_trap();
    if (!result.ok) {
        if (result.error.empty() || !result.form.Fields().empty() || result.form.HasFile())
            __builtin_trap();
        return 0;
    }
    size_t total = 0;
    for (auto const& [name, value] : result.form.Fields()) {
        // Every field is UTF-8, named, and a piece of the body.
        if (name.empty() || !rules::IsUtf8(value) || input.find(value) == std::string_view::npos)
            __builtin_trap();
        total += value.size();
    }
    if (result.form.Fields().size() > service::kMaxParts || total > input.size())
        __builtin_trap();
    if (result.form.HasFile() && input.find(result.form.FileData()) == std::string_view::npos)
        __builtin_trap();
    return 0;
}
