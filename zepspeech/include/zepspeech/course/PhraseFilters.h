// Removal of the course's annotation marks from a phrase before it is shown or spoken.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

// " (S)", " (P)" and " (PL!)" in English; " (M)", " (F)", " (P)" and " (PL!)" in every language.
String FilterPhraseForMFSP(String phrase, String language);
// Every part from "{" through the next "}"; an unmatched "{" and what follows stay.
String FilterPhraseForCurlyBrackets(String phrase);
// The text to be spoken: [..] and {..} parts, "_", "(n)", "(v)" and the gender and number marks.
String FilterPhraseForUnspoken(String phrase, String language);
// The text to be shown: " (PL!)", {..} parts and "_"; the other marks when asked.
String FilterPhraseForUndrawn(String phrase, String language, bool removeMarkers);

} // namespace ZEP
