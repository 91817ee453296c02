// The profile entries of the audio screens (section "Application"): what the screens and their
// forms remember between pages, written through the production store.
#pragma once

#include "framework/ProxyApp.h"
#include "store/ProductionStore.h"

class AudioProfile {
public:
    AudioProfile(ZEP::ProxyApp& app, ProductionStore& store);

    // The entry; defaultValue without settings. A read with a default stores it.
    ZEP::String Read(char16_t const* entry, ZEP::String defaultValue = ZEP::String()) const;
    void Write(char16_t const* entry, ZEP::String value) const;

private:
    ZEP::ProxyApp& app;
    ProductionStore& store;
};
