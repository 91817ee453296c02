// Front code shared by the stores over a back end (zeputil internal).
#pragma once

#include "zeputil/AppConfig.h"

namespace ZEP {
namespace detail {

// The entry read through the back end; an empty one becomes the default, which is written back
// (a refusal of that write is kept or logged: SetUnsavedDefaultHook).
String GetStringOrStoreDefault(AppConfigImpInterface& imp, String const& section, String const& entry,
                               String const& defaultValue);

} // namespace detail
} // namespace ZEP
