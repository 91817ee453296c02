// Packing, sending, receiving and unpacking of transfer packages.
#include "store/TransferPackage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "framework/FileHelpers.h"
#include "framework/ZipArchive.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/SystemHelpers.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace fs = std::filesystem;

namespace {

// These are the working files kept in the package's folder. RemoveWorkingFiles deletes each of
// them, and the destructor calls it.
constexpr char16_t kCompressed[] = u"compressed.wav";
constexpr char16_t kTransferTmp[] = u"transfer.tmp";
constexpr char16_t kTransferZip[] = u"transfer.zip";
constexpr char16_t kTransferDat[] = u"transfer.dat";
constexpr char16_t kPieceDat[] = u"transferpiece.dat";
// Where a received package is unpacked before it is moved into its folder.
constexpr char kUnpacking[] = "transfer.unpacking";
// The one entry of the zip archive, as the archive names it.
constexpr char kZipEntry[] = ".\\transfer.tmp";
// This is the largest Base64 text a package may have: the most pieces times one piece's size.
// Unpack refuses a larger file before decoding anything.
constexpr uint64_t kMaxText = uint64_t(TransferPackage::kMaxPieces) * TransferPackage::kPieceSize;
// What a package may unpack to: as the zip layer allows.
constexpr uint64_t kMaxUnpacked = uint64_t(2) << 30;

// std::filesystem is given paths as UTF-8.
fs::path PathOf(String const& path) { return fs::path(ZEP::ToStdUTF8(path)); }

String Join(String const& folder, String const& name)
{
    // The name is not checked here. Names read from a package or a reply are checked with
    // IsBareName before they reach this join.
    return folder + ZEP::BaseFile::GetDirSeparator() + name;
}

void RemoveFile(String const& path)
{
    // Errors are ignored, so removing a file that does not exist is not a failure.
    std::error_code ignored;
    fs::remove(PathOf(path), ignored);
}

// A working file that nothing needs after a crash: written plainly, not synced.
[[nodiscard]] ErrorInfo* WriteScratch(String const& path, std::string_view bytes)
{
    ZEP::WriteableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open(false))
        return error;
    // Nothing is written for empty bytes, but the file is still opened and closed. A close failure
    // is joined to any write failure.
    ErrorInfo* error = bytes.empty() ? nullptr : file.WritePrecise(bytes.data(), bytes.size());
    return ZEP::SafeConcat(error, file.Close());
}

[[nodiscard]] ErrorInfo* WriteWhole(String const& path, std::string_view bytes)
{
    // Unlike WriteScratch, this goes through ReplaceFile. Send uses it for the piece file it
    // uploads.
    return ZEP::ReplaceFile(path, bytes);
}

using Bytes = std::vector<unsigned char>;

void PutNumber(Bytes& out, size_t value)
{
    // Four bytes, least significant first: 258 becomes 02 01 00 00. LayoutUnpacker::Number reads
    // them back in the same order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

// A text field: its size with the NUL, its UTF-8 bytes and the NUL.
void PutText(Bytes& out, std::string const& utf8)
{
    // The size counts the NUL, so an empty text is written as 01 00 00 00 00. The unpacker
    // requires every text size to be at least 1.
    PutNumber(out, utf8.size() + 1);
    out.insert(out.end(), utf8.begin(), utf8.end());
    out.push_back(0);
}

// A line: its name, then the size of its data and the data, which add puts at the end of out.
template <class Add> [[nodiscard]] ErrorInfo* PutLine(Bytes& out, std::string const& name, Add const& add)
{
    PutText(out, name);
    // The size's place is kept and written as zero, because the data's length is known only after
    // add has run.
    size_t const at = out.size();
    PutNumber(out, 0);
    if (ErrorInfo* error = add(out))
        return error;
    // The data size leaves out its own four bytes. If add fails, out keeps the partial line and
    // the error is returned at once.
    size_t const size = out.size() - at - 4;
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
    return nullptr;
}

std::string Utf8(String const& text)
{
    // The first call measures the UTF-8 size, NUL included, and the second fills the string. The
    // trailing NUL is then dropped.
    std::string bytes(ZEP::EncodeToUTF8(text, nullptr, false), '\0');
    ZEP::EncodeToUTF8(text, bytes.data(), false);
    bytes.pop_back(); // the NUL
    return bytes;
}

// The value of each Base64 letter, -1 for every other byte.
constexpr struct Base64Values {
    signed char value[256];
    constexpr Base64Values()
        : value()
    {
        // Built at compile time from the standard Base64 alphabet: A to Z give 0 to 25, a to z
        // give 26 to 51, digits give 52 to 61, '+' gives 62 and '/' gives 63.
        for (int c = 0; c < 256; ++c)
            value[c] = c >= 'A' && c <= 'Z' ? static_cast<signed char>(c - 'A')
                : c >= 'a' && c <= 'z'      ? static_cast<signed char>(c - 'a' + 26)
                : c >= '0' && c <= '9'      ? static_cast<signed char>(c - '0' + 52)
                : c == '+'                  ? 62
                : c == '/'                  ? 63
                                            : -1;
    }
} kBase64Values{};

// Letters of the alphabet and "=": what a piece cut anywhere from a Base64 text holds.
bool IsBase64Piece(std::string_view text)
{
    // Any cut of a valid text passes, since padding may fall in any piece. Order and group
    // boundaries are left to Base64Decoder.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return kBase64Values.value[static_cast<unsigned char>(c)] >= 0 || c == '=';
    });
}

