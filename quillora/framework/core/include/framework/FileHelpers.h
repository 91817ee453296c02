// Packing one file into a zip archive, unpacking an archive into a folder, and a file's Base64
// text as a file. Errors returned belong to the caller; null means success.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/ZipArchive.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

// Unpacks every entry into folder, in archive order, replacing files of the same names. A
// missing file or one that is not a zip archive is an error. So is, before anything is written,
// an entry that would land outside folder, one that is not a plain file or folder (a link),
// and an archive that unpacks to more than 2 GiB or to more than 100 times its own size (any
// archive may unpack to 1 MiB); a damaged entry or one that cannot be written is an error too,
// and then nothing of this extraction stays in folder. No link is ever followed below folder.
[[nodiscard]] ErrorInfo* ExtractZip(String zipPath, String folder);

// Writes an archive holding sourceFile as ".\<file name>", stored (no compression) unless
// another method is given, replacing any file at zipPath. "Unable to write zip" when the archive
// could not be written; a partial archive is removed.
[[nodiscard]] ErrorInfo* CreateZip(String sourceFile, String zipPath,
                                   zip::Method method = zip::Method::Stored);

// Writes the Base64 text of the whole source file (no line breaks, nothing after it);
// length gets the number of characters written. Files of 4 GiB or more are refused.
[[nodiscard]] ErrorInfo* Base64EncodeFile(String sourceFile, String targetFile, uint64_t& length);
// The same text of bytes in memory, written as targetFile by the safe write.
[[nodiscard]] ErrorInfo* WriteBase64File(std::string_view bytes, String targetFile, uint64_t& length);

// The system's text of the cause when error tells that a disk or folder as a whole refused a
// write (full, over quota, read-only, permission refused); empty otherwise.
String DiskRefusal(ErrorInfo const& error);

} // namespace ZEP
