// Feeds arbitrary bytes to the Host check: the first line is the address listened on, the rest
// the header's value. A name it accepts is a loopback name or that address, with any port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/HttpFront.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    size_t const end = input.find('\n');
    std::string const listen(input.substr(0, end));
    std::string_view const host = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (!service::IsOwnHost(host, listen))
        return 0;
    std::string name(host);
    if (!name.empty() && name.front() == '[')
        name = name.substr(1, name.find(']') - 1);
    else if (size_t const colon = name.rfind(':'); colon != std::string::npos)
        name.resize(colon);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool const loopback = name == "localhost" || name == "::1" || name.rfind("127.", 0) == 0;
    if (!loopback && name != listen)
        __builtin_trap();
    if (name.find_first_of("/@ \t\r\n") != std::string::npos && name != listen)
        __builtin_trap();
    return 0;
}
