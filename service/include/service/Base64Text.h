// Base64 text of bytes, through the foundation library's encoder.
#pragma once

#include <memory>
#include <string>

#include "zepgen/Encodings.h"

namespace service {

inline std::string Base64Text(std::string const& bytes)
{
    unsigned int const n = static_cast<unsigned int>(bytes.size());
    std::unique_ptr<char[]> out(new char[ZEP::CalculateRequiredEncodeOutputBufferSize(n)]);
    ZEP::Base64EncodeBuffer(bytes.data(), n, out.get());
    return std::string(out.get());
}

} // namespace service