[[nodiscard]] ErrorInfo* Damaged(char const* what)
{
    // Every structural fault gets the same lead text, and what names the part that failed.
    return ZEP::MakeError(String(u"Damaged transfer package:"), ZEP::FromStdUTF8(what));
}

// Decodes Base64 text, given in parts of any length, into a file: whole groups of four letters,
// the last one padded with at most two "=".
class Base64Decoder {
public:
    explicit Base64Decoder(ZEP::WriteableFile& file)
        : out(file)
    {
        // There is room for one chunk plus one group, because Flush runs only once the decoded
        // bytes reach kChunk.
        decoded.reserve(kChunk / 4 * 3 + 3);
    }

    [[nodiscard]] ErrorInfo* Add(std::string_view text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            // Whole groups of four letters, nearly all of a text, go at once.
            while (held == 0 && padding == 0 && i + 4 <= text.size()) {
                int const a = Value(text[i]), b = Value(text[i + 1]), c = Value(text[i + 2]),
                          d = Value(text[i + 3]);
                if ((a | b | c | d) < 0)
                    break;
                uint32_t const bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                char const bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>((bits >> 8) & 0xFF),
                                       static_cast<char>(bits & 0xFF)};
                decoded.append(bytes, 3);
                i += 4;
                if (decoded.size() >= kChunk)
                    if (ErrorInfo* error = Flush())
                        return error;
            }
            // The fast path may have used up the whole text.
            if (i == text.size())
                break;
            char const c = text[i];
            int const value = Value(c);
            if (value < 0 && c != '=')
                return Damaged("not Base64 text");
            // At most two '=' are allowed, and once one is seen only '=' may follow. So "QQ==" is
            // accepted and "Q=Q=" is refused; after a padded group, nothing more may come at all.
            if (c == '=' ? ++padding > 2 : padding > 0)
                return Damaged("not Base64 text");
            // Padding counts as a zero value, so the group still has four sextets.
            group[held++] = c == '=' ? 0 : static_cast<unsigned>(value);
            if (held < 4)
                continue;
            held = 0;
            // The group decodes to three bytes, and one is dropped for each '='. "QQ==" gives 0x41
            // 0x00 0x00, cut to the single byte 0x41.
            uint32_t const bits = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            decoded += static_cast<char>(bits >> 16);
            decoded += static_cast<char>((bits >> 8) & 0xFF);
            decoded += static_cast<char>(bits & 0xFF);
            decoded.resize(decoded.size() - padding);
            if (decoded.size() >= kChunk)
                if (ErrorInfo* error = Flush())
                    return error;
        }
        return nullptr;
    }

    // The text ended: nothing may be left over.
    [[nodiscard]] ErrorInfo* Finish()
    {
        // Letters left over that do not make a whole group mean the text was cut short. For
        // example, "QUJD" followed by "QQ" fails here.
        if (held != 0)
            return Damaged("not Base64 text");
        return Flush();
    }

    // Decoded bytes are written in 1 MiB chunks. Unpack and UnpackText hand over text parts of the
    // same size.
    static constexpr size_t kChunk = size_t(1) << 20;

private:
    // A letter's value, -1 for anything else ("=" included).
    static int Value(char c) { return kBase64Values.value[static_cast<unsigned char>(c)]; }

    [[nodiscard]] ErrorInfo* Flush()
    {
        // decoded is cleared even when the write fails; every caller returns on that error.
        ErrorInfo* error = decoded.empty() ? nullptr : out.WritePrecise(decoded.data(), decoded.size());
        decoded.clear();
        return error;
    }

    ZEP::WriteableFile& out;
    std::string decoded;
    // group holds the sextets of a group being built, possibly across parts, and held counts them.
    // padding counts the '=' seen; it stays set after the last group, so nothing may follow.
    unsigned group[4] = {};
    int held = 0;
    int padding = 0;
};

