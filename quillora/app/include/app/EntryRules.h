// The rule that the web service keeps for each entry, applied where the entry is typed.
#pragma once

#include "service/TextRules.h"
#include "zepgen/String.h"

// The translated message of what keeps text (trimmed) from being kept as the entry; empty when
// it may be kept. An empty entry is left to the field's own message.
ZEP::String EntryRefusal(service::Entry entry, ZEP::String const& text);
