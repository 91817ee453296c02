// Audio operation messages: device work that must run on the user-interface thread, and the hook
// through which the application proxy offers them to the engine.
#pragma once

#include <framework/AudioMainThreadOperationMessage.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>

namespace ZEP {

class ProxyApp;

// The proxy's audio message hook. Audio operation messages need no work on this platform: a
// speaker-phone preparation is reported done at once. Always false, so that every message also
// goes on to the application's own handling.
bool HandleAudioMessage(AppMessage* message);

// Posts a speaker-phone preparation and waits for it, at most timeoutMs and never past the
// application's quitting. A closing application refuses the message: then nothing is waited for.
SafeItem<ErrorInfo> RunSpeakerPhoneInit(ProxyApp& app, int timeoutMs);

} // namespace ZEP
