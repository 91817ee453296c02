/*
 * Drives one shared JUCE audio device for capture and playback on behalf of the capture and output
 * managers. GetInstance and Release count references to a single instance. InitDeviceManager and
 * InitDevices make the device without opening it, and StartAudioHardware opens it with a rate and
 * buffer size chosen from the stored formats and starts it with AudioCallback. The callback tells
 * each front the format before the first block and signals startedEvent and stoppedEvent. On each
 * block it hands input to the capture manager and fills output from the output manager. running is
 * shared between the caller's thread and the audio thread, and runningLock guards its changes.
 */
#include "zepaudio/JUCEAudioManagerImp.h"

#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"

#include <zeputil/ErrorLog.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>

namespace ZEP::zepaudio {

namespace {

// The one instance and its reference count, both changed only under instanceLock.
Mutex instanceLock;
JUCEAudioManagerImp* instance ZEP_GUARDED_BY(instanceLock) = nullptr;
int references ZEP_GUARDED_BY(instanceLock) = 0;

// True only when WaitOnEvents returns 0, the index of the single event given, within ms.
bool WaitFor(Event& event, int ms)
{
    SVArray<Event*, Event*> events;
    events.Add(&event);
    return WaitOnEvents(events, ms) == 0;
}

// Both conversions go through a UTF-8 std::string.
String FromJuce(juce::String const& text) { return FromStdUTF8(text.toStdString()); }

juce::String ToJuce(String const& text) { return juce::String::fromUTF8(ToStdUTF8(text).c_str()); }

// Channel 0, and channel 1 too when two are wanted and the device has exactly two.
juce::BigInteger ChannelSet(int wanted, int available)
{
    juce::BigInteger set;
    set.setBit(0);
    // Two wanted on a four-channel device still gives channel 0 only.
    if (wanted == 2 && available == 2)
        set.setBit(1);
    return set;
}

// Only channels 0 and 1 are counted, so the result is 0, 1 or 2 whatever the device has.
int CountFirstTwo(juce::BigInteger const& active) { return (active[0] ? 1 : 0) + (active[1] ? 1 : 0); }

} // namespace

// Runs on the audio thread and reads the owner's atomics and fronts without taking runningLock on
// blocks.
class JUCEAudioManagerImp::AudioCallback : public juce::AudioIODeviceCallback {
public:
    explicit AudioCallback(JUCEAudioManagerImp& owner)
        : owner(owner)
    {
    }
    ~AudioCallback() override = default;

    void audioDeviceIOCallbackWithContext(float const* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int samples,
                                          juce::AudioIODeviceCallbackContext const&) override
    {
        // Silence wherever the output manager does not write.
        bool const play = firstBlockSeen && owner.running.load() && owner.outputWanted.load() &&
            owner.outputManager && outputCount > 0;
        // Output is zeroed whenever the output manager will not write, including the first block
        // after each start.
        if (!play)
            for (int i = 0; i < outputCount; ++i)
                if (outputs[i] && samples > 0)
                    std::fill(outputs[i], outputs[i] + samples, 0.0f);
        // The first block after a start is only silenced, and neither front sees it.
        if (!firstBlockSeen) {
            firstBlockSeen = true;
            return;
        }
        if (!owner.running.load() || samples <= 0)
            return;
        try {
            // A mono device passes null as the second buffer. The positions are the owner's
            // counters, which each start resets to 0.
            if (owner.inputWanted.load() && owner.captureManager && inputCount > 0)
                owner.captureManager->AcceptIncomingData(
                    reinterpret_cast<unsigned char const*>(inputs[0]),
                    reinterpret_cast<unsigned char const*>(inputCount > 1 ? inputs[1] : nullptr),
                    typeid(float), samples, inputCount, owner.capturePosition);
            if (play)
                owner.outputManager->WriteOutgoingData(
                    reinterpret_cast<unsigned char*>(outputs[0]),
                    reinterpret_cast<unsigned char*>(outputCount > 1 ? outputs[1] : nullptr), typeid(float),
                    samples, outputCount, owner.playbackPosition);
        } catch (...) {
            // A front's failure ends this block only.
        }
    }

