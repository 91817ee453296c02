// The test's message thread (JUCE's message thread, handing application messages to the
// library's handler) and managers whose hooks post the operation messages to it.
#pragma once

#include "support/FileAudioDevice.h"

#include <zepaudio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zepaudiotest {

class MessageThread {
public:
    MessageThread();
    ~MessageThread();

    // Takes the message over; the thread offers it to the handler, then deletes it.
    void Post(ZEP::AppMessage* message);
    // Runs the function on the message thread after what is queued, and waits for it (bounded).
    bool Call(std::function<void()> const& function);
    // The messages offered so far, by name; those naming both managers with the one carried.
    std::vector<std::string> Handled();
    // Messages the handler refused.
    int Refused();
    // While held, nothing queued runs.
    void Hold(bool hold);

private:
    void Run();
    void Enqueue(std::function<void()> item);

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> items;
    bool quitting = false;
    bool held = false;
    int refused = 0;
    std::vector<std::string> handledLog;
    std::thread thread;
};

class TestCaptureManager : public ZEP::zepaudio::AudioCaptureManager {
public:
    explicit TestCaptureManager(MessageThread* thread)
        : thread(thread)
    {
    }
    ZEP::SafeItem<ZEP::ErrorInfo> PostInitAudioInputDevice(ZEP::String device, ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostExitAudioInputDevice(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStartAudioInputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStopAudioInputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStartAudioInputAndOutputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStopAudioInputAndOutputHardware(ZEP::Event*) override;
    MessageThread* thread; // null: nothing is posted
};

class TestOutputManager : public ZEP::zepaudio::AudioOutputManager {
public:
    explicit TestOutputManager(MessageThread* thread)
        : thread(thread)
    {
    }
    ZEP::SafeItem<ZEP::ErrorInfo> PostInitAudioOutputDevice(ZEP::String device, ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostExitAudioOutputDevice(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStartAudioOutputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStopAudioOutputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStartAudioInputAndOutputHardware(ZEP::Event*) override;
    ZEP::SafeItem<ZEP::ErrorInfo> PostStopAudioInputAndOutputHardware(ZEP::Event*) override;
    MessageThread* thread;
};

// A chain's entry written by the test.
class PacketSource : public ZEP::ExternalPushLink {
public:
    // A ring of count buffers of bytes each, all but one written with float value.
    void Fill(int count, size_t bytes, float value);

protected:
    void Process() override {}
};

// A microphone "Mic", speakers "Speakers", the message thread and both managers, whose back end
// is ready.
class AudioRigTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    MessageThread thread;
    TestCaptureManager capture{&thread};
    TestOutputManager output{&thread};
};

// Adds the "File" device type to the back end and initialises its device manager on the message
// thread; true when done.
bool PrepareBackEnd(MessageThread& thread, ZEP::zepaudio::JUCEAudioManagerImp& backEnd);

} // namespace zepaudiotest
