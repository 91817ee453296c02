// PCM sound held in memory with its channels, rate and sample width, written to and read
// from canonical 44-byte-header WAV files; also the "adp " compressed transfer files.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/String.h>
#include <zepsndconv/AudioStreamConverter.h>

#include <cstddef>
#include <cstdint>
#include <typeindex>
#include <vector>

namespace ZEP {

class WavFile {
public:
    // 16-bit samples, no data.
    WavFile(unsigned short channels, unsigned int sampleRate);
    // Every field zero; the form Read is used on.
    WavFile();
    ~WavFile();
    WavFile(WavFile const&) = delete;
    WavFile& operator=(WavFile const&) = delete;

    // Appends bytes of 16-bit samples (a byte count). The block grows geometrically, so a long
    // take appended packet by packet costs time in proportion to its length.
    void AppendAudio(short const* samples, size_t bytes);
    // Appends bytes / 4 float samples, each stored as trunc(sample × 32767) in 16 bits, clipped
    // at full scale.
    void AppendAudio(float const* samples, size_t bytes);

    // Writes the 44-byte header and the data; the data are released whatever happens.
    [[nodiscard]] ErrorInfo* WriteOut(String path);
    // Reads a WAV file in one read; a malformed file gives an error and leaves the object as it
    // was. The samples stay where they were read: data points into fileImage; 32-bit integer
    // samples are held as the floats that 32 bits stand for here, in a block of their own.
    [[nodiscard]] ErrorInfo* Read(String path);

    void Normalise();
    void ApplyFadeIn(size_t count);
    void ApplyFadeOut(unsigned int fadeMs, unsigned int cutMs);
    void DiscardTrailingSilence(double percent);

    // Rewrites a WAV file as short or float samples in the given layout and rate.
    [[nodiscard]] static ErrorInfo* Convert(String path, std::type_index sampleType,
                                            AudioBuffersFormat format, double sampleRate);
    static bool IsCorrupt(String path);
    static void PrintSoundLevelAnalysis(String wavPath, String textPath);
    static double GetMeanSoundLevelPercentage(String path);
    static void MakeStylisedWavFile(String path, unsigned short channels, unsigned int sampleRate);

    // A 16-bit mono or stereo WAV file to an "adp " file of 4-bit IMA ADPCM codes, and back.
    [[nodiscard]] static ErrorInfo* Compress(String wavPath, String adpPath);
    // As Compress, the "adp " image added at the end of adp instead of written.
    [[nodiscard]] static ErrorInfo* CompressInMemory(String wavPath, std::vector<unsigned char>& adp);
    [[nodiscard]] static ErrorInfo* Decompress(String adpPath, String wavPath);
    // As Decompress, from the "adp " image in memory into the WAV image wav; an error names
    // adpName.
    [[nodiscard]] static ErrorInfo* DecompressInMemory(unsigned char const* adp, size_t size,
                                                       String const& adpName,
                                                       std::vector<unsigned char>& wav);

    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bitsPerSample;
    size_t dataSize;
    unsigned char* data;
    size_t fileSize;
    unsigned char* fileImage;

private:
    // Makes room for bytes more at the end of data, growing the block by half, and gives
    // where they go; dataSize then counts them.
    unsigned char* GrowBy(size_t bytes);
    void FreeData();

    unsigned char* block; // the block this object gave data, and its size; data may hold less
    size_t blockSize;
    unsigned char* imageData; // the samples within fileImage that Read gave data; not freed apart
    bool widenedOnRead; // Read turned the file's 32-bit integers into floats
};

} // namespace ZEP
