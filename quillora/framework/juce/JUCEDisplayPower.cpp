// Turning readings of the display's power state into suspend and resume.
#include "framework/JUCEDisplayPower.h"

namespace ZEP {

DisplayPowerWatcher::DisplayPowerWatcher(Probe probe, Action onSuspend, Action onResume)
    : probe(std::move(probe))
    , onSuspend(std::move(onSuspend))
    , onResume(std::move(onResume))
{
}

DisplayPowerWatcher::~DisplayPowerWatcher() { stopTimer(); }

void DisplayPowerWatcher::Start(int intervalMs)
{
    // Reads once at start, so the state is known without waiting one interval.
    Poll();
    startTimer(intervalMs);
}

void DisplayPowerWatcher::Stop() { stopTimer(); }

void DisplayPowerWatcher::timerCallback() { Poll(); }

void DisplayPowerWatcher::Poll()
{
    DisplayPower power = DisplayPower::On;
    // Without a probe, or when a reading fails, the tracker is not fed, so a failed poll neither
    // suspends nor resumes.
    if (!probe || !probe(power))
        return;
    // The tracker turns each reading into at most one action; empty callbacks are skipped.
    switch (tracker.Reading(power)) {
    case DisplayPowerTracker::Action::Suspend:
        if (onSuspend)
            onSuspend();
        break;
    case DisplayPowerTracker::Action::Resume:
        if (onResume)
            onResume();
        break;
    case DisplayPowerTracker::Action::None:
        break;
    }
}

} // namespace ZEP
