// The forms of the director's mixer ("mixaudioselection.htm", "mixcharacterselection.htm",
// "mixspokenline.htm" and "mixplaylines.htm", submitted to "audioactions_placeholder.htm"):
// hear the received lines of each character, add them to the scene's mix, play, insert and
// remove mixed lines, and distribute the mix.
#pragma once

#include "framework/WebFormHandler.h"

class TessaryApp;

class MixerActionsFormHandler : public ZEP::WebFormHandler {
public:
    MixerActionsFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The current mixed line of the scene; -1 none.
    int mixLineIndex = -1;

private:
    // "Previous", "Next", "First", "Last", "Again": false when the scene has no mixed line
    // (after the message).
    bool PlayMixLine(TessaryApp& app, ZEP::String const& decision);
    // Plays the unmixed line that a step (-1, 0, 1; 2 the last) leads to; false without one.
    static bool PlayUnmixedLine(TessaryApp& app, int step);
    // The no-mix message when the mix has no lines: false when there are none (or no answer).
    static bool HasMix(TessaryApp& app, bool& answered);
    // The mix's two-part dispatch question and the upload; a mix with a missing wave is told
    // instead, that line made current. False when the request ends without a page.
    bool Distribute(TessaryApp& app);
};