// Reads transfer.tmp as it is unpacked, piece by piece: each field is checked against the bytes
// the entry has left, each line's data are gathered and decompressed into its wave in the stage
// folder as soon as they are complete. Only the description and one line are held.
class LayoutUnpacker {
public:
    // entrySize is the entry's unpacked size from the zip directory. Every field's size is checked
    // against the part of it still left.
    LayoutUnpacker(String stageFolder, String transferName, uint64_t entrySize)
        : stage(std::move(stageFolder))
        , name(std::move(transferName))
        , left(entrySize)
    {
    }
    // An error still held, because Finish was never called, is deleted here.
    ~LayoutUnpacker() { delete error; }

    // False once the package is found wrong (Error() then says why).
    bool Feed(char const* bytes, size_t n)
    {
        // Each step consumes part of the bytes in the current state, and whatever is left goes to
        // the next pass in the new state. Once an error is set, Feed takes nothing more.
        while (n > 0 && !error) {
            if (state == Done) {
                error = Damaged("bytes follow the last line");
                break;
            }
            size_t const taken = state == Data ? TakeData(bytes, n) : TakeField(bytes, n);
            bytes += taken;
            n -= taken;
        }
        return !error;
    }

    // After the last byte: the error that ended the unpacking, if any (the caller's to delete).
    [[nodiscard]] ErrorInfo* Finish()
    {
        // Running out of bytes in any state but Done means the package was cut short. Only a
        // complete layout has its description written, and that happens after every wave.
        if (!error && state != Done)
            error = Damaged("the package ends early");
        if (!error)
            error = WriteDescription();
        // The error is handed over and forgotten here, so the destructor does not delete what the
        // caller now owns.
        ErrorInfo* result = error;
        error = nullptr;
        return result;
    }

    // The files written into the stage folder, the description last.
    std::vector<std::string> const& Written() const { return written; }

private:
    enum State { DescriptionSize, Description, Count, NameSize, Name, DataSize, Data, Done };

    // Collects the bytes of a number or a text field; returns how many it took.
    size_t TakeField(char const* bytes, size_t n)
    {
        // A number is four bytes, and a text takes the size read just before it. A name of size 6
        // collects its six bytes over as many Feed calls as it takes.
        size_t const wanted = state == Description || state == Name ? fieldSize : 4;
        size_t const take = std::min(n, wanted - field.size());
        field.append(bytes, take);
        // left shrinks with every byte taken, so later size checks compare against the bytes that
        // truly remain.
        left -= take;
        if (field.size() == wanted)
            EndField();
        return take;
    }

    size_t TakeData(char const* bytes, size_t n)
    {
        // No more is taken than the line still needs, which leaves the next line's fields in the
        // same buffer for TakeField.
        size_t const take = static_cast<size_t>(std::min<uint64_t>(n, dataLeft));
        data.insert(data.end(), bytes, bytes + take);
        dataLeft -= take;
        left -= take;
        if (dataLeft == 0)
            EndLine();
        return take;
    }

    uint32_t Number() const
    {
        uint32_t value = 0;
        // The bytes are read least significant first, matching PutNumber: 02 01 00 00 gives 258.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(field[static_cast<size_t>(i)]);
        return value;
    }

    // A UTF-8 text with its NUL as the last byte of the field; false for anything else.
    bool Text(String& text) const
    {
        // The decoded text is encoded again and compared with the bytes. A text that does not
        // survive the round trip, such as one with a NUL inside, is refused rather than changed.
        if (field.empty() || field.back() != '\0')
            return false;
        std::string const bytes(field, 0, field.size() - 1);
        text = ZEP::DecodeFromUTF8(bytes.c_str(), false);
        return ZEP::ToStdUTF8(text) == bytes;
    }

