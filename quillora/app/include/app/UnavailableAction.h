// What a form handler does for an action the program does not offer yet: one line in the error
// log, and the current page shown again unchanged.
#pragma once

#include "zepgen/ErrorInfo.h"

namespace ZEP {
class WebFormHandler;
}

// The error of writing the page again, when it could not be written (the caller's).
ZEP::ErrorInfo* UnavailableAction(ZEP::WebFormHandler& handler, char16_t const* handlerName);
