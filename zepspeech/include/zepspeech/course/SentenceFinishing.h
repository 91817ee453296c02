// Finishing of topic texts as written sentences.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

// Removes every "~ ", then every "~" (the stand-in for a group call's missing native text).
void RemoveTildes(String& text);
// Every " ," becomes ",".
void CloseUpCommas(String& text);
// Trims; a text of more than 3 characters then loses the blanks after a leading inverted
// mark, gets a capital at the start and after ".", "¿" and "¡", no blank before "?", "!"
// or ".", and a final "." unless it ends with one of them.
void FinishAsSentence(String& text);

} // namespace ZEP
