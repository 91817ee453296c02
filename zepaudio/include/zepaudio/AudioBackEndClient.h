// What the library's capture and output managers share on the device side: their reference to
// the device back end, in which each registers itself, and the waiting of the operations they
// run on the message thread. The back end is null while taken down (between a pause and a
// resume): an opening or a start then answers with an error, a stop or a close does nothing.
#pragma once

#include "zepaudio/LibraryChainFormat.h"

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

namespace ZEP::zepaudio {

class AudioCaptureManager;
class AudioOutputManager;
class JUCEAudioManagerImp;

class AudioBackEndClient {
public:
    AudioBackEndClient(AudioBackEndClient const&) = delete;
    AudioBackEndClient& operator=(AudioBackEndClient const&) = delete;

    void InitDeviceManager(Event* done);
    // Stops a device that runs for this manager and lets its back end go: null until the next
    // ReinstateOnResume, while device operations answer with an error.
    void DetachBackEnd();
    JUCEAudioManagerImp* GetBackEnd() const { return backEnd; }
    // Releases every waiting and later operation: the application is shutting down.
    void ReleaseWaits() { operations.ReleaseWaits(); }

    SafeItem<ErrorInfo> DoStopAudioInputAndOutputHardware() { return StopDevices(true, true); }
    void SetStartAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result);
    void SetStopAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result);

protected:
    // Takes the back end (one reference) for the manager given, which registers itself once it
    // is whole.
    explicit AudioBackEndClient(AudioCaptureManager* capture);
    explicit AudioBackEndClient(AudioOutputManager* output);
    ~AudioBackEndClient() = default;

    // Puts this manager in its place in the back end, or takes it out.
    void SetRegistered(bool registered);
    // Takes the back end again (the same one when it is still held, with its one reference; a
    // new one in place of a taken-down one) and registers this manager in it.
    void TakeBackEndAgain();

    SafeItem<ErrorInfo> InitDevices(String input, String output);
    SafeItem<ErrorInfo> StartDevices(bool input, bool output);
    SafeItem<ErrorInfo> StopDevices(bool input, bool output);
    VArray<String, String> DeviceNames(bool input);

    AudioOperations operations;
    JUCEAudioManagerImp* backEnd; // null while taken down

private:
    bool Registered() const;

    // The manager this is; the other is null.
    AudioCaptureManager* const asCapture;
    AudioOutputManager* const asOutput;
};

} // namespace ZEP::zepaudio
