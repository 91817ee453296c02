/*
 * Simulates JUCE audio devices without hardware. FileAudioDeviceType lists and builds devices from
 * a mutex-guarded registry of named settings, and each device rereads that registry when it opens.
 * open sizes one float buffer per active channel and loads an optional input WAV. start spawns a
 * thread that, about every millisecond, fills inputs from the file or a ramp, marks outputs as
 * unwritten, calls the optional probe around the JUCE callback and records the outputs. stop joins
 * that thread, tells the callback it stopped and writes the recording; deleted devices keep their
 * memory, overwritten, instead of freeing it.
 */
#include "support/FileAudioDevice.h"

#include <zepsndconv/WavFile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zepaudiotest {

namespace {

std::mutex settingsLock;
std::vector<FileDeviceSettings> devices;
// Atomic so a test can change the probe while device threads read it each block.
std::atomic<PeriodProbe> periodProbe{nullptr};

// Returns a copy. An unregistered name yields settings with an empty name, no channels and no
// rates or buffer sizes, which callers detect by the empty name.
FileDeviceSettings Find(juce::String const& name)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    for (FileDeviceSettings const& settings : devices)
        if (name.toStdString() == settings.name)
            return settings;
    FileDeviceSettings none;
    none.inputs = 0;
    none.outputs = 0;
    none.rates.clear();
    none.bufferSizes.clear();
    return none;
}

// Numbers channels from 1: Names("In ", 2) gives "In 1" and "In 2".
juce::StringArray Names(char const* prefix, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add(juce::String(prefix) + juce::String(i + 1));
    return names;
}

} // namespace

FileDeviceSettings MakeDevice(std::string name, int inputs, int outputs)
{
    FileDeviceSettings settings;
    settings.name = std::move(name);
    settings.inputs = inputs;
    settings.outputs = outputs;
    return settings;
}

void SetFileDevices(std::vector<FileDeviceSettings> list)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    // Replaces the whole list; devices already made see the change only at their next open.
    devices = std::move(list);
}

void SetPeriodProbe(PeriodProbe probe) { periodProbe.store(probe, std::memory_order_release); }

FileAudioDevice::FileAudioDevice(FileDeviceSettings input, FileDeviceSettings output)
    : juce::AudioIODevice(juce::String(output.name.empty() ? input.name : output.name), "File")
    , inputSettings(std::move(input))
    , outputSettings(std::move(output))
{
}

// Closing joins the device thread and writes any recording before the members go.
FileAudioDevice::~FileAudioDevice() { close(); }

void* FileAudioDevice::operator new(std::size_t bytes)
{
    if (void* memory = std::malloc(bytes))
        return memory;
    throw std::bad_alloc();
}

void FileAudioDevice::operator delete(void* memory, std::size_t bytes)
{
    // Never destroyed, so the kept blocks stay reachable to the leak checker at exit.
    static std::mutex* lock = new std::mutex;
    static std::vector<void*>* kept = new std::vector<void*>;
    // The block is overwritten with a fixed byte and its address kept, so it is never freed nor
    // handed out again.
    std::memset(memory, 0xdd, bytes);
    std::lock_guard<std::mutex> hold(*lock);
    kept->push_back(memory);
}

juce::StringArray FileAudioDevice::getOutputChannelNames() { return Names("Out ", outputSettings.outputs); }

juce::StringArray FileAudioDevice::getInputChannelNames() { return Names("In ", inputSettings.inputs); }

juce::Array<double> FileAudioDevice::getAvailableSampleRates()
{
    juce::Array<double> rates;
    // The input side's list wins unless it is empty; an output-only device's input settings come
    // from an unmatched Find and have no rates, so the output's are used.
    for (double rate : (inputSettings.rates.empty() ? outputSettings.rates : inputSettings.rates))
        rates.add(rate);
    return rates;
}

juce::Array<int> FileAudioDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    for (int size :
         (inputSettings.bufferSizes.empty() ? outputSettings.bufferSizes : inputSettings.bufferSizes))
        sizes.add(size);
    return sizes;
}

