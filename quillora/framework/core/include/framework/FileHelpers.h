// Packing one file into a zip archive, unpacking an archive into a folder, and a file's Base64
// text as a file. Errors returned belong to the caller; null means success.
#pragma once

#include <cstdint>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

// Unpacks every entry into folder, in archive order; stops at the first entry that fails.
// A missing file or one that is not a zip archive is an error; so is an entry that would land
// outside folder.
ErrorInfo* ExtractZip(String zipPath, String folder);

// Writes an archive holding sourceFile stored (no compression) as ".\<file name>", replacing
// any file at zipPath. "Unable to write zip" when the archive could not be written.
ErrorInfo* CreateZip(String sourceFile, String zipPath);

// Writes the Base64 text of the whole source file (no line breaks, nothing after it);
// length gets the number of characters written. Files of 4 GiB or more are refused.
ErrorInfo* Base64EncodeFile(String sourceFile, String targetFile, uint64_t& length);

} // namespace ZEP
