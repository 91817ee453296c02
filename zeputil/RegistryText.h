// Shared by the registry store and the registry subtree (zeputil internal).
#pragma once

#include "platform/Registry.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {
namespace detail {

// A value's data read as UTF-16 text up to its first NUL; empty when it cannot be read.
String ReadRegistryText(qreg::HKEY key, String const& name);

// " Error code = ", the code in 8 hex places, ". " and the settings store's text for it.
String RegistryErrorText(long code);

// The key names of a path "a\b\c", split at each backslash.
VArray<String> SplitKeyPath(String const& path);

}  // namespace detail
}  // namespace ZEP
