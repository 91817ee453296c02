// A description and its spoken lines as they travel to and from the web service: the lines
// compressed, packed after the description into "transfer.tmp", zipped (deflated: the Base64 text
// then comes to about 0.3 times the 16-bit samples rather than 0.33), turned into Base64 text
// and cut into pieces of at most 4,194,304 bytes.
//
// transfer.tmp, all numbers unsigned 32-bit little-endian, no header or padding:
//   description size (its NUL included), the description as UTF-8 and a NUL, line count, then
//   per line: name size (NUL included), the name as UTF-8 and a NUL, data size, the "adp " file.
//
// Sending works in one folder: transfer.tmp and its zip archive are made in memory, and the
// Base64 text "transfer.dat" is the one file packing writes (and syncs); a package of several
// pieces writes "transferpiece.dat" too. Every one is written anew (never appended to) and all,
// with the "compressed.wav", "transfer.tmp" and "transfer.zip" an earlier packing left, are
// removed when the package goes.
// Receiving writes the joined text as "<transfer name>.dat"; unpacking streams it: decoded into
// an archive file, unpacked field by field and line by line into a stage folder, each line's
// wave written as soon as its data are complete, so that only the description and one line are
// ever held in memory. Only a package that unpacked whole lands in the folder, as
// "<transfer name>.xml" and one wave "<transfer name>_<line name>.wav" per line; anything else
// leaves nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepxml/SoapQueue.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

class TransferPackage {
public:
    static constexpr uint64_t kPieceSize = 4194304;
    // The most pieces a transfer may have either way (4 GiB of text).
    static constexpr uint32_t kMaxPieces = 1000;
    // What one package may hold: lines, bytes of one compressed line (two hours of speech) and
    // bytes of the description.
    static constexpr uint32_t kMaxLines = 10000;
    static constexpr uint64_t kMaxLineBytes = uint64_t(64) << 20;
    static constexpr uint64_t kMaxDescriptionBytes = uint64_t(16) << 20;

    using Parameters = std::vector<std::pair<char16_t const*, ZEP::String>>;

    // The working files go in folder, which must exist.
    explicit TransferPackage(ZEP::String folder);
    // Removes the working files.
    ~TransferPackage();
    TransferPackage(TransferPackage const&) = delete;
    TransferPackage& operator=(TransferPackage const&) = delete;

    // A line of the package, in package order: its entry name and the 16-bit wave it is
    // compressed from.
    void AddLine(ZEP::String name, ZEP::String wavePath);
    // Compresses the lines into the layout of transfer.tmp with the text of the description file
    // before them, zips it and writes its Base64 text as transfer.dat, in place of any before it
    // (whole or not at all). The first failure ends the packing with its error.
    [[nodiscard]] ZEP::ErrorInfo* Pack(ZEP::String descriptionPath);
    // After a failed Pack, the line whose wave could not be read, as its entry name and wave; both
    // empty when the failure was not one line's.
    ZEP::String const& FailedLine() const { return failedLine; }
    ZEP::String const& FailedWave() const { return failedWave; }
    // After a failed Send, the reason the web service gave for refusing the piece, in the
    // interface language; empty when it gave none.
    ZEP::String const& Refusal() const { return refusal; }
    // Pieces that a text of that size is cut into: 1 up to kPieceSize bytes, else rounded up.
    static uint32_t CountPieces(uint64_t textSize);

    // Sends transfer.dat of the folder piece by piece, each as the upload file of one request to endpoint
    // with the parameters leading, "DatSize", "DatName" (transferName), "TotalDats", "DatLabel"
    // and trailing. Stops at the first failure, whose error then names the piece.
    [[nodiscard]] ZEP::ErrorInfo* Send(ZEP::BasicApplication& app, ZEP::String endpoint,
                                       ZEP::String transferName, Parameters const& leading,
                                       Parameters const& trailing);

    // Asks for pieces 1, 2, ... while the number is not above the latest reply's "Filecount"
    // (at least one request; the request of a number comes from ask). "Filename" and "Data"
    // stand in the nested tag infoTag of each reply's top tag, or in the top tag itself when
    // infoTag is null. The joined Data texts are written to folder (made when missing) as the
    // Filename with ".dat"; transferName gets the Filename. A reply without Filename or Data,
    // a Filename that is not a bare file name or changes between pieces, a piece that is not
    // Base64 text or too long, or more than kMaxPieces pieces is an error; a failed download
    // leaves no ".dat" of its own. With noPiece given, a first reply that carries no piece is no
    // error: *noPiece is set and nothing is written.
    [[nodiscard]] static ZEP::ErrorInfo* Receive(ZEP::BasicApplication& app,
                                                 std::function<ZEP::SoapHandle(uint32_t)> const& ask,
                                                 char16_t const* infoTag, ZEP::String folder,
                                                 ZEP::String& transferName, bool* noPiece = nullptr);

    // Unpacks the received text datName in folder under transferName.
    [[nodiscard]] static ZEP::ErrorInfo* Unpack(ZEP::String folder, ZEP::String datName,
                                                ZEP::String transferName);
    // Unpacks a package from its Base64 text: every size, count and name is checked against the
    // bytes present and the bounds above, and every line decompressed aside before anything lands
    // in folder; a truncated, forged, damaged or oversized package gives an error and leaves
    // folder as it was.
    [[nodiscard]] static ZEP::ErrorInfo* UnpackText(std::string const& text, ZEP::String folder,
                                                    ZEP::String transferName);

    // A name that stays inside the folder it is put in: not empty, no separator, no drive
    // colon, no "..", no control character.
    static bool IsBareName(ZEP::String const& name);

    // The layout of transfer.tmp from the description's text and the lines' names and data.
    static std::string Layout(ZEP::String const& description,
                              std::vector<std::pair<std::string, std::string>> const& lines);

private:
    ZEP::String WorkingFile(char16_t const* name) const;
    void RemoveWorkingFiles();

    ZEP::String folder;
    std::vector<std::pair<ZEP::String, ZEP::String>> lines;
    ZEP::String failedLine;
    ZEP::String failedWave;
    ZEP::String refusal;
};