    void EndField()
    {
        switch (state) {
        case DescriptionSize:
            fieldSize = Number();
            // A description needs a size of at least 1, for its NUL, and must fit in what is left.
            // The state still moves on, but Feed stops at the error.
            if (fieldSize == 0 || fieldSize > left)
                error = Damaged("the description does not fit");
            else if (fieldSize > TransferPackage::kMaxDescriptionBytes)
                error = ZEP::MakeError(String(u"Transfer package description is larger than allowed"));
            state = Description;
            break;
        case Description:
            if (!Text(description))
                error = Damaged("the description does not fit");
            state = Count;
            break;
        case Count:
            count = Number();
            // Each line takes at least its two sizes and a NUL.
            if (count > left / 9)
                error = Damaged("the line count does not fit");
            else if (count > TransferPackage::kMaxLines)
                error = ZEP::MakeError(String(u"Transfer package holds more lines than allowed"));
            // A count of zero ends the layout right after the count.
            state = count ? NameSize : Done;
            break;
        case NameSize:
            fieldSize = Number();
            // kMaxNameBytes bounds the name's field, NUL included, before any of it is gathered.
            if (fieldSize == 0 || fieldSize > left || fieldSize > kMaxNameBytes)
                error = Damaged("a line name does not fit");
            state = Name;
            break;
        case Name:
            if (!Text(line))
                error = Damaged("a line name does not fit");
            else if (!TransferPackage::IsBareName(line))
                error = ZEP::MakeError(String(u"Transfer package line name leads out of the folder:"), line);
            state = DataSize;
            break;
        case DataSize:
            // A size that is too large is caught here, before StartLine reserves any room for it.
            dataLeft = Number();
            if (dataLeft > left)
                error = Damaged("a line's data do not fit");
            else if (dataLeft > TransferPackage::kMaxLineBytes)
                error = ZEP::MakeError(String(u"Transfer package line is larger than allowed:"), line);
            else
                StartLine();
            break;
        case Data:
        case Done:
            break;
        }
        field.clear();
    }

    void StartLine()
    {
        data.clear();
        data.reserve(static_cast<size_t>(dataLeft));
        state = Data;
        // A line with no data is ended at once, because no Data bytes will arrive to end it.
        if (dataLeft == 0)
            EndLine();
    }

    // The stage's files are written plainly: each is put on disc as it is moved into place.
    void EndLine()
    {
        // Each wave is named from the transfer name, an underscore and the line name: "act1" and
        // "intro" give act1_intro.wav.
        String const wave = name + u"_" + line + u".wav";
        error = ZEP::WavFile::DecompressInMemory(data.data(), data.size(), line, waveBytes);
        if (!error)
            error = WriteScratch(
                Join(stage, wave),
                std::string_view(reinterpret_cast<char const*>(waveBytes.data()), waveBytes.size()));
        // A repeated line name overwrites the same wave and is listed once, so each file is moved
        // into place once.
        if (!error && seen.insert(ZEP::ToStdUTF8(wave)).second)
            written.push_back(ZEP::ToStdUTF8(wave));
        // After the last counted line the state is Done, and Feed refuses any byte that follows.
        state = ++done < count ? NameSize : Done;
    }

    [[nodiscard]] ErrorInfo* WriteDescription()
    {
        // The description is written after every wave, so it comes last in written and is moved in
        // last.
        String const xmlName = name + u".xml";
        // UTF-8 and its NUL, as a text file is written; nothing for an empty text.
        ErrorInfo* failed = WriteScratch(Join(stage, xmlName),
                                         description.IsEmpty() ? std::string() : Utf8(description) + '\0');
        if (!failed)
            written.push_back(ZEP::ToStdUTF8(xmlName));
        return failed;
    }

    // This is the longest line-name field allowed, in bytes, NUL included.
    static constexpr uint32_t kMaxNameBytes = 4096;

    String const stage;
    String const name;
    uint64_t left; // bytes of the entry not yet taken
    State state = DescriptionSize;
    std::string field;
    size_t fieldSize = 0;
    String description;
    uint32_t count = 0;
    uint32_t done = 0;
    String line;
    uint64_t dataLeft = 0;
    // data holds one line's compressed bytes and waveBytes its decompressed wave. Both are reused
    // from line to line.
    Bytes data;
    Bytes waveBytes;
    // seen holds the wave names already listed, so a repeated line name is listed only once.
    std::set<std::string> seen;
    std::vector<std::string> written;
    // The unpacker owns this error until Finish hands it over.
    ErrorInfo* error = nullptr;
};

