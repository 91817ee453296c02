// The "adp " compressed transfer files: static members of WavFile working from file to file.
#include "zepsndconv/WavFile.h"

#include "SoundFileLayout.h"
#include "zepgen/ReplaceFile.h"

#include <fstream>
#include <vector>

namespace ZEP {

using SoundFile::Fault;

namespace {

// Opening at the end lets tellg give the length, then the stream seeks back and reads it all;
// false when the file cannot be opened, its size cannot be told, or fewer bytes arrive than that
// size.
bool ReadAll(String const& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(ToStdUTF8(path), std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    std::streamoff const size = in.tellg();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

// The file layer's own error is dropped and replaced by one that names the output path.
[[nodiscard]] ErrorInfo* WriteAll(String const& path, std::vector<unsigned char> const& bytes)
{
    ErrorInfo* error = ReplaceFile(path, {{bytes.data(), bytes.size()}});
    if (!error)
        return nullptr;
    delete error;
    return MakeError(u"Cannot write output file", path);
}

} // namespace

ErrorInfo* WavFile::CompressInMemory(String wavPath, std::vector<unsigned char>& adp)
{
    std::vector<unsigned char> wav;
    // Any failure to read, not only a missing file, gives this message.
    if (!ReadAll(wavPath, wav))
        return MakeError(u"Cannot find input file");
    Fault const fault = SoundFile::CompressImage(wav.data(), wav.size(), adp);
    // The three faults of format share one message without the file's name; every other fault gets
    // the text for its fault, followed by the path.
    switch (fault) {
    case Fault::None:
        return nullptr;
    case Fault::UnsupportedFormat:
    case Fault::NoChannels:
    case Fault::BadSampleWidth:
        return MakeError(u"WAVE Format not supported");
    default:
        return MakeError(SoundFile::WavFaultText(fault), wavPath);
    }
}

// The whole image is compressed in memory first, so no output file is written when the input is
// refused.
ErrorInfo* WavFile::Compress(String wavPath, String adpPath)
{
    std::vector<unsigned char> adp;
    if (ErrorInfo* error = CompressInMemory(wavPath, adp))
        return error;
    return WriteAll(adpPath, adp);
}

ErrorInfo* WavFile::DecompressInMemory(unsigned char const* adp, size_t size, String const& adpName,
                                       std::vector<unsigned char>& wav)
{
    // Each fault of the compressed image has its own message naming adpName; any other fault falls
    // to the last, general one.
    switch (SoundFile::DecompressImage(adp, size, wav)) {
    case Fault::None:
        return nullptr;
    case Fault::TooShort:
        return MakeError(u"Compressed audio file is too short:", adpName);
    case Fault::NoChannels:
        return MakeError(u"Compressed audio file has no channels:", adpName);
    case Fault::HeadersDisagree:
        return MakeError(u"Compressed audio file headers disagree:", adpName);
    case Fault::DataPastEnd:
        return MakeError(u"Compressed audio file is shorter than its headers say:", adpName);
    default:
        return MakeError(u"Not a compressed audio file of one or two channels:", adpName);
    }
}

// The input is read whole and decompressed in memory, so the WAV file is written only when the
// image expands without a fault.
ErrorInfo* WavFile::Decompress(String adpPath, String wavPath)
{
    std::vector<unsigned char> adp;
    if (!ReadAll(adpPath, adp))
        return MakeError(u"Cannot find input file");
    std::vector<unsigned char> wav;
    if (ErrorInfo* error = DecompressInMemory(adp.data(), adp.size(), adpPath, wav))
        return error;
    return WriteAll(wavPath, wav);
}

} // namespace ZEP
