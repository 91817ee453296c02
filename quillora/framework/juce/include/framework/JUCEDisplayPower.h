// Watches the display's power state (on, dimmed, off) where the X server reports it (DPMS), by
// polling on the message thread, and tells the application to suspend and resume.
#pragma once

#include <functional>
#include <memory>

#include <juce_events/juce_events.h>

#include "framework/JUCEWindowLayout.h"

namespace ZEP {

class DisplayPowerWatcher : private juce::Timer {
public:
    // Reads the current state; false when it cannot be read this time.
    using Probe = std::function<bool(DisplayPower& power)>;
    using Action = std::function<void()>;

    DisplayPowerWatcher(Probe probe, Action onSuspend, Action onResume);
    ~DisplayPowerWatcher() override;

    // Polls every intervalMs on the message thread.
    void Start(int intervalMs);
    void Stop();
    // One reading, acted on as DisplayPowerTracker says.
    void Poll();

    // The probe of the X server named by DISPLAY; empty when it offers no DPMS.
    static Probe XServerProbe();

private:
    void timerCallback() override;

    Probe probe;
    Action onSuspend;
    Action onResume;
    DisplayPowerTracker tracker;
};

} // namespace ZEP
