/*
 * Reads entries of the config's "Application" section, giving the default when the app has no
 * config, and writes entries through the store's settings.
 */
#include "app/AudioProfile.h"

#include "zeputil/AppConfig.h"

using ZEP::String;

AudioProfile::AudioProfile(ZEP::ProxyApp& app, ProductionStore& store)
    : app(app)
    , store(store)
{
}

// Without appConfig every read returns defaultValue.
String AudioProfile::Read(char16_t const* entry, String defaultValue) const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", entry, defaultValue) : defaultValue;
}

void AudioProfile::Write(char16_t const* entry, String value) const
{
    store.settings.WriteProfile(entry, value);
}