    // Channel counts are capped at two as in CountFirstTwo, and two counted channels choose
    // StereoTwoBuffers. The fronts learn the format before startedEvent releases
    // StartAudioHardware.
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        double const rate = device->getCurrentSampleRate();
        int const frames = device->getCurrentBufferSizeSamples();
        int const inputs = CountFirstTwo(device->getActiveInputChannels());
        int const outputs = CountFirstTwo(device->getActiveOutputChannels());
        if (owner.inputWanted.load() && owner.captureManager)
            owner.captureManager->DeviceStarting(typeid(float), rate, frames, inputs,
                                                 inputs == 2 ? StereoTwoBuffers : Mono);
        if (owner.outputWanted.load() && owner.outputManager)
            owner.outputManager->DeviceStarting(typeid(float), rate, frames, outputs,
                                                outputs == 2 ? StereoTwoBuffers : Mono);
        // Taking runningLock means the signal cannot come while StartAudioHardware still holds
        // that lock around OpenAndStart.
        CritSectionLock hold(&owner.runningLock);
        owner.startedEvent.Set();
    }

    void audioDeviceStopped() override
    {
        CritSectionLock hold(&owner.runningLock);
        // Signals only while running is still true, which StopAudioHardware leaves set until the
        // device has stopped. A stop with running already false signals nothing.
        if (owner.running.load()) {
            owner.running = false;
            owner.stoppedEvent.Set();
        }
    }

    // OpenAndStart resets this before each start, and afterwards only the audio thread writes it.
    bool firstBlockSeen = false;

private:
    JUCEAudioManagerImp& owner;
};

// Formats default to 48000 Hz, 60 ms packets and two channels until SetCaptureFormat or
// SetPlaybackFormat changes them.
JUCEAudioManagerImp::JUCEAudioManagerImp()
    : callback(std::make_unique<AudioCallback>(*this))
    , startedEvent(true)
    , stoppedEvent(true)
    , inputWanted(false)
    , outputWanted(false)
    , deviceManager(std::make_unique<juce::AudioDeviceManager>())
    , devicesSetUp(false)
    , initialised(false)
    , running(false)
    , runningLock("JUCEAudioManagerImp")
    , captureRate(48000.0)
    , playbackRate(48000.0)
    , capturePacketMs(60.0)
    , playbackPacketMs(60.0)
    , captureChannels(2)
    , playbackChannels(2)
    , capturePosition(0)
    , playbackPosition(0)
{
}

// Stops before closing, then closes whatever device the manager still holds, even when CloseDevice
// found it uninitialised.
JUCEAudioManagerImp::~JUCEAudioManagerImp()
{
    StopAudioHardware(true, true);
    CloseDevice();
    deviceManager->closeAudioDevice();
}

// Makes the instance on the first call, and every call adds a reference that needs a matching
// Release.
JUCEAudioManagerImp* JUCEAudioManagerImp::GetInstance()
{
    MutexLock hold(instanceLock);
    if (!instance)
        instance = new JUCEAudioManagerImp;
    ++references;
    return instance;
}

void JUCEAudioManagerImp::Release()
{
    MutexLock hold(instanceLock);
    // A Release on an object that is no longer the instance does nothing, and the last reference
    // deletes it.
    if (instance != this || --references > 0)
        return;
    instance = nullptr;
    references = 0;
    delete this;
}

// Initialises at most once until it fails or CloseDevice runs. A failure is logged and clears
// initialised so a later call tries again, and done is set whether or not it succeeded.
void JUCEAudioManagerImp::InitDeviceManager(Event* done)
{
    if (!initialised) {
        initialised = true;
        juce::String error;
        try {
            // The manager makes its default devices but, given no channels, neither opens them
            // nor starts them with its own callback.
            juce::AudioDeviceManager::AudioDeviceSetup unopened;
            unopened.useDefaultInputChannels = false;
            unopened.useDefaultOutputChannels = false;
            error = deviceManager->initialise(1, 2, nullptr, true, juce::String(), &unopened);
        } catch (...) {
            error = "Unexpected error initialising audio device manager";
        }
        if (error.isNotEmpty()) {
            initialised = false;
            ErrorInfo* logged = MakeError(FromJuce(error));
            LogAndResetError(logged);
        }
    }
    if (done)
        done->Set();
}

// Asks nothing and always reports permission granted.
bool JUCEAudioManagerImp::PreemptiveMicrophonePermissionGranted(bool& asked)
{
    asked = false;
    return true;
}

