// Packing, sending, receiving and unpacking of transfer packages.
#include "store/TransferPackage.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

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

constexpr char16_t kCompressed[] = u"compressed.wav";
constexpr char16_t kTransferTmp[] = u"transfer.tmp";
constexpr char16_t kTransferZip[] = u"transfer.zip";
constexpr char16_t kTransferDat[] = u"transfer.dat";
constexpr char16_t kPieceDat[] = u"transferpiece.dat";
// Where a received package is unpacked before it is moved into its folder.
constexpr char kUnpacking[] = "transfer.unpacking";
// The one entry of the zip archive, as the archive names it.
constexpr char kZipEntry[] = ".\\transfer.tmp";
constexpr uint64_t kMaxText = uint64_t(TransferPackage::kMaxPieces) * TransferPackage::kPieceSize;
// What a package may unpack to: as the zip layer allows.
constexpr uint64_t kMaxUnpacked = uint64_t(2) << 30;

fs::path PathOf(String const& path) { return fs::path(ZEP::ToStdUTF8(path)); }

String Join(String const& folder, String const& name)
{
    return folder + ZEP::BaseFile::GetDirSeparator() + name;
}

void RemoveFile(String const& path)
{
    std::error_code ignored;
    fs::remove(PathOf(path), ignored);
}

ErrorInfo* ReadWhole(String const& path, std::string& bytes, uint64_t limit)
{
    ZEP::ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open())
        return error;
    uint64_t const size = file.GetFileSize();
    if (size > limit)
        return ZEP::MakeError(String(u"File too large for a transfer:"), path);
    bytes.resize(static_cast<size_t>(size));
    ErrorInfo* error = size ? file.ReadFile(bytes.data(), bytes.size()) : nullptr;
    return ZEP::SafeConcat(error, file.Close());
}

ErrorInfo* WriteWhole(String const& path, std::string_view bytes) { return ZEP::ReplaceFile(path, bytes); }

void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Utf8(String const& text)
{
    std::string bytes(ZEP::EncodeToUTF8(text, nullptr, false), '\0');
    ZEP::EncodeToUTF8(text, bytes.data(), false);
    return bytes; // NUL included
}

bool IsBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Letters of the alphabet and "=": what a piece cut anywhere from a Base64 text holds.
bool IsBase64Piece(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsBase64Letter(c) || c == '='; });
}

// Whole groups of four letters, the last one padded with at most two "=".
bool IsBase64Text(std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;
    size_t const padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2
        : !text.empty() && text.back() == '='                               ? 1
                                                                            : 0;
    return std::all_of(text.begin(), text.end() - padding, IsBase64Letter);
}

// Reads the fields of transfer.tmp, each checked against the bytes that are left.
class LayoutReader {
public:
    explicit LayoutReader(std::string_view bytes)
        : rest(bytes)
    {
    }

    bool Number(uint32_t& value)
    {
        if (rest.size() < 4)
            return false;
        value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(rest[i]);
        rest.remove_prefix(4);
        return true;
    }

    bool Bytes(std::string_view& field)
    {
        uint32_t size = 0;
        if (!Number(size) || size > rest.size())
            return false;
        field = rest.substr(0, size);
        rest.remove_prefix(size);
        return true;
    }

    // A UTF-8 text with its NUL as the last byte of the field; false for anything else.
    bool Text(String& text)
    {
        std::string_view field;
        if (!Bytes(field) || field.empty() || field.back() != '\0')
            return false;
        std::string const bytes(field.substr(0, field.size() - 1));
        text = ZEP::DecodeFromUTF8(bytes.c_str(), false);
        return ZEP::ToStdUTF8(text) == bytes;
    }

    size_t Left() const { return rest.size(); }

private:
    std::string_view rest;
};

struct Line {
    String name;
    std::string_view data;
};

ErrorInfo* Damaged(char const* what)
{
    return ZEP::MakeError(String(u"Damaged transfer package:"), ZEP::FromStdUTF8(what));
}

// The description and the lines of transfer.tmp, or an error naming what is wrong.
ErrorInfo* ReadLayout(std::string_view bytes, String& description, std::vector<Line>& lines)
{
    LayoutReader reader(bytes);
    uint32_t count = 0;
    if (!reader.Text(description))
        return Damaged("the description does not fit");
    // Each line takes at least its two sizes and a NUL.
    if (!reader.Number(count) || count > reader.Left() / 9)
        return Damaged("the line count does not fit");
    for (uint32_t i = 0; i < count; ++i) {
        Line line;
        if (!reader.Text(line.name))
            return Damaged("a line name does not fit");
        if (!TransferPackage::IsBareName(line.name))
            return ZEP::MakeError(String(u"Transfer package line name leads out of the folder:"), line.name);
        if (!reader.Bytes(line.data))
            return Damaged("a line's data do not fit");
        lines.push_back(line);
    }
    if (reader.Left() != 0)
        return Damaged("bytes follow the last line");
    return nullptr;
}

