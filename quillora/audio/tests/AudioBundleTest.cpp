// The bundle starts and stops its managers as one unit.
#include "audio/AudioBundle.h"
#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZEP;

namespace {

// Every fake appends its hardware calls here; each case clears it just before starting, so only
// that case's start and stop are compared.
std::vector<std::string> calls;

// Each start or stop records its call and returns an error whose text names it, so the test can
// tell which manager's result the bundle handed back.
class FakeCapture : public AudioCaptureManagerInterface {
public:
    int EnforcedChannelCount() override { return 1; }
    String GetDeviceName() override { return u"Mic"; }
    void SetDeviceName(String) override {}
    void DeviceStarting(std::type_index, double, int, int, AudioBuffersFormat) override {}
    bool AcceptIncomingData(unsigned char const*, unsigned char const*, std::type_index, int, int,
                            int&) override
    {
        return true;
    }
    SafeItem<ErrorInfo> StartAudioInputHardware() override
    {
        calls.push_back("capture start");
        return SafeItem<ErrorInfo>(MakeError(u"capture start"));
    }
    SafeItem<ErrorInfo> StopAudioInputHardware() override
    {
        calls.push_back("capture stop");
        return SafeItem<ErrorInfo>(MakeError(u"capture stop"));
    }
};

class FakeOutput : public AudioOutputManagerInterface {
public:
    int EnforcedChannelCount() override { return 2; }
    String GetDeviceName() override { return u"Speakers"; }
    void SetDeviceName(String) override {}
    void DeviceStarting(std::type_index, double, int, int, AudioBuffersFormat) override {}
    int WriteOutgoingData(unsigned char*, unsigned char*, std::type_index, int, int, int&) override
    {
        return 0;
    }
    // The recorded text shows whether the bundle passed the capture manager along.
    SafeItem<ErrorInfo> StartAudioOutputHardware(AudioCaptureManagerInterface* capture) override
    {
        calls.push_back(capture ? "output start with capture" : "output start");
        return SafeItem<ErrorInfo>(MakeError(u"output start"));
    }
    SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture) override
    {
        calls.push_back(capture ? "output stop with capture" : "output stop");
        return SafeItem<ErrorInfo>(MakeError(u"output stop"));
    }
};

// Gives an empty string when the result holds no error.
std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

} // namespace

TEST(AudioBundleTest, OneCallOnTheManagerThatLeadsAndItsResult)
{
    FakeCapture capture;
    FakeOutput output;
    struct Case {
        bool withCapture, withOutput;
        char const *start, *stop;
    } const cases[] = {
        {true, true, "output start with capture", "output stop with capture"},
        {false, true, "output start", "output stop"},
        {true, false, "capture start", "capture stop"},
        {false, false, "", ""},
    };
    // Each case gets a fresh bundle; the fakes are reused, their state being only the shared call
    // log.
    for (Case const& c : cases) {
        AudioBundle bundle;
        if (c.withCapture)
            bundle.AddCaptureIface(&capture);
        if (c.withOutput)
            bundle.AddOutputIface(&output);
        calls.clear();
        std::string const started = Text(bundle.StartAudio());
        std::string const stopped = Text(bundle.StopAudio());
        std::vector<std::string> expected;
        // With neither manager, start is the empty string: no calls are expected, and both results
        // must be empty.
        if (*c.start)
            expected = {c.start, c.stop};
        EXPECT_EQ(calls, expected) << c.start;
        // Cutting at " with" gives the fake's error text: "output start with capture" becomes
        // "output start"; a name without it, such as "capture start", stays whole because find
        // returns npos and substr takes everything.
        EXPECT_EQ(started, std::string(c.start).substr(0, std::string(c.start).find(" with")));
        EXPECT_EQ(stopped, std::string(c.stop).substr(0, std::string(c.stop).find(" with")));
    }
}
