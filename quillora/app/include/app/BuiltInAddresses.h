// The addresses the program is built around, kept as settings of the configuration store's
// section "Application" so that a build can be pointed at another service: the web service's
// host and scheme, the product's web address, the voice-installation pages and the tester's
// registration. Without settings they point at the local service.
#pragma once

#include "zepgen/String.h"

namespace ZEP {
class AppConfig;
}

struct BuiltInAddresses {
    // The local service's default port.
    static constexpr int kDefaultServicePort = 8531;

    // The entries of section "Application".
    static constexpr char16_t kServiceHost[] = u"Service Host";
    static constexpr char16_t kServiceHttps[] = u"Service Uses Https";
    static constexpr char16_t kProductWebAddress[] = u"Product Web Address";
    static constexpr char16_t kVoiceInstallAddress[] = u"Voice Install Address";
    static constexpr char16_t kTesterAddress[] = u"Tester Address";
    static constexpr char16_t kTesterDevice[] = u"Tester Device";

    // The refusals of the two service settings in English (UTF-8): "%1" stands for the setting,
    // "%2" for the value refused.
    static constexpr char kHostRefusal[] =
        "The setting \"%1\" must be a host name or address with an optional \":port\", not \"%2\".";
    static constexpr char kHttpsRefusal[] = "The setting \"%1\" must read \"yes\" or \"no\", not \"%2\".";

    // The settings of the store (read only: nothing is written); a missing entry gives the
    // default. The tester's address and device value have no default.
    static BuiltInAddresses Read(ZEP::AppConfig& config);
    // The settings of the program's own store ("Quillora"), read before the application exists.
    static BuiltInAddresses ReadForApplication(ZEP::String appName, ZEP::String configName);

    // True only for the configured tester address itself (compared case-insensitively, as the
    // registration lower-cases what is entered); never when no tester address is configured.
    bool IsTesterAddress(ZEP::String address) const;
    // The help page on installing the speech engine's voices: the voice-installation base, "es"
    // for a Spanish interface ("en" otherwise) and "/voiceinstall_linux.htm"; without a base, the
    // program's own page "voiceinstall_<language>.htm" of the Local Web folder.
    ZEP::String VoiceInstallPage(ZEP::String interfaceLanguage, ZEP::String localWebFolder) const;

    ZEP::String serviceHost; // name or address with an optional ":port"; empty when refused
    bool serviceHttps = false; // "yes", "true", "on", "1" or "no", "false", "off", "0" in any case
    // Why, with the refusals of a language (as kHostRefusal and kHttpsRefusal); empty when both
    // service settings are good.
    ZEP::String Problem(char const* hostRefusal, char const* httpsRefusal) const;

    // Why a service setting was refused, in English; empty when both are good. The program does
    // not start with a refused setting.
    ZEP::String problem;
    bool hostRefused = false;
    bool httpsRefused = false;
    ZEP::String refusedHost; // the values refused
    ZEP::String refusedHttps;
    ZEP::String productWebAddress; // shown in the page footers and the invitations
    ZEP::String voiceInstallAddress; // base of the voice-installation pages, or empty
    ZEP::String testerAddress; // an e-mail address, or empty
    ZEP::String testerDevice; // 32 lower-case hexadecimal digits, or empty
};
