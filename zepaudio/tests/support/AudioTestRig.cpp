/*
 * Runs a worker thread that JUCE treats as its message thread, executing queued closures one at a
 * time, and test capture and output managers whose post hooks wrap each operation in a message for
 * it. Post logs each message's name, hands it to the library's handler and counts refusals. Call
 * queues a closure behind everything already queued and polls until it has run. Hold pauses the
 * queue, and the destructor drains it before the thread exits unless it is held. AudioRigTest
 * registers two file devices, prepares the back end, and on teardown releases waits and flushes
 * the queue.
 */
#include "support/AudioTestRig.h"

#include <algorithm>
#include <chrono>

namespace zepaudiotest {

MessageThread::MessageThread()
    : thread([this] { Run(); })
{
}

MessageThread::~MessageThread()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock so Run's wait predicate cannot miss it between its check and its
        // sleep.
        quitting = true;
    }
    wake.notify_all();
    thread.join();
}

void MessageThread::Post(ZEP::AppMessage* message)
{
    // The shared pointer owns the message from here: it is deleted when the queued closure is
    // destroyed, after running or, if never run, when the queue itself is destroyed.
    std::shared_ptr<ZEP::AppMessage> owned(message);
    Enqueue([this, owned] {
        // The log entry is taken before the handler runs, so a refused message still appears in
        // Handled; a message naming both managers gets the side it carries, as in "<name> output".
        std::string entry = ZEP::ToStdUTF8(owned->name);
        if (auto const* both = dynamic_cast<ZEP::zepaudio::AudioBothOperationMessage const*>(owned.get()))
            entry += both->output ? " output" : " capture";
        {
            std::lock_guard<std::mutex> hold(lock);
            handledLog.push_back(entry);
        }
        if (!ZEP::zepaudio::HandleAudioMessage(*owned)) {
            std::lock_guard<std::mutex> hold(lock);
            ++refused;
        }
    });
}

void MessageThread::Enqueue(std::function<void()> item)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        items.push_back(std::move(item));
    }
    wake.notify_all();
}

bool MessageThread::Call(std::function<void()> const& function)
{
    // Shared, so a closure that runs after Call has given up at the deadline still writes to live
    // memory.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Enqueue([function, done] {
        function();
        *done = true;
    });
    // Polls every millisecond for at most 30 seconds; false means the function had not finished by
    // then, and it may still run later.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done->load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> MessageThread::Handled()
{
    std::lock_guard<std::mutex> hold(lock);
    return handledLog;
}

int MessageThread::Refused()
{
    std::lock_guard<std::mutex> hold(lock);
    return refused;
}

void MessageThread::Hold(bool hold_)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        held = hold_;
    }
    wake.notify_all();
}

void MessageThread::Run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        // The 20 ms timeout only bounds each sleep; the checks below decide what happens.
        wake.wait_for(hold, std::chrono::milliseconds(20),
                      [this] { return quitting || (!held && !items.empty()); });
        // Queued items run before quitting is honoured, so the destructor drains the queue; under
        // Hold(true) it exits with items left.
        if (!held && !items.empty()) {
            std::function<void()> item = std::move(items.front());
            items.pop_front();
            // Unlocked while the item runs so that it, or another thread, can Post, Enqueue or
            // read the log without deadlocking.
            hold.unlock();
            item();
            hold.lock();
        } else if (quitting) {
            break;
        }
    }
    hold.unlock();
    // Deleted from the same thread that claimed the role of JUCE's message thread.
    juce::MessageManager::deleteInstance();
}

namespace {

ZEP::SafeItem<ZEP::ErrorInfo> Posted(MessageThread* thread, ZEP::AppMessage* message)
{
    // With no thread the message is deleted unposted; the result is a default SafeItem either way.
    if (thread)
        thread->Post(message);
    else
        delete message;
    return ZEP::SafeItem<ZEP::ErrorInfo>();
}

} // namespace

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostInitAudioInputDevice(ZEP::String device, ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputInitMessage(device, this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostExitAudioInputDevice(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputExitMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostStartAudioInputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputStartMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostStopAudioInputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputStopMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostStartAudioInputAndOutputHardware(ZEP::Event*)
{
    // A both-sides message carries only the manager that posted it; the output side is null here,
    // and TestOutputManager posts the mirror image.
    return Posted(thread, new ZEP::zepaudio::AudioInputOutputStartMessage(this, nullptr));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestCaptureManager::PostStopAudioInputAndOutputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputOutputStopMessage(this, nullptr));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostInitAudioOutputDevice(ZEP::String device, ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioOutputInitMessage(device, this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostExitAudioOutputDevice(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioOutputExitMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostStartAudioOutputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioOutputStartMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostStopAudioOutputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioOutputStopMessage(this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostStartAudioInputAndOutputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputOutputStartMessage(nullptr, this));
}

ZEP::SafeItem<ZEP::ErrorInfo> TestOutputManager::PostStopAudioInputAndOutputHardware(ZEP::Event*)
{
    return Posted(thread, new ZEP::zepaudio::AudioInputOutputStopMessage(nullptr, this));
}

bool PrepareBackEnd(MessageThread& thread, ZEP::zepaudio::JUCEAudioManagerImp& backEnd)
{
    ZEP::Event done(true);
    // True only when the call finished within Call's deadline and the event was signalled; the
    // File type is added before the device manager is initialised, both on the message thread.
    return thread.Call([&] {
        backEnd.GetDeviceManager().addAudioDeviceType(std::make_unique<FileAudioDeviceType>());
        backEnd.InitDeviceManager(&done);
    }) &&
        ZEP::EventSignalled(done);
}

void PacketSource::Fill(int count, size_t bytes, float value)
{
    // bytes counts bytes, so each buffer gets bytes / sizeof(float) samples: 1024 bytes give 256
    // floats of value. Writing stops when BeginWrite returns null.
    GetBuffers().SetProperties(count, bytes);
    while (unsigned char** slot = BeginWrite()) {
        auto* samples = reinterpret_cast<float*>(*slot);
        std::fill(samples, samples + bytes / sizeof(float), value);
        EndWrite();
    }
}

void AudioRigTest::SetUp()
{
    // Mic has 2 inputs and no outputs, Speakers the reverse; they are registered before the back
    // end's device manager is initialised.
    SetFileDevices({MakeDevice("Mic", 2, 0), MakeDevice("Speakers", 0, 2)});
    ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
}

void AudioRigTest::TearDown()
{
    capture.ReleaseWaits();
    output.ReleaseWaits();
    // The empty call returns once everything queued before it has run.
    thread.Call([] {});
}

} // namespace zepaudiotest
