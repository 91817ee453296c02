// The text file of a translation bundle: file sections, each a path relative to the target
// folder, the file's lines and a line containing "-- END OF FILE --". Only the native-strings
// files of one language, in the folder "ResStrings", may be written.
#pragma once

#include <cstddef>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

// The end line of a section.
inline constexpr char16_t kBundleEndOfFile[] = u"-- END OF FILE --";

// What a bundle may hold, far beyond the texts of any language: its text file's bytes and lines.
inline constexpr size_t kMaxBundleBytes = size_t(4) << 20;
inline constexpr size_t kMaxBundleLines = 50000;

// Writes each section of the bundle at textPath as its file under targetFolder, every line
// followed by CR LF. A section path other than "ResStrings/<language>.txt" or
// "ResStrings/<language>_html.txt" (either slash) and a last section without its end line
// make the whole bundle an error, and then nothing is written; so does a text file of more
// than kMaxBundleBytes or kMaxBundleLines.
[[nodiscard]] ZEP::ErrorInfo* SplitTranslationBundle(ZEP::String textPath, ZEP::String targetFolder,
                                                     ZEP::String language);