// Unpacks the one entry transfer.tmp of the archive file into the stage folder.
[[nodiscard]] ErrorInfo* UnpackArchive(String const& archivePath, String const& stage,
                                       String const& transferName, std::vector<std::string>& written)
{
    // The descriptor is closed on every return path.
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } const archive{::open(ZEP::ToStdUTF8(archivePath).c_str(), O_RDONLY | O_CLOEXEC)};
    if (archive.fd < 0)
        return ZEP::MakeError(String(u"Cannot open file:"), archivePath);
    ZEP::zip::FileInput input(archive.fd);
    std::vector<ZEP::zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    // notArchive separates a file that is not a zip at all from a damaged one.
    if (!ZEP::zip::ReadDirectory(input, entries, problem, notArchive))
        return Damaged(notArchive ? "not a zip archive" : problem.c_str());
    // Only a lone entry with the name Pack gives it is accepted.
    if (entries.size() != 1 || entries[0].name != kZipEntry || entries[0].IsFolder())
        return Damaged("the archive does not hold transfer.tmp alone");
    ZEP::zip::Entry const& entry = entries[0];
    // The unpacked size may be at most 100 times the archive's size, but never under 1 MiB or over
    // 2 GiB. A 50 KiB archive may unpack to 5000 KiB.
    uint64_t const allowed =
        std::min<uint64_t>(kMaxUnpacked, std::max<uint64_t>(1 << 20, input.Size() * 100));
    if (entry.size > allowed)
        return Damaged("the archive unpacks to more than allowed");
    LayoutUnpacker unpacker(stage, transferName, entry.size);
    uint64_t seenBytes = 0;
    bool const read = ZEP::zip::ReadEntry(
        input, entry,
        [&](char const* bytes, size_t n) {
            seenBytes += n;
            // Reading stops once more bytes arrive than the directory states, or as soon as the
            // unpacker finds the package wrong.
            return seenBytes <= entry.size && unpacker.Feed(bytes, n);
        },
        problem);
    // The unpacker's own error comes first, because it tells what was wrong inside the layout.
    ErrorInfo* error = unpacker.Finish();
    if (error)
        return error;
    // A failed read, or a size other than the directory's, is reported even when the layout itself
    // parsed.
    if (!read || seenBytes != entry.size)
        return Damaged(problem.empty() ? "the entry is longer than it says" : problem.c_str());
    written = unpacker.Written();
    return nullptr;
}

// Unpacks a package whose Base64 text read hands over part by part (false at its end, or with
// an error) into folder: decoded into an archive file and unpacked into a stage folder beside
// the target, then moved in, the description last; on any error nothing is moved.
[[nodiscard]] ErrorInfo* UnpackStream(String const& folder, String const& transferName,
                                      std::function<ErrorInfo*(std::string& part, bool& more)> const& read)
{
    // The transfer name becomes part of every file name, so a name with a separator or ".." is
    // refused before anything is written.
    if (!TransferPackage::IsBareName(transferName))
        return ZEP::MakeError(String(u"Transfer name leads out of the folder:"), transferName);
    fs::path const target = PathOf(folder);
    fs::path const stage = target / kUnpacking;
    std::error_code code;
    // A stage left from an earlier run is removed first. create_directories returns false when it
    // creates nothing, so a stage that could not be cleared also ends here.
    fs::remove_all(stage, code);
    if (!fs::create_directories(stage, code))
        return ZEP::MakeError(String(u"Cannot create directory :"), ZEP::FromStdUTF8(stage.string()));
    String const stageFolder = ZEP::FromStdUTF8(stage.string());
    String const archivePath = Join(stageFolder, u"package.zip");

    ErrorInfo* error = nullptr;
    {
        // The archive file is closed at the end of this block, before UnpackArchive reads it back.
        ZEP::WriteableFile archive(archivePath, nullptr);
        error = archive.Open(false);
        if (!error) {
            Base64Decoder decoder(archive);
            std::string part;
            uint64_t total = 0;
            // Parts are asked for until read says there are no more, or something fails. Each part
            // is decoded into the archive file as it arrives.
            for (bool more = true; more && !error;) {
                error = read(part, more);
                total += part.size();
                if (!error)
                    error = decoder.Add(part);
            }
            // An empty text counts as damage, not as an empty package.
            if (!error && total == 0)
                error = Damaged("not Base64 text");
            if (!error)
                error = decoder.Finish();
            // A close failure is joined to any earlier error rather than lost.
            error = ZEP::SafeConcat(error, archive.Close());
        }
    }
    std::vector<std::string> written;
    if (!error)
        error = UnpackArchive(archivePath, stageFolder, transferName, written);
    // Files move into the target in the order written, the description last. The first failure
    // stops the rest, and files already moved stay where they are.
    for (size_t i = 0; i < written.size() && !error; ++i)
        error = ZEP::MoveFileIntoPlace(ZEP::FromStdUTF8((stage / written[i]).string()),
                                       ZEP::FromStdUTF8((target / written[i]).string()));
    // The stage is removed whatever happened, taking the archive and any unmoved files with it.
    fs::remove_all(stage, code);
    return error;
}

} // namespace

TransferPackage::TransferPackage(String folder)
    : folder(std::move(folder))
{
}

// The working files are removed when the package object is destroyed.
TransferPackage::~TransferPackage() { RemoveWorkingFiles(); }

