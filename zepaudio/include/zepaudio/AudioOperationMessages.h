// The operation messages through which the managers' device work reaches the message thread,
// the handler that the application offers every application message, and the bundle that
// starts and stops both managers as one unit.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zeputil/AudioMainThreadOperationMessage.h>

#include <memory>

namespace ZEP::zepaudio {

class AudioCaptureManager;
class AudioOutputManager;

// The managers are not owned; one may be null where the message serves either.
class AudioDeviceInitMessage : public AudioMainThreadOperationMessage {
public:
    AudioDeviceInitMessage(AudioCaptureManager* capture, AudioOutputManager* output, Event* done)
        : AudioMainThreadOperationMessage(u"AudioDeviceInitMessage")
        , capture(capture)
        , output(output)
        , done(done)
    {
    }
    AudioCaptureManager* capture;
    AudioOutputManager* output;
    Event* done;
};

class AudioInputInitMessage : public AudioMainThreadOperationMessage {
public:
    AudioInputInitMessage(String device, AudioCaptureManager* capture)
        : AudioMainThreadOperationMessage(u"AudioInputInitMessage")
        , device(device)
        , capture(capture)
    {
    }
    String device;
    AudioCaptureManager* capture;
};

class AudioOutputInitMessage : public AudioMainThreadOperationMessage {
public:
    AudioOutputInitMessage(String device, AudioOutputManager* output)
        : AudioMainThreadOperationMessage(u"AudioOutputInitMessage")
        , device(device)
        , output(output)
    {
    }
    String device;
    AudioOutputManager* output;
};

// A message naming one capture manager.
class AudioCaptureOperationMessage : public AudioMainThreadOperationMessage {
public:
    AudioCaptureOperationMessage(String name, AudioCaptureManager* capture)
        : AudioMainThreadOperationMessage(name)
        , capture(capture)
    {
    }
    AudioCaptureManager* capture;
};

// A message naming one output manager.
class AudioOutputOperationMessage : public AudioMainThreadOperationMessage {
public:
    AudioOutputOperationMessage(String name, AudioOutputManager* output)
        : AudioMainThreadOperationMessage(name)
        , output(output)
    {
    }
    AudioOutputManager* output;
};

// A message naming both managers.
class AudioBothOperationMessage : public AudioMainThreadOperationMessage {
public:
    AudioBothOperationMessage(String name, AudioCaptureManager* capture, AudioOutputManager* output)
        : AudioMainThreadOperationMessage(name)
        , capture(capture)
        , output(output)
    {
    }
    AudioCaptureManager* capture;
    AudioOutputManager* output;
};

class AudioInputExitMessage : public AudioCaptureOperationMessage {
public:
    explicit AudioInputExitMessage(AudioCaptureManager* capture)
        : AudioCaptureOperationMessage(u"AudioInputExitMessage", capture)
    {
    }
};

class AudioInputStartMessage : public AudioCaptureOperationMessage {
public:
    explicit AudioInputStartMessage(AudioCaptureManager* capture)
        : AudioCaptureOperationMessage(u"AudioInputStartMessage", capture)
    {
    }
};

class AudioInputStopMessage : public AudioCaptureOperationMessage {
public:
    explicit AudioInputStopMessage(AudioCaptureManager* capture)
        : AudioCaptureOperationMessage(u"AudioInputStopMessage", capture)
    {
    }
};

class AudioOutputExitMessage : public AudioOutputOperationMessage {
public:
    explicit AudioOutputExitMessage(AudioOutputManager* output)
        : AudioOutputOperationMessage(u"AudioOutputExitMessage", output)
    {
    }
};

class AudioOutputStartMessage : public AudioOutputOperationMessage {
public:
    explicit AudioOutputStartMessage(AudioOutputManager* output)
        : AudioOutputOperationMessage(u"AudioOutputStartMessage", output)
    {
    }
};

class AudioOutputStopMessage : public AudioOutputOperationMessage {
public:
    explicit AudioOutputStopMessage(AudioOutputManager* output)
        : AudioOutputOperationMessage(u"AudioOutputStopMessage", output)
    {
    }
};

class AudioInputOutputStartMessage : public AudioBothOperationMessage {
public:
    AudioInputOutputStartMessage(AudioCaptureManager* capture, AudioOutputManager* output)
        : AudioBothOperationMessage(u"AudioInputOutputStartMessage", capture, output)
    {
    }
};

class AudioInputOutputStopMessage : public AudioBothOperationMessage {
public:
    AudioInputOutputStopMessage(AudioCaptureManager* capture, AudioOutputManager* output)
        : AudioBothOperationMessage(u"AudioInputOutputStopMessage", capture, output)
    {
    }
};

// On the message thread: carries out one of the eleven operation messages and completes it;
// false for any other message.
bool HandleAudioMessage(AppMessage const& message);

} // namespace ZEP::zepaudio
