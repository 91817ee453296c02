/*
 * Plays a wave file into a chain. SetSourceFile reads and checks the file; Initialise sizes the
 * own ring, sets up an AudioStreamConverter from the file's format to the chain's and fills the
 * ring ahead; each ProcessData converts more frames until the file is exhausted, then signals the
 * end event. Packets the full ring cannot take wait in the converter and are offered first on the
 * next call.
 */
#include "zepsndconv/AudioFileSource.h"

#include <platform/resample/SoxrResampler.h>
#include <zepsndconv/WavFile.h>

#include <algorithm>

namespace ZEP {

AudioFileSource::AudioFileSource() = default;

AudioFileSource::~AudioFileSource() = default;

ErrorInfo* AudioFileSource::SetSourceFile(String path, Event* end)
{
    std::unique_ptr<WavFile> read(new WavFile);
    // Every check runs before any member changes, so a failing file leaves the earlier one in
    // place.
    if (ErrorInfo* error = read->Read(path))
        return error;
    if (read->channels != 1 && read->channels != 2)
        return MakeError(u"Wave file to play must have 1 or 2 channels, not", int(read->channels), path);
    if (read->bitsPerSample != 16 && read->bitsPerSample != 32)
        return MakeError(u"Wave file to play must have 16 or 32 bits per sample, not",
                         int(read->bitsPerSample), path);
    if (!platform::resample::SoxrResampler::UsableRate(read->sampleRate))
        return MakeError(u"Wave file to play has an unusable sample rate:", int(read->sampleRate), path);
    // The limit lets the 32-bit copy below keep the whole size.
    if (read->dataSize > UINT32_MAX)
        return MakeError(u"Wave file to play is too long:", path);

    endEvent = end;
    file = std::move(read);
    bitsPerSample = file->bitsPerSample;
    channels = file->channels;
    sampleRate = file->sampleRate;
    dataSize = static_cast<uint32_t>(file->dataSize);
    samples = file->data;
    return nullptr;
}

void AudioFileSource::Initialise(std::type_index type, AudioBuffersFormat format, double rate,
                                 double packetMs)
{
    framesDone = 0;
    tailDelivered = false;
    if (endEvent)
        endEvent->Reset();
    // Counted at the file's rate: 44100 Hz over 10 ms gives 441 frames per packet; with no frame
    // size or packet length, totalFrames is 0 and nothing is converted.
    framesPerPacket = packetMs > 0.0 ? static_cast<uint32_t>(packetMs * sampleRate / 1000.0) : 0;
    unsigned const frameBytes = bitsPerSample / 8u * channels;
    totalFrames = frameBytes && framesPerPacket ? dataSize / frameBytes : 0;

    size_t const sampleBytes = type == std::type_index(typeid(short)) ? 2 : 4;
    // Slots are sized at the chain's rate: float stereo at 48000 Hz over 10 ms is 4 * 480 * 2 =
    // 3840 bytes, in 100 slots.
    size_t bytes = sampleBytes * static_cast<size_t>(std::max(rate * packetMs / 1000.0, 1.0));
    if (format != Mono)
        bytes *= 2;
    int const count = packetMs > 0.0 ? std::max(2, static_cast<int>(1000.0 / packetMs)) : 2;
    GetOwnLinkBuffers().SetProperties(count, bytes);

    if (totalFrames) {
        // Four spare blocks are made up front; when they run out new ones are allocated, and a
        // packet is dropped only if that allocation fails.
        converter.SetPacketDelivery(PacketDelivery::SwapGrowing, 4);
        converter.InitSampling(bitsPerSample == 32 ? std::type_index(typeid(float))
                                                   : std::type_index(typeid(short)),
                               type, channels == 1 ? Mono : StereoInterleaved, sampleRate, framesPerPacket,
                               format, rate, packetMs, false);
    }
    ProcessData();
}

void AudioFileSource::ProcessData()
{
    RotatingFixedBuffers& ring = GetOwnLinkBuffers();
    AudioStreamConverterOutput output(ring);
    if (totalFrames) {
        // Packets still waiting go first; more of the file is converted only when none waits,
        // so that nothing piles up behind a full ring.
        converter.DeliverWaiting(output);
        while (framesDone < totalFrames && !converter.PendingPackets() && ring.TestWrite()) {
            uint64_t const n = std::min<uint64_t>(totalFrames - framesDone, framesPerPacket);
            // The pointer moves by bits per sample times channels times frames done, over 8:
            // 16-bit stereo after 441 frames moves 1764.
            converter.DoSampleConversion(
                static_cast<size_t>(n), samples + bitsPerSample * channels * framesDone / 8, nullptr, output);
            framesDone += n;
        }
        // The tail is taken once, only after the last frames and with room in the ring.
        if (framesDone == totalFrames && !tailDelivered && !converter.PendingPackets() && ring.TestWrite()) {
            converter.DeliverTail(output);
            tailDelivered = true;
        }
    } else {
        tailDelivered = true;
    }
    // An empty file reaches here with both counts at 0 and the tail marked, so its event is set at
    // once; an event already signalled is left alone.
    if (framesDone == totalFrames && tailDelivered && !converter.PendingPackets() && endEvent &&
        !EventSignalled(*endEvent))
        endEvent->Set();
}

RotatingFixedBuffers& AudioPullFileSource::GetPrevLinkBuffers()
{
    ChainLink* prev = GetPreceeding();
    return prev ? prev->GetBuffers() : GetBuffers();
}

RotatingFixedBuffers& AudioPushFileSource::GetPrevLinkBuffers()
{
    ChainLink* prev = GetPreceeding();
    return prev ? prev->GetBuffers() : GetBuffers();
}

void AudioPushFileSource::Process()
{
    RotatingFixedBuffers& prev = GetPrevLinkBuffers();
    // One packet waiting in the preceding ring is released unread before the file's own output
    // advances.
    if (&prev != &GetBuffers() && prev.TestRead())
        prev.EndRead();
    ProcessData();
}

} // namespace ZEP