String TransferPackage::WorkingFile(char16_t const* name) const { return Join(folder, name); }

void TransferPackage::RemoveWorkingFiles()
{
    for (char16_t const* name : {kCompressed, kTransferTmp, kTransferZip, kTransferDat, kPieceDat})
        RemoveFile(WorkingFile(name));
}

void TransferPackage::AddLine(String name, String wavePath) { lines.emplace_back(name, wavePath); }

uint32_t TransferPackage::CountPieces(uint64_t size)
{
    // A size up to kPieceSize makes one piece. A larger size is divided by 2^22, rounding up, so
    // 2^22 + 1 gives 2.
    return size <= kPieceSize ? 1 : static_cast<uint32_t>(((size - 1) >> 22) + 1);
}

bool TransferPackage::IsBareName(String const& name)
{
    // The empty name is refused, and so is any name containing "..", even inside a name such as
    // "a..b".
    if (name.IsEmpty() || name.Find(u"..", 0) >= 0)
        return false;
    for (size_t i = 0; i < name.Len(); ++i) {
        char16_t const c = name[i];
        // The separators of either platform, the drive colon and control characters are refused.
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::string TransferPackage::Layout(String const& description,
                                    std::vector<std::pair<std::string, std::string>> const& lines)
{
    // Builds the same layout as Pack, from lines already compressed and held in memory.
    Bytes out;
    PutText(out, Utf8(description));
    PutNumber(out, lines.size());
    for (auto const& [name, data] : lines)
        ZEP::DiscardError(PutLine(out, name, [&data = data](Bytes& to) -> ErrorInfo* {
            to.insert(to.end(), data.begin(), data.end());
            return nullptr;
        })); // adding bytes held in memory cannot fail
    return std::string(out.begin(), out.end());
}

ErrorInfo* TransferPackage::Pack(String descriptionPath)
{
    // WriteBase64File fills textSize.
    uint64_t textSize = 0;
    String description;
    ZEP::ReadableFile file(descriptionPath, nullptr);
    ErrorInfo* error = file.Open();
    if (!error) {
        error = file.ReadTextFile(description);
        // The text is read before closing, and a close failure is joined to any read failure.
        error = ZEP::SafeConcat(error, file.Close());
    }
    if (error)
        return error;

    // The layout is made in memory, each line compressed straight into it (a line's codes take
    // a quarter of its wave's bytes), and zipped there: the package's text is the one file
    // written, synced once.
    std::string const text = Utf8(description);
    // The room is an estimate. Eight bytes cover the description size and line count, plus its
    // bytes and NUL. Each line adds 8 for its two sizes, up to 3 bytes per name character, a NUL,
    // 80 spare, and a quarter of its wave. A 400000-byte wave named "intro" adds 8+15+1+80+100000
    // = 100104. A wave whose size cannot be read adds no data estimate.
    size_t room = 8 + text.size() + 1;
    for (auto const& [name, wave] : lines) {
        std::error_code unknown;
        uintmax_t const waveSize = fs::file_size(PathOf(wave), unknown);
        room += 8 + 3 * name.Len() + 1 + 80 + (unknown ? 0 : static_cast<size_t>(waveSize / 4));
    }
    Bytes layout;
    layout.reserve(room);
    PutText(layout, text);
    PutNumber(layout, lines.size());
    for (auto const& [name, wave] : lines) {
        // Line names are checked here because they become file names when the package is unpacked.
        if (!IsBareName(name))
            return ZEP::MakeError(String(u"A line name must be a bare file name:"), name);
        if ((error = PutLine(layout, Utf8(name), [&wave = wave](Bytes& out) {
                 return ZEP::WavFile::CompressInMemory(wave, out);
             }))) {
            // The line and wave that failed to compress are kept for the caller to report.
            failedLine = name;
            failedWave = wave;
            return error;
        }
        // This is checked after each line, so an oversized transfer stops before the remaining
        // waves are compressed. UnpackArchive allows no more than this.
        if (layout.size() > kMaxUnpacked)
            return ZEP::MakeError(String(u"The lines are too long for one transfer:"), wave);
    }
    std::string archive;
    // The reservation allows for deflate growing the data by up to 1/64 plus headers. The string
    // still grows if more is needed.
    archive.reserve(layout.size() + layout.size() / 64 + 256);
    ZEP::zip::Writer writer([&archive](char const* bytes, size_t n) {
        archive.append(bytes, n);
        return true;
    });
    // The entry gets the name UnpackArchive requires, and the current time as its stamp.
    if (!writer.Add(kZipEntry, ZEP::zip::MemoryInput(layout.data(), layout.size()),
                    ZEP::zip::Method::Deflated, std::time(nullptr)) ||
        !writer.Finish())
        return ZEP::MakeError(String(u"Unable to write zip"));
    // Swapping with an empty vector releases the layout's memory before the Base64 text is
    // written.
    Bytes().swap(layout);
    // Only this one file is written to disc. Send later cuts it into pieces.
    return ZEP::WriteBase64File(archive, WorkingFile(kTransferDat), textSize);
}

ErrorInfo* TransferPackage::Send(ZEP::BasicApplication& app, String endpoint, String transferName,
                                 Parameters const& leading, Parameters const& trailing)
{
    String const text = WorkingFile(kTransferDat);
    std::error_code sizeError;
    uint64_t const textSize = fs::file_size(PathOf(text), sizeError);
    // A missing transfer.dat means Pack has not run or did not finish.
    if (sizeError)
        return ZEP::MakeError(String(u"The transfer has not been packed:"), text);
    uint32_t const count = CountPieces(textSize);
    String const piece = WorkingFile(kPieceDat);
    for (uint32_t label = 1; label <= count; ++label) {
        // Piece n starts at (n - 1) pieces of kPieceSize, and the last piece takes whatever
        // remains.
        uint64_t const start = (label - 1) * kPieceSize;
        uint64_t const size = std::min(textSize - start, kPieceSize);
        ErrorInfo* error = nullptr;
        // A single piece is uploaded straight from transfer.dat. When there are several, each is
        // first copied into transferpiece.dat.
        if (count > 1) {
            std::string bytes(static_cast<size_t>(size), '\0');
            ZEP::ReadableFile file(text, nullptr);
            if (!(error = file.Open()) && !(error = file.SetFilePtr(static_cast<size_t>(start))))
                error = file.ReadFile(bytes.data(), bytes.size());
            error = ZEP::SafeConcat(error, file.Close());
            if (!error)
                error = WriteWhole(piece, bytes);
        }
        if (!error) {
            ZEP::SoapHandle request = MakeServiceRequest(endpoint, {});
            ZEP::SimpleSoap* soap = request.GetItem();
            // The leading parameters go first, then the four piece parameters, then the trailing
            // ones.
            for (auto const& [name, value] : leading)
                soap->AddParameter(name, value);
            soap->AddParameter(u"DatSize", String() << static_cast<int64_t>(size));
            soap->AddParameter(u"DatName", transferName);
            soap->AddParameter(u"TotalDats", String() << static_cast<int64_t>(count));
            soap->AddParameter(u"DatLabel", String() << static_cast<int64_t>(label));
            for (auto const& [name, value] : trailing)
                soap->AddParameter(name, value);
            soap->AddFileUploadParam(count > 1 ? piece : text);
            error = SendServiceRequest(app, request);
            // The service's refusal text, if any, is kept for the caller.
            if (error)
                refusal = ServiceRefusal(request);
        }
        // Sending stops at the first piece that fails, and the error names it, for example "(piece
        // 2 of 3)".
        if (error)
            return error->AppendText(String(u"(piece ") << static_cast<int64_t>(label) << u" of "
                                                        << static_cast<int64_t>(count) << u")");
    }
    return nullptr;
}

ErrorInfo* TransferPackage::Receive(ZEP::BasicApplication& app,
                                    std::function<ZEP::SoapHandle(uint32_t)> const& ask,
                                    char16_t const* infoTag, String folder, String& transferName,
                                    bool* noPiece)
{
    {
        std::error_code ignored;
        // Errors are ignored here; opening the file below reports a folder that is missing.
        fs::create_directories(PathOf(folder), ignored);
    }
    String name;
    String path;
    std::unique_ptr<ZEP::WriteableFile> file;
    // Closes and removes the partial file before handing the error on.
    auto fail = [&](ErrorInfo* error) {
        if (file) {
            DiscardError(file->Close()); // the partial file is removed next
            RemoveFile(path);
        }
        return error;
    };
    uint32_t count = 0;
    // The loop always asks for piece 1, then goes on to the count that each reply gives. A reply
    // without Filecount sets the count to 0, which ends the loop after that piece.
    for (uint32_t number = 1; number == 1 || number <= count; ++number) {
        ZEP::SoapHandle request = ask(number);
        if (ErrorInfo* error = SendServiceRequest(app, request))
            return fail(error);
        ZEP::XMLTag* top = request.GetItem()->TopTag();
        ZEP::XMLTag* filecount = top->FindNestedTag(u"Filecount");
        ZEP::XMLTag* info = infoTag ? top->FindNestedTag(infoTag) : top;
        ZEP::XMLTag* filename = info ? info->FindNestedTag(u"Filename") : nullptr;
        ZEP::XMLTag* data = info ? info->FindNestedTag(u"Data") : nullptr;
        if (filecount) {
            std::string const digits = ZEP::ToStdUTF8(filecount->GetValue());
            // At most four digits are accepted, so stoul cannot overflow before the count is
            // checked against kMaxPieces.
            if (digits.empty() || digits.size() > 4 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return fail(
                    ZEP::MakeError(String(u"The reply's Filecount is not a number:"), filecount->GetValue()));
            count = static_cast<uint32_t>(std::stoul(digits));
            if (count > kMaxPieces)
                return fail(
                    ZEP::MakeError(String(u"The reply's Filecount is too large:"), filecount->GetValue()));
        } else {
            count = 0;
        }
        // When the caller passes noPiece, a first reply without Filename or Data means there is
        // nothing to receive. It returns success with noPiece set.
        if ((!filename || !data) && noPiece && number == 1) {
            *noPiece = true;
            return nullptr;
        }
        if (!filename || !data)
            return fail(ZEP::MakeError(String(u"The reply holds no Filename or Data")));
        // Every piece must name the same file as the first, and that name must be bare, because it
        // becomes the file's name.
        if (!IsBareName(filename->GetValue()) || (file && filename->GetValue() != name))
            return fail(ZEP::MakeError(String(u"The reply's Filename is not a file name of the transfer:"),
                                       filename->GetValue()));
        std::string const text = ZEP::ToStdUTF8(data->GetValue());
        // Each piece must be no larger than kPieceSize and hold only Base64 letters and '='.
        // Decoding checks their order later.
        if (text.size() > kPieceSize || !IsBase64Piece(text))
            return fail(ZEP::MakeError(String(u"The reply's Data is not a piece of a transfer")));
        if (!file) {
            name = filename->GetValue();
            // The received text is stored in a file named after Filename, with ".dat" added.
            path = Join(folder, name + u".dat");
            file = std::make_unique<ZEP::WriteableFile>(path, nullptr);
            if (ErrorInfo* error = file->Open(false)) {
                file.reset();
                return error;
            }
        }
        // An empty piece writes nothing, but it still counts as received.
        if (!text.empty())
            if (ErrorInfo* error = file->WritePrecise(text.data(), text.size()))
                return fail(error);
    }
    // The loop has run at least once and either returned or opened the file, so file is set here.
    if (ErrorInfo* error = file->Close()) {
        RemoveFile(path);
        return error;
    }
    // transferName is set only when every piece has arrived and the file has closed.
    transferName = name;
    return nullptr;
}

ErrorInfo* TransferPackage::Unpack(String folder, String datName, String transferName)
{
    String const path = Join(folder, datName);
    ZEP::ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open())
        return error;
    uint64_t left = file.GetFileSize();
    ErrorInfo* error =
        left > kMaxText ? ZEP::MakeError(String(u"File too large for a transfer:"), path) : nullptr;
    if (!error)
        error = UnpackStream(folder, transferName, [&](std::string& part, bool& more) {
            // The file is read in parts of kChunk, and more turns false with the part that reaches
            // the end of the file.
            part.resize(static_cast<size_t>(std::min<uint64_t>(left, Base64Decoder::kChunk)));
            left -= part.size();
            more = left > 0;
            return part.empty() ? nullptr : file.ReadFile(part.data(), part.size());
        });
    // The file's close error is joined to any unpacking error.
    return ZEP::SafeConcat(error, file.Close());
}

ErrorInfo* TransferPackage::UnpackText(std::string const& text, String folder, String transferName)
{
    size_t at = 0;
    return UnpackStream(folder, transferName, [&](std::string& part, bool& more) {
        // The text is handed over in kChunk slices. An empty text gives one empty part, which
        // UnpackStream reports as damaged.
        part.assign(text, at, Base64Decoder::kChunk);
        at += part.size();
        more = at < text.size();
        return nullptr;
    });
}

ErrorInfo* ProductionStore::UnpackRecordingFile(String folder, String datName)
{
    String extension;
    // The transfer name is the dat name without its extension.
    return TransferPackage::Unpack(folder, datName, ZEP::RemoveExtension(datName, extension));
}

ErrorInfo* ProductionStore::UnpackMixFile(String folder, String datName)
{
    // The last four characters are dropped whatever they are. A name shorter than four gives an
    // empty transfer name, which UnpackStream refuses.
    return TransferPackage::Unpack(folder, datName, datName.Left(datName.Len() < 4 ? 0 : datName.Len() - 4));
}