// Scans every device type and returns their names without duplicates, kept sorted.
VArray<String, String> JUCEAudioManagerImp::GetDeviceNames(bool input)
{
    VArray<String, String> names;
    for (juce::AudioIODeviceType* type : deviceManager->getAvailableDeviceTypes()) {
        type->scanForDevices();
        for (juce::String const& name : type->getDeviceNames(input)) {
            String const text = FromJuce(name);
            if (names.Find(text) < 0)
                names.AddWithSort(text);
        }
    }
    return names;
}

SafeItem<ErrorInfo> JUCEAudioManagerImp::InitDevices(String input, String output)
{
    // The first call, made while both names are empty, only records them. The device is set up
    // from the next call on, and until then OpenAndStart reports that no device is open.
    if (inputName.IsEmpty() && outputName.IsEmpty()) {
        inputName = input;
        outputName = output;
        return SafeItem<ErrorInfo>();
    }
    // Later calls change one side only: the input name when one is given, else the output name.
    if (!input.IsEmpty())
        inputName = input;
    else
        outputName = output;
    try {
        juce::AudioDeviceManager::AudioDeviceSetup setup = deviceManager->getAudioDeviceSetup();
        setup.inputDeviceName = ToJuce(inputName);
        setup.outputDeviceName = ToJuce(outputName);
        // No channels: the manager makes the device but neither opens it nor starts it with its
        // own callback, which takes the manager's callback lock on every block. A start opens it
        // and gives it ours.
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        setup.outputChannels.clear();
        juce::String const error = deviceManager->setAudioDeviceSetup(setup, true);
        // On failure devicesSetUp keeps its earlier value.
        if (error.isNotEmpty())
            return SafeItem<ErrorInfo>(MakeError(FromJuce(error)));
        devicesSetUp = true;
    } catch (...) {
        return SafeItem<ErrorInfo>(MakeError(u"Unexpected error initialising audio devices"));
    }
    return SafeItem<ErrorInfo>();
}