juce::String FileAudioDevice::open(juce::BigInteger const& inputChannels,
                                   juce::BigInteger const& outputChannels, double rate, int size)
{
    // Closing first joins any running thread, so the buffers below are never resized under it.
    close();
    // The registry's present settings of these devices count, not those when it was made.
    for (FileDeviceSettings* settings : {&inputSettings, &outputSettings}) {
        FileDeviceSettings now = Find(juce::String(settings->name));
        // Names not in the registry keep the settings the device was made with.
        if (!now.name.empty())
            *settings = now;
    }
    if (inputSettings.failOpen || outputSettings.failOpen)
        return "The file device cannot be opened";
    sampleRate = rate;
    // A size of 0 or less takes the default of 512.
    bufferSize = size > 0 ? size : getDefaultBufferSize();
    activeInputs = inputChannels;
    // Clears every requested channel bit from the device's count up to 64: with 2 inputs and bits
    // 0 to 3 asked for, only 0 and 1 stay, giving two input buffers of bufferSize floats.
    activeInputs.setRange(inputSettings.inputs, 64, false);
    activeOutputs = outputChannels;
    activeOutputs.setRange(outputSettings.outputs, 64, false);
    inputBuffers.assign(static_cast<size_t>(activeInputs.countNumberOfSetBits()),
                        std::vector<float>(static_cast<size_t>(bufferSize)));
    outputBuffers.assign(static_cast<size_t>(activeOutputs.countNumberOfSetBits()),
                         std::vector<float>(static_cast<size_t>(bufferSize)));
    // The input file is reread at each open, so a changed inputWav applies from then on.
    ReadInput();
    opened = true;
    return {};
}

void FileAudioDevice::close()
{
    stop();
    opened = false;
}

void FileAudioDevice::start(juce::AudioIODeviceCallback* newCallback)
{
    // Ignored unless open, given a callback and not already running.
    if (!opened || !newCallback || callback)
        return;
    // blocks restarts at zero, and starts counts even a silent start.
    blocks = 0;
    ++starts;
    callback = newCallback;
    // A silent device keeps the callback, so isPlaying is true, but never announces the start or
    // starts the thread.
    if (inputSettings.silent || outputSettings.silent)
        return;
    callback->audioDeviceAboutToStart(this);
    // Reset before the thread exists so Run does not see the flag left by the last stop.
    stopping = false;
    timer = std::thread([this] { Run(); });
}

void FileAudioDevice::stop()
{
    stopping = true;
    // Joined before the callback is cleared, so Run never calls a null callback.
    if (timer.joinable())
        timer.join();
    juce::AudioIODeviceCallback* old = callback;
    callback = nullptr;
    // audioDeviceStopped pairs with audioDeviceAboutToStart, both skipped for a silent device.
    if (old && !(inputSettings.silent || outputSettings.silent))
        old->audioDeviceStopped();
    // Every stop, including the one in close, writes what was recorded since the last write.
    WriteOutput();
}

void FileAudioDevice::ReadInput()
{
    inputWave.clear();
    inputWaveChannels = 0;
    inputWaveAt = 0;
    if (inputSettings.inputWav.empty())
        return;
    ZEP::WavFile wave;
    ZEP::ErrorInfo* error = wave.Read(ZEP::FromStdUTF8(inputSettings.inputWav));
    // Only 16-bit files with at least one channel are used; any other, or a read error, leaves the
    // ramp in force.
    if (error || wave.bitsPerSample != 16 || wave.channels == 0) {
        delete error;
        return;
    }
    auto const* samples = reinterpret_cast<short const*>(wave.data);
    for (size_t i = 0; i < wave.dataSize / 2; ++i)
        inputWave.push_back(samples[i] / 32768.0f);
    inputWaveChannels = wave.channels;
}

void FileAudioDevice::WriteOutput()
{
    if (outputSettings.outputWav.empty() || outputBuffers.empty() || recorded.empty())
        return;
    // One WAV channel per active output, at the current rate cut to a whole number.
    ZEP::WavFile wave(static_cast<unsigned short>(outputBuffers.size()), static_cast<unsigned>(sampleRate));
    wave.AppendAudio(recorded.data(), recorded.size() * sizeof(float));
    // The write's error, if any, is deleted unreported.
    delete wave.WriteOut(ZEP::FromStdUTF8(outputSettings.outputWav));
    // Cleared so the next stop writes only the blocks run after this one.
    recorded.clear();
}

