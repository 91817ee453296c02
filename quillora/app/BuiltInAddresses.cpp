// The built-in addresses, read from the configuration store.
#include "app/BuiltInAddresses.h"

#include "zepgen/Files.h"

#include "zeputil/AppConfig.h"
#include "zeputil/SystemHelpers.h"

using ZEP::String;

namespace {

String LocalService()
{
    String host = u"127.0.0.1:";
    host << BuiltInAddresses::kDefaultServicePort;
    return host;
}

String Setting(ZEP::AppConfig& config, char16_t const* entry, String defaultValue)
{
    String value = config.GetReadOnlyString(u"Application", entry);
    value.TrimAll();
    return value.IsEmpty() ? defaultValue : value;
}

} // namespace

BuiltInAddresses BuiltInAddresses::Read(ZEP::AppConfig& config)
{
    // The store's keys are opened for reading: a store made before the program ran has its
    // settings read; one not made yet gives the defaults.
    delete config.CheckExists(true);
    String local = String(u"http://") + LocalService();
    BuiltInAddresses addresses;
    addresses.serviceHost = Setting(config, kServiceHost, LocalService());
    addresses.serviceHttps = Setting(config, kServiceHttps, u"no") == u"yes";
    addresses.productWebAddress = Setting(config, kProductWebAddress, local + u"/");
    addresses.voiceInstallAddress = Setting(config, kVoiceInstallAddress, String());
    addresses.testerAddress = Setting(config, kTesterAddress, String());
    addresses.testerDevice = Setting(config, kTesterDevice, String());
    return addresses;
}

BuiltInAddresses BuiltInAddresses::ReadForApplication(String appName, String configName)
{
    ZEP::AppConfig config(configName, appName, ZEP::GetUserDataDir(appName), false);
    return Read(config);
}

bool BuiltInAddresses::IsTesterAddress(String address) const
{
    if (testerAddress.IsEmpty())
        return false;
    address.TrimAll();
    return address.AsLower() == testerAddress.AsLower();
}

String BuiltInAddresses::VoiceInstallPage(String interfaceLanguage, String localWebFolder) const
{
    if (voiceInstallAddress.IsEmpty())
        return String(u"file://") + localWebFolder + ZEP::BaseFile::GetDirSeparator() + u"voiceinstall_" +
            interfaceLanguage + u".htm";
    return voiceInstallAddress + (interfaceLanguage == u"Spanish" ? u"es" : u"en") +
        u"/voiceinstall_linux.htm";
}
