// Starts and stops a capture manager and an output manager as one unit.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>

namespace ZEP {

class AudioCaptureManagerInterface;
class AudioOutputManagerInterface;

class AudioBundle {
public:
    void AddCaptureIface(AudioCaptureManagerInterface* manager) { capture = manager; }
    void AddOutputIface(AudioOutputManagerInterface* manager) { output = manager; }

    // With an output manager, one call on it starts both devices; else the capture manager's own
    // start; an empty bundle does nothing.
    SafeItem<ErrorInfo> StartAudio();
    SafeItem<ErrorInfo> StopAudio();

private:
    AudioCaptureManagerInterface* capture = nullptr; // not owned
    AudioOutputManagerInterface* output = nullptr; // not owned
};

} // namespace ZEP
