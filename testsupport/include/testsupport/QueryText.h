// Form fields in a page address as a browser sends them.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

// Letters, digits and "-._~" as they are, every other byte as %XX.
inline std::string QueryValue(std::string const& text)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace testsupport