void FileAudioDevice::Run()
{
    std::vector<float const*> inputs;
    for (auto& buffer : inputBuffers)
        inputs.push_back(buffer.data());
    std::vector<float*> outputs;
    for (auto& buffer : outputBuffers)
        outputs.push_back(buffer.data());
    juce::AudioIODeviceCallbackContext context;
    while (!stopping.load()) {
        size_t const frames = static_cast<size_t>(bufferSize);
        if (inputWaveChannels > 0) {
            size_t const waveFrames = inputWave.size() / static_cast<size_t>(inputWaveChannels);
            // Input channel c reads file channel min(c, channels - 1), so a mono file feeds the
            // same samples to both inputs of a stereo device; the frame position wraps at the
            // file's end and carries over into the next block.
            for (size_t i = 0; i < frames; ++i, inputWaveAt = (inputWaveAt + 1) % waveFrames)
                for (size_t c = 0; c < inputBuffers.size(); ++c)
                    inputBuffers[c][i] = inputWave[inputWaveAt * static_cast<size_t>(inputWaveChannels) +
                                                   std::min(c, static_cast<size_t>(inputWaveChannels - 1))];
        } else {
            for (auto& buffer : inputBuffers)
                for (float& sample : buffer) {
                    // The ramp climbs by 0.001 up to 0.5, then jumps to -0.5; it continues from
                    // one channel's buffer into the next and across blocks.
                    sample = ramp;
                    ramp = ramp >= 0.5f ? -0.5f : ramp + 0.001f;
                }
        }
        // A real device's buffers hold whatever was there: a mark shows any sample left unwritten.
        for (auto& buffer : outputBuffers)
            std::fill(buffer.begin(), buffer.end(), kUnwritten);
        // Loaded once per block, so the same probe sees both the entering and the leaving call.
        PeriodProbe const probe = periodProbe.load(std::memory_order_acquire);
        if (probe)
            probe(true);
        callback->audioDeviceIOCallbackWithContext(inputs.data(), static_cast<int>(inputs.size()),
                                                   outputs.data(), static_cast<int>(outputs.size()),
                                                   bufferSize, context);
        if (probe)
            probe(false);
        // Recorded frame by frame with the channels interleaved, and only when an output file is
        // named.
        if (!outputSettings.outputWav.empty())
            for (size_t i = 0; i < frames; ++i)
                for (auto const& buffer : outputBuffers)
                    recorded.push_back(buffer[i]);
        // Counted after the callback returns, so Blocks counts completed blocks.
        ++blocks;
        // Faster than real time: the tests need many blocks, not the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FileAudioDeviceType::FileAudioDeviceType()
    : juce::AudioIODeviceType("File")
{
}

juce::StringArray FileAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    std::lock_guard<std::mutex> hold(settingsLock);
    juce::StringArray names;
    for (FileDeviceSettings const& settings : devices)
        if ((wantInputNames ? settings.inputs : settings.outputs) > 0)
            names.add(settings.name);
    return names;
}

int FileAudioDeviceType::getDefaultDeviceIndex(bool) const { return 0; }

int FileAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Matches by name within the list for that direction; a null or unlisted device gives -1.
    return device ? getDeviceNames(asInput).indexOf(device->getName()) : -1;
}

juce::AudioIODevice* FileAudioDeviceType::createDevice(juce::String const& outputDeviceName,
                                                       juce::String const& inputDeviceName)
{
    FileDeviceSettings input = Find(inputDeviceName);
    FileDeviceSettings output = Find(outputDeviceName);
    // A device is made when either name is registered; the other side then has the empty settings
    // from Find.
    if (input.name.empty() && output.name.empty())
        return nullptr;
// The device's own allocation functions pair up, which GCC's check does not see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
    // Allocated by the class's own operator new, so deleting it goes through the operator delete
    // that keeps the block.
    return new FileAudioDevice(input, output);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

} // namespace zepaudiotest
