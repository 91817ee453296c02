// Opening a course script and splitting its lines into words, for the script reader's readings.
#pragma once

#include <vector>

#include "zepgen/Files.h"

namespace ZEP {

// Opens the file for reading; a file above ScriptParser::kMaxScriptBytes is refused.
[[nodiscard]] ErrorInfo* OpenScriptFile(LineParsableFile& file);

// The words of a trimmed line: blanks and tabs separate, a text in double quotes is one word
// without its quotes, and two double quotes in a row an empty word.
std::vector<String> SplitWords(String const& line);

} // namespace ZEP