// The one entry transfer.tmp of the zip archive.
ErrorInfo* ReadArchive(std::string const& archive, std::string& layout)
{
    ZEP::zip::MemoryInput input(archive.data(), archive.size());
    std::vector<ZEP::zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    if (!ZEP::zip::ReadDirectory(input, entries, problem, notArchive))
        return Damaged(notArchive ? "not a zip archive" : problem.c_str());
    if (entries.size() != 1 || entries[0].name != kZipEntry || entries[0].IsFolder())
        return Damaged("the archive does not hold transfer.tmp alone");
    ZEP::zip::Entry const& entry = entries[0];
    uint64_t const allowed =
        std::min<uint64_t>(kMaxUnpacked, std::max<uint64_t>(1 << 20, archive.size() * 100));
    if (entry.size > allowed)
        return Damaged("the archive unpacks to more than allowed");
    layout.clear();
    layout.reserve(entry.size);
    if (!ZEP::zip::ReadEntry(
            input, entry,
            [&](char const* bytes, size_t n) {
                layout.append(bytes, n);
                return layout.size() <= entry.size;
            },
            problem))
        return Damaged(problem.empty() ? "the entry is longer than it says" : problem.c_str());
    return nullptr;
}

// Writes the description and the waves into stage; the files written, by name.
ErrorInfo* WriteStaged(fs::path const& stage, String const& transferName, String const& description,
                       std::vector<Line> const& lines, std::vector<std::string>& written)
{
    String const stageFolder = ZEP::FromStdUTF8(stage.string());
    String const xmlName = transferName + u".xml";
    ErrorInfo* error =
        ZEP::ReplaceTextFile(Join(stageFolder, xmlName), description, true, ZEP::BaseFile::Utf8);
    if (error)
        return error;
    String const compressed = Join(stageFolder, kCompressed);
    std::set<std::string> seen;
    for (Line const& line : lines) {
        String const wave = transferName + u"_" + line.name + u".wav";
        error = WriteWhole(compressed, line.data);
        if (!error)
            error = ZEP::WavFile::Decompress(compressed, Join(stageFolder, wave));
        RemoveFile(compressed);
        if (error)
            return error;
        if (seen.insert(ZEP::ToStdUTF8(wave)).second)
            written.push_back(ZEP::ToStdUTF8(wave));
    }
    // The description comes last, so that it never lists a wave that is not there yet.
    written.push_back(ZEP::ToStdUTF8(xmlName));
    return nullptr;
}

} // namespace

TransferPackage::TransferPackage(String folder)
    : folder(std::move(folder))
{
}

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
    return size <= kPieceSize ? 1 : static_cast<uint32_t>(((size - 1) >> 22) + 1);
}