// The format is only stored and the sample type is ignored, so the change takes effect at the next
// OpenAndStart.
SafeItem<ErrorInfo> JUCEAudioManagerImp::SetCaptureFormat(std::type_index, double rate, double packetMs,
                                                          int channels)
{
    captureRate = rate;
    capturePacketMs = packetMs;
    captureChannels = channels;
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> JUCEAudioManagerImp::SetPlaybackFormat(std::type_index, double rate, double packetMs,
                                                           int channels)
{
    playbackRate = rate;
    playbackPacketMs = packetMs;
    playbackChannels = channels;
    return SafeItem<ErrorInfo>();
}

// Walks from the largest value down, keeping each one at least minimum, so it ends on the smallest
// such value, or on the largest when none reaches it. From {44100, 48000, 96000} a minimum of
// 48000 gives 48000 and one of 192000 gives 96000, and an empty list gives 0.
double JUCEAudioManagerImp::ChooseAtLeast(std::vector<double> const& sorted, double minimum)
{
    if (sorted.empty())
        return 0.0;
    double chosen = sorted.back();
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        if (*it >= minimum)
            chosen = *it;
    return chosen;
}

bool JUCEAudioManagerImp::IsRunning()
{
    CritSectionLock hold(&runningLock);
    return running.load();
}

SafeItem<ErrorInfo> JUCEAudioManagerImp::StartAudioHardware(bool input, bool output)
{
    {
        CritSectionLock hold(&runningLock);
        // A start while already running succeeds without doing anything.
        if (running.load())
            return SafeItem<ErrorInfo>();
        SafeItem<ErrorInfo> const error = OpenAndStart(input, output);
        if (error.GetItem())
            return error;
    }
    // The wait is outside the lock because audioDeviceAboutToStart takes runningLock before
    // signalling. On a timeout the device is stopped again.
    if (!WaitFor(startedEvent, deviceWaitMs)) {
        StopAudioHardware(input, output);
        return SafeItem<ErrorInfo>(MakeError(u"The audio device did not start"));
    }
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> JUCEAudioManagerImp::OpenAndStart(bool input, bool output)
{
    juce::AudioIODevice* const currentDevice =
        devicesSetUp ? deviceManager->getCurrentAudioDevice() : nullptr;
    // Until InitDevices has set the device up there is nothing to open.
    if (!currentDevice)
        return SafeItem<ErrorInfo>(MakeError(u"No audio device is open"));
    inputWanted = input;
    outputWanted = output;
    // Cleared before the device starts so the waits see only this start's signals.
    startedEvent.Reset();
    stoppedEvent.Reset();
    try {
        std::vector<double> rates;
        // Rates, buffer sizes and channel names are read before an open device is closed and
        // reopened with the chosen settings.
        for (double rate : currentDevice->getAvailableSampleRates())
            rates.push_back(rate);
        std::sort(rates.begin(), rates.end());
        std::vector<double> sizes;
        for (int size : currentDevice->getAvailableBufferSizes())
            sizes.push_back(size);
        std::sort(sizes.begin(), sizes.end());
        int const deviceInputs = currentDevice->getInputChannelNames().size();
        int const deviceOutputs = currentDevice->getOutputChannelNames().size();
        if (currentDevice->isOpen())
            currentDevice->close();
        if (rates.empty() || sizes.empty())
            return SafeItem<ErrorInfo>(MakeError(u"The audio device offers no sample rate or buffer size"));

        // The wanted rate is the higher of the started directions' rates, and 0 for neither leads
        // to the smallest rate offered.
        double wantedRate = 0.0;
        if (input)
            wantedRate = captureRate;
        if (output)
            wantedRate = std::max(wantedRate, playbackRate);
        double const rate = ChooseAtLeast(rates, wantedRate);
        // At 48000 Hz a 60 ms packet is 2880 frames, and the buffer size becomes the smallest one
        // offered at or above the larger wanted count.
        double const captureFrames = static_cast<int>(rate * capturePacketMs / 1000.0);
        double const playbackFrames = static_cast<int>(rate * playbackPacketMs / 1000.0);
        double wantedFrames = 0.0;
        if (input)
            wantedFrames = captureFrames;
        if (output)
            wantedFrames = std::max(wantedFrames, playbackFrames);
        int const frames = static_cast<int>(ChooseAtLeast(sizes, wantedFrames));

        // The channel sets follow the stored channel counts rather than input and output, so both
        // sides are opened even when only one is started.
        juce::String const error =
            currentDevice->open(ChannelSet(captureChannels, deviceInputs),
                                ChannelSet(playbackChannels, deviceOutputs), rate, frames);
        // A device that did not open stays stopped: the next start tries again.
        if (error.isNotEmpty())
            return SafeItem<ErrorInfo>(MakeError(FromJuce(error)));

        capturePosition = 0;
        playbackPosition = 0;
        // running and firstBlockSeen are set before start so the first callbacks already see this
        // run.
        running = true;
        callback->firstBlockSeen = false;
        currentDevice->start(callback.get());
    } catch (...) {
        running = false;
        return SafeItem<ErrorInfo>(MakeError(u"Unexpected error starting audio devices"));
    }
    return SafeItem<ErrorInfo>();
}

// Both flags are ignored, so the whole device is stopped and closed.
SafeItem<ErrorInfo> JUCEAudioManagerImp::StopAudioHardware(bool, bool)
{
    if (!IsRunning())
        return SafeItem<ErrorInfo>();
    // The stop waits for the block in progress; the audio thread takes the running lock in its
    // stopped callback, so the lock is not held here.
    if (juce::AudioIODevice* const currentDevice = deviceManager->getCurrentAudioDevice()) {
        currentDevice->stop();
        // A timeout here is not reported, and running is cleared below either way.
        WaitFor(stoppedEvent, deviceWaitMs);
        currentDevice->close();
    }
    CritSectionLock hold(&runningLock);
    running = false;
    return SafeItem<ErrorInfo>();
}

// Does nothing before InitDeviceManager has succeeded. Afterwards it closes the current device and
// lets the next InitDeviceManager initialise again.
void JUCEAudioManagerImp::CloseDevice()
{
    if (!initialised)
        return;
    if (juce::AudioIODevice* device = deviceManager->getCurrentAudioDevice())
        device->close();
    initialised = false;
}

// Input and output share one device, so closing either side closes both.
void JUCEAudioManagerImp::CloseInputDevice() { CloseDevice(); }

void JUCEAudioManagerImp::CloseOutputDevice() { CloseDevice(); }

} // namespace ZEP::zepaudio
