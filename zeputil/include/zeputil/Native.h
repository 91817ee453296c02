// Translation of interface texts: English texts are looked up in the table of the interface
// language, loaded from native-strings files of English and native text pairs.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

#include <initializer_list>
#include <vector>

namespace ZEP {

// Adds the pairs of the file to map (the first pair for an English text wins) and makes the
// result the table that NATIVE uses. A file that cannot be opened is logged and adds nothing.
// NATIVE keeps answering from the table it had until the new one is complete.
void ReadNativeStrings(String path, Map<String, String>& map);

// As ReadNativeStrings for each file in turn (the earlier file's pair wins), with the table
// made once, after the last file: NATIVE answers from the previous table until all are read.
void ReadNativeStringFiles(std::initializer_list<String> paths, Map<String, String>& map);
void ReadNativeStringFiles(std::vector<String> const& paths, Map<String, String>& map);

// Makes the present contents of map the table that NATIVE uses; for an owner that changed the
// map itself, for example emptied it to go back to English.
void UseNativeStrings(Map<String, String> const& map);

// The native text of an English text; the text itself when it has none.
String NATIVE(String english);

} // namespace ZEP