bool TransferPackage::IsBareName(String const& name)
{
    if (name.IsEmpty() || name.Find(u"..", 0) >= 0)
        return false;
    for (size_t i = 0; i < name.Len(); ++i) {
        char16_t const c = name[i];
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::string TransferPackage::Layout(String const& description,
                                    std::vector<std::pair<std::string, std::string>> const& lines)
{
    std::string const text = Utf8(description);
    size_t total = 8 + text.size();
    for (auto const& [name, data] : lines)
        total += 8 + name.size() + 1 + data.size();
    std::string out;
    out.reserve(total);
    Put32(out, static_cast<uint32_t>(text.size()));
    out += text;
    Put32(out, static_cast<uint32_t>(lines.size()));
    for (auto const& [name, data] : lines) {
        Put32(out, static_cast<uint32_t>(name.size() + 1));
        out += name;
        out += '\0';
        Put32(out, static_cast<uint32_t>(data.size()));
        out += data;
    }
    return out;
}

ErrorInfo* TransferPackage::Pack(String descriptionPath)
{
    uint64_t textSize = 0;
    String description;
    ZEP::ReadableFile file(descriptionPath, nullptr);
    ErrorInfo* error = file.Open();
    if (!error) {
        error = file.ReadTextFile(description);
        error = ZEP::SafeConcat(error, file.Close());
    }
    if (error)
        return error;

    String const compressed = WorkingFile(kCompressed);
    std::vector<std::pair<std::string, std::string>> packed;
    uint64_t total = 0;
    for (auto const& [name, wave] : lines) {
        if (!IsBareName(name))
            return ZEP::MakeError(String(u"A line name must be a bare file name:"), name);
        RemoveFile(compressed);
        std::string data;
        if ((error = ZEP::WavFile::Compress(wave, compressed)) ||
            (error = ReadWhole(compressed, data, kMaxUnpacked)))
            return error;
        total += data.size();
        if (total > kMaxUnpacked)
            return ZEP::MakeError(String(u"The lines are too long for one transfer:"), wave);
        std::string utf8 = Utf8(name);
        utf8.pop_back();
        packed.emplace_back(std::move(utf8), std::move(data));
    }
    RemoveFile(compressed);
    String const tmp = WorkingFile(kTransferTmp);
    String const zip = WorkingFile(kTransferZip);
    if ((error = WriteWhole(tmp, Layout(description, packed))) ||
        (error = ZEP::CreateZip(tmp, zip, ZEP::zip::Method::Deflated)))
        return error;
    return ZEP::Base64EncodeFile(zip, WorkingFile(kTransferDat), textSize);
}

ErrorInfo* TransferPackage::Send(ZEP::BasicApplication& app, String endpoint, String transferName,
                                 Parameters const& leading, Parameters const& trailing)
{
    String const text = WorkingFile(kTransferDat);
    std::error_code sizeError;
    uint64_t const textSize = fs::file_size(PathOf(text), sizeError);
    if (sizeError)
        return ZEP::MakeError(String(u"The transfer has not been packed:"), text);
    uint32_t const count = CountPieces(textSize);
    String const piece = WorkingFile(kPieceDat);
    for (uint32_t label = 1; label <= count; ++label) {
        uint64_t const start = (label - 1) * kPieceSize;
        uint64_t const size = std::min(textSize - start, kPieceSize);
        ErrorInfo* error = nullptr;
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
        }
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
        fs::create_directories(PathOf(folder), ignored);
    }
    String name;
    String path;
    std::unique_ptr<ZEP::WriteableFile> file;
    auto fail = [&](ErrorInfo* error) {
        if (file) {
            delete file->Close();
            RemoveFile(path);
        }
        return error;
    };
    uint32_t count = 0;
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
        if ((!filename || !data) && noPiece && number == 1) {
            *noPiece = true;
            return nullptr;
        }
        if (!filename || !data)
            return fail(ZEP::MakeError(String(u"The reply holds no Filename or Data")));
        if (!IsBareName(filename->GetValue()) || (file && filename->GetValue() != name))
            return fail(ZEP::MakeError(String(u"The reply's Filename is not a file name of the transfer:"),
                                       filename->GetValue()));
        std::string const text = ZEP::ToStdUTF8(data->GetValue());
        if (text.size() > kPieceSize || !IsBase64Piece(text))
            return fail(ZEP::MakeError(String(u"The reply's Data is not a piece of a transfer")));
        if (!file) {
            name = filename->GetValue();
            path = Join(folder, name + u".dat");
            file = std::make_unique<ZEP::WriteableFile>(path, nullptr);
            if (ErrorInfo* error = file->Open(false)) {
                file.reset();
                return error;
            }
        }
        if (!text.empty())
            if (ErrorInfo* error = file->WritePrecise(text.data(), text.size()))
                return fail(error);
    }
    if (ErrorInfo* error = file->Close()) {
        RemoveFile(path);
        return error;
    }
    transferName = name;
    return nullptr;
}

ErrorInfo* TransferPackage::Unpack(String folder, String datName, String transferName)
{
    std::string text;
    if (ErrorInfo* error = ReadWhole(Join(folder, datName), text, kMaxText))
        return error;
    return UnpackText(text, folder, transferName);
}

ErrorInfo* TransferPackage::UnpackText(std::string const& text, String folder, String transferName)
{
    if (!IsBareName(transferName))
        return ZEP::MakeError(String(u"Transfer name leads out of the folder:"), transferName);
    if (text.empty() || !IsBase64Text(text))
        return Damaged("not Base64 text");
    std::string archive(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()), '\0');
    archive.resize(ZEP::Base64DecodeBuffer(text.c_str(), archive.data()));

    std::string layout;
    String description;
    std::vector<Line> lines;
    if (ErrorInfo* error = ReadArchive(archive, layout))
        return error;
    archive = std::string();
    if (ErrorInfo* error = ReadLayout(layout, description, lines))
        return error;

    fs::path const target = PathOf(folder);
    fs::path const stage = target / kUnpacking;
    std::error_code code;
    fs::remove_all(stage, code);
    if (!fs::create_directories(stage, code))
        return ZEP::MakeError(String(u"Cannot create directory :"), ZEP::FromStdUTF8(stage.string()));
    std::vector<std::string> written;
    ErrorInfo* error = WriteStaged(stage, transferName, description, lines, written);
    for (auto const& name : written) {
        if (error)
            break;
        fs::rename(stage / name, target / name, code);
        if (code)
            error = ZEP::MakeError(String(u"Failed to write to target file:"),
                                   ZEP::FromStdUTF8((target / name).string()));
    }
    fs::remove_all(stage, code);
    return error;
}

ErrorInfo* ProductionStore::UnpackRecordingFile(String folder, String datName)
{
    String extension;
    return TransferPackage::Unpack(folder, datName, ZEP::RemoveExtension(datName, extension));
}

ErrorInfo* ProductionStore::UnpackMixFile(String folder, String datName)
{
    return TransferPackage::Unpack(folder, datName, datName.Left(datName.Len() < 4 ? 0 : datName.Len() - 4));
}
