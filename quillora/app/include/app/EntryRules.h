// The rule that the web service keeps for each entry, applied where the entry is typed.
#pragma once

#include "rules/TextRules.h"
#include "zepgen/String.h"

// The translated message of what keeps text (trimmed) from being kept as the entry; empty when
// it may be kept. An empty entry is left to the field's own message.
ZEP::String EntryRefusal(rules::Entry entry, ZEP::String const& text);
// The one rule for an e-mail address wherever it is typed: the translated reason it cannot be
// an address the service keeps; empty when it can.
ZEP::String EmailRefusal(ZEP::String const& address);
