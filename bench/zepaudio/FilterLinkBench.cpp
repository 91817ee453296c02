// CPU per second of 48 kHz stereo float audio in 60 ms packets of the filter link (a low-pass and
// a high-pass per channel, the mean of the two, packets moved through the link's rings), beside
// juce::IIRFilter alone doing the same filtering of the same packets: the block layout filtered
// in place with one copy, the interleaved layout gathered into and scattered from one block per
// channel. cpu_share is CPU seconds per audio second.
#include <zepaudio/AudioFilterManager.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
// 2880 frames at 48 kHz make one 60 ms packet, the same length passed to Initialise and used as
// 0.06 s in Report.
constexpr size_t kFrames = 2880;
constexpr int kPackets = 500; // 30 s of audio per iteration
constexpr double kPi = 3.14159265358979323846;

// Counts the CPU time of every thread in the process, not wall time, so an idle wait adds nothing.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Makes interleaved stereo: i / 2 is the frame index, so both channels of a frame get the same
// sample. The signal is a 440 Hz tone plus a 7 kHz tone. For 500 packets that is 500 × 2880 × 2 =
// 2,880,000 floats.
std::vector<float> Audio(size_t packets)
{
    std::vector<float> audio(packets * kFrames * 2);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = float(0.4 * std::sin(2 * kPi * 440.0 * double(i / 2) / kRate) +
                         0.2 * std::sin(2 * kPi * 7000.0 * double(i / 2) / kRate));
    return audio;
}

// Its Process does nothing. The benchmark writes each packet straight into its buffers, and the
// link reads them from there.
class Source : public ZEP::ExternalPushLink {
protected:
    void Process() override {}
};

// For example, 500 packets are 30 s of audio, so 0.3 CPU seconds gives a cpu_share of 0.01.
void Report(benchmark::State& state, double cpu, int64_t packets)
{
    state.counters["cpu_share"] = cpu / (double(packets) * 0.06);
}

void FilterLink(benchmark::State& state)
{
    auto const layout = static_cast<ZEP::AudioBuffersFormat>(state.range(0));
    std::vector<float> const audio = Audio(kPackets);
    Source source;
    // The second argument is one packet's size in bytes: 2880 × 2 × 4 = 23,040.
    source.GetBuffers().SetProperties(8, kFrames * 2 * sizeof(float));
    ZEP::zepaudio::AudioPushFilterManager link;
    link.LinkToPreceeding(&source);
    link.CoupleToPredecessor();
    // The 1000 and 4000 here are the same numbers as the JUCE side's low-pass and high-pass
    // cutoffs.
    link.SetFiltering(1000, 4000, 0, 0, 0);
    link.Initialise(typeid(float), layout, kRate, 60.0);
    double cpu = 0.0;
    int64_t packets = 0;
    for (auto _ : state) {
        double const start = CpuSeconds();
        for (int p = 0; p < kPackets; ++p) {
            // Each packet is written to the source, and the link's output is then taken and
            // released before the next packet. A null read passes 0 to DoNotOptimize.
            unsigned char** slot = source.BeginWrite();
            std::memcpy(*slot, audio.data() + size_t(p) * kFrames * 2, kFrames * 2 * sizeof(float));
            source.EndWrite();
            unsigned char** out = link.GetBuffers().BeginRead();
            benchmark::DoNotOptimize(out ? (*out)[0] : 0);
            link.GetBuffers().EndRead();
        }
        cpu += CpuSeconds() - start;
        packets += kPackets;
    }
    Report(state, cpu, packets);
}

void JuceFilters(benchmark::State& state)
{
    auto const layout = static_cast<ZEP::AudioBuffersFormat>(state.range(0));
    std::vector<float> const audio = Audio(kPackets);
    // There is one filter pair per channel because each filter keeps its state from packet to
    // packet.
    juce::IIRFilter low[2], high[2];
    for (int c = 0; c < 2; ++c) {
        low[c].setCoefficients(juce::IIRCoefficients::makeLowPass(kRate, 1000.0, 0.5));
        high[c].setCoefficients(juce::IIRCoefficients::makeHighPass(kRate, 4000.0, 0.5));
    }
    std::vector<float> packet(kFrames * 2), lowBlock(kFrames), highBlock(kFrames);
    double cpu = 0.0;
    int64_t packets = 0;
    for (auto _ : state) {
        double const start = CpuSeconds();
        for (int p = 0; p < kPackets; ++p) {
            std::memcpy(packet.data(), audio.data() + size_t(p) * kFrames * 2, kFrames * 2 * sizeof(float));
            for (int c = 0; c < 2; ++c) {
                // In the block layout, channel c is the c-th run of kFrames floats. The high-pass
                // works on a copy and the low-pass in place, and then their mean replaces the
                // block.
                if (layout == ZEP::StereoBlocks) {
                    float* block = packet.data() + size_t(c) * kFrames;
                    std::memcpy(highBlock.data(), block, kFrames * sizeof(float));
                    low[c].processSamples(block, int(kFrames));
                    high[c].processSamples(highBlock.data(), int(kFrames));
                    for (size_t i = 0; i < kFrames; ++i)
                        block[i] = (block[i] + highBlock[i]) * 0.5f;
                } else {
                    // In the interleaved layout, channel c is every second float from offset c. It
                    // is copied into both blocks and the mean is scattered back.
                    for (size_t i = 0; i < kFrames; ++i)
                        lowBlock[i] = highBlock[i] = packet[2 * i + size_t(c)];
                    low[c].processSamples(lowBlock.data(), int(kFrames));
                    high[c].processSamples(highBlock.data(), int(kFrames));
                    for (size_t i = 0; i < kFrames; ++i)
                        packet[2 * i + size_t(c)] = (lowBlock[i] + highBlock[i]) * 0.5f;
                }
            }
            benchmark::DoNotOptimize(packet.data());
        }
        cpu += CpuSeconds() - start;
        packets += kPackets;
    }
    Report(state, cpu, packets);
}

} // namespace

// The layout enum value goes in as range(0), and each benchmark casts it back to a layout.
BENCHMARK(FilterLink)->Arg(ZEP::StereoInterleaved)->Arg(ZEP::StereoBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(JuceFilters)->Arg(ZEP::StereoInterleaved)->Arg(ZEP::StereoBlocks)->Unit(benchmark::kMillisecond);
