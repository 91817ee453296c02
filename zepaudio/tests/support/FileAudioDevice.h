// A JUCE device type "File" of named devices driven by a timer thread, so that the back end runs
// with no sound card: inputs deliver a 16-bit WAV file over and over (a steady ramp without one),
// outputs are recorded and written as a 16-bit WAV file when the device stops.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zepaudiotest {

// What an output sample holds before each call of the callback.
constexpr float kUnwritten = 0.75f;

struct FileDeviceSettings {
    std::string name;
    std::vector<double> rates{44100.0, 48000.0, 96000.0};
    std::vector<int> bufferSizes{256, 480, 512, 1024, 2880};
    int inputs = 2;
    int outputs = 2;
    bool failOpen = false; // open answers with an error text
    bool silent = false; // started, it never calls back
    std::string inputWav; // input channel c plays the file's channel c (its last for more)
    std::string outputWav; // written at each stop: the output channels, interleaved
};

FileDeviceSettings MakeDevice(std::string name, int inputs, int outputs);

// The devices the type offers; set before the device manager is initialised.
void SetFileDevices(std::vector<FileDeviceSettings> list);

// Called on a device's thread as it hands a block to the callback (true) and as the callback
// returns (false): a test's window on everything done in the device's calls. Null calls nothing.
using PeriodProbe = void (*)(bool entering);
void SetPeriodProbe(PeriodProbe probe);

class FileAudioDevice : public juce::AudioIODevice {
public:
    FileAudioDevice(FileDeviceSettings input, FileDeviceSettings output);
    ~FileAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }
    juce::String open(juce::BigInteger const& inputChannels, juce::BigInteger const& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Blocks delivered since the last start.
    int Blocks() const { return blocks.load(); }
    // Starts with a callback since the device was made.
    int Starts() const { return starts; }

    // A deleted device's memory is kept and overwritten, never reused: a call on it fails at
    // once instead of reaching whatever device took its place.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory, std::size_t bytes);

private:
    void Run();
    void ReadInput();
    void WriteOutput();

    FileDeviceSettings inputSettings;
    FileDeviceSettings outputSettings;
    bool opened = false;
    double sampleRate = 0.0;
    int bufferSize = 0;
    juce::BigInteger activeInputs;
    juce::BigInteger activeOutputs;
    std::vector<std::vector<float>> inputBuffers;
    std::vector<std::vector<float>> outputBuffers;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::thread timer;
    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    int starts = 0;
    float ramp = 0.0f;
    std::vector<float> inputWave; // interleaved
    int inputWaveChannels = 0;
    size_t inputWaveAt = 0; // frame
    std::vector<float> recorded; // interleaved output channels
};

class FileAudioDeviceType : public juce::AudioIODeviceType {
public:
    FileAudioDeviceType();
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(juce::String const& outputDeviceName,
                                      juce::String const& inputDeviceName) override;
};

} // namespace zepaudiotest
