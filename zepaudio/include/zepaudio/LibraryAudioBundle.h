// Starts and stops a capture manager and an output manager as one unit.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>

namespace ZEP::zepaudio {

class AudioCaptureManager;
class AudioOutputManager;

class AudioBundle {
public:
    void AddCaptureIface(AudioCaptureManager* manager) { capture = manager; }
    void AddOutputIface(AudioOutputManager* manager) { output = manager; }

    // Both: the output manager's start of both directions, then the capture manager's. One: its own.
    SafeItem<ErrorInfo> StartAudio();
    // Both: the capture manager's stop of both directions, then the output manager's. One: its own.
    SafeItem<ErrorInfo> StopAudio();

private:
    AudioCaptureManager* capture = nullptr; // not owned
    AudioOutputManager* output = nullptr; // not owned
};

} // namespace ZEP::zepaudio
