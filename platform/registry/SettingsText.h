// The text format of the settings store file.
//
//   ; Quillora settings store 2
//   [Software\Vendor]
//   "Name"="text"
//   "Count"=dword:0000000a
//   "Bytes"=hex(3):00,ff
//   ; end of settings store
//
// One "[path]" line per key, its values below it. The end line tells a whole file from one cut
// short. Files of version 1 have no end line and are read as they are.
#pragma once

#include "SettingsTree.h"

#include <string>

namespace platform::registry {

// The whole store as text; false (and out unfinished) once the text would pass maxSize bytes.
bool Serialise(Node const& root, size_t maxSize, std::string& out);

// The key node with everything below it, named topName, as a file of its own.
bool SerialiseKey(Node const& node, std::u16string const& topName, size_t maxSize, std::string& out);

// Reads a store file into the empty root; false with the problem (e.g. "line 3") when the file
// is not a whole store of a version this reads.
bool Parse(std::string const& text, Node& root, std::string& problem);

// Reads into the empty root what a damaged file holds whole: after a version line, the lines
// that end in a line end, up to the first malformed one. Nothing without a version line.
void ParseWholeLines(std::string const& text, Node& root);

} // namespace platform::registry
