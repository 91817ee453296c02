// Shared by the registry store and the registry subtree (zeputil internal).
#pragma once

#include "platform/registry/Registry.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

namespace reg = platform::registry;
namespace detail {

// Little-endian UTF-16 data as text up to its first NUL or its end.
String TextUpToNul(unsigned char const* data, size_t size);

// A value's data read as UTF-16 text up to its first NUL; empty when it cannot be read.
String ReadRegistryText(reg::HKEY key, String const& name);

// The system error text of a result code (GetSystemErrMsge), completed with the settings
// store's own text for codes the system text does not know.
String RegistryErrorText(long code);

// The key names of a path "a\b\c", split at each backslash.
VArray<String> SplitKeyPath(String const& path);

} // namespace detail
} // namespace ZEP
