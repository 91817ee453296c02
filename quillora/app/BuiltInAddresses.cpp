// The built-in addresses, read from the configuration store.
#include "app/BuiltInAddresses.h"

#include <initializer_list>

#include "zepgen/Files.h"

#include "zeputil/AppConfig.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"

using ZEP::String;

namespace {

String LocalService()
{
    String host = u"127.0.0.1:";
    host << BuiltInAddresses::kDefaultServicePort;
    return host;
}

// Reads the entry from the "Application" section and trims it. A missing entry, or one holding
// only spaces, gives defaultValue, so a blank setting behaves like no setting.
String Setting(ZEP::AppConfig& config, char16_t const* entry, String defaultValue)
{
    String value = config.GetReadOnlyString(u"Application", entry);
    value.TrimAll();
    return value.IsEmpty() ? defaultValue : value;
}

// Exact, case-sensitive match against each word; Read lowercases the value before calling.
bool OneOf(String const& value, std::initializer_list<char16_t const*> words)
{
    for (char16_t const* word : words)
        if (value == word)
            return true;
    return false;
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional ":port".
bool IsHost(String const& host)
{
    // The text after the last ':' is a port only when that colon comes after the last ']', so the
    // colons inside "[::1]" are never taken for a port.
    size_t end = host.Len();
    int const colon = host.FindLast(u":");
    int const bracket = host.FindLast(u"]");
    if (colon >= 0 && colon > bracket) {
        String const port = host.Mid(static_cast<size_t>(colon) + 1);
        long number = 0;
        for (size_t i = 0; i < port.Len(); ++i) {
            // Checking number before the next digit is added keeps the long from overflowing on a
            // long digit run. For "9999999", the digit after "99999" is refused; a value such as
            // "655350" is refused by the range test below.
            if (port[i] < u'0' || port[i] > u'9' || number > 65535)
                return false;
            number = number * 10 + (port[i] - u'0');
        }
        // "host:" (empty port) and port 0 are refused; "example.org:8080" leaves end at 11.
        if (port.IsEmpty() || number < 1 || number > 65535)
            return false;
        end = static_cast<size_t>(colon);
    }
    // Nothing before the port, as in ":80", or an empty string.
    if (end == 0)
        return false;
    // A bracketed address must end in ']' and hold at least one character, so "[]" is refused.
    // Only the characters between the brackets are checked: hex digits, ':' and '.'.
    if (host[0] == u'[') {
        if (host[end - 1] != u']' || end < 3)
            return false;
        for (size_t i = 1; i + 1 < end; ++i) {
            char16_t const c = host[i];
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
                  c == u':' || c == u'.'))
                return false;
        }
        return true;
    }
    // Host names and IPv4 addresses share this character set: ASCII letters, digits, '-' and '.'.
    for (size_t i = 0; i < end; ++i) {
        char16_t const c = host[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
              c == u'.'))
            return false;
    }
    // Only the first character is checked for a leading '.' or '-'.
    return host[0] != u'.' && host[0] != u'-';
}

} // namespace

BuiltInAddresses BuiltInAddresses::Read(ZEP::AppConfig& config)
{
    // The store's keys are opened for reading: a store made before the program ran has its
    // settings read; one not made yet gives the defaults.
    ZEP::DiscardError(config.CheckExists(true)); // none made yet: the defaults
    String local = String(u"http://") + LocalService();
    BuiltInAddresses addresses;
    // An empty or blank setting gives the loopback address.
    addresses.serviceHost = Setting(config, kServiceHost, LocalService());
    // A host that is not one would send the user's codes elsewhere: no service then.
    if (!IsHost(addresses.serviceHost)) {
        // The refused text is kept for the message, and serviceHost is emptied so that no request
        // goes out.
        addresses.hostRefused = true;
        addresses.refusedHost = addresses.serviceHost;
        addresses.serviceHost.SetEmpty();
    }
    // Lowercased so that "Yes" and "OFF" match the word lists below.
    String const https = Setting(config, kServiceHttps, u"no").AsLower();
    // Any value outside the "false" words turns HTTPS on. For "maybe", serviceHttps becomes true,
    // it matches no "true" word either, and it is recorded as refused with HTTPS left on.
    addresses.serviceHttps = !OneOf(https, {u"no", u"false", u"off", u"0", u"n"});
    if (addresses.serviceHttps && !OneOf(https, {u"yes", u"true", u"on", u"1", u"y"})) {
        addresses.httpsRefused = true;
        // Read again rather than using https, so the message shows the value as typed, not
        // lowercased.
        addresses.refusedHttps = Setting(config, kServiceHttps, String());
    }
    // Empty when neither setting was refused.
    addresses.problem = addresses.Problem(kHostRefusal, kHttpsRefusal);
    addresses.productWebAddress = Setting(config, kProductWebAddress, local + u"/");
    // These three default to empty. An empty voiceInstallAddress makes VoiceInstallPage use the
    // local file, and an empty testerAddress makes IsTesterAddress always false.
    addresses.voiceInstallAddress = Setting(config, kVoiceInstallAddress, String());
    addresses.testerAddress = Setting(config, kTesterAddress, String());
    addresses.testerDevice = Setting(config, kTesterDevice, String());
    return addresses;
}

String BuiltInAddresses::Problem(char const* hostRefusal, char const* httpsRefusal) const
{
    // The setting first: a value holding "%1" stays as it is.
    auto told = [](char const* pattern, char16_t const* setting, String const& value) {
        String text = ZEP::FromStdUTF8(pattern);
        ZEP::HtmlReplace(u"%1", setting, text);
        ZEP::HtmlReplace(u"%2", value, text);
        return text;
    };
    // When both settings are refused, the two messages are joined by one space, host first.
    String problem;
    if (hostRefused)
        problem = told(hostRefusal, kServiceHost, refusedHost);
    if (httpsRefused) {
        if (!problem.IsEmpty())
            problem << u" ";
        problem << told(httpsRefusal, kServiceHttps, refusedHttps);
    }
    return problem;
}

BuiltInAddresses BuiltInAddresses::ReadForApplication(String appName, String configName)
{
    ZEP::AppConfig config(configName, appName, ZEP::GetUserDataDir(appName), false);
    return Read(config);
}

bool BuiltInAddresses::IsTesterAddress(String address) const
{
    // The stored address was already trimmed by Setting. The given one is trimmed here, and both
    // are compared without case.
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
    // The configured address is used as a prefix, so it must end with a separator. Only "Spanish"
    // gives "es"; every other language gets "en".
    return voiceInstallAddress + (interfaceLanguage == u"Spanish" ? u"es" : u"en") +
        u"/voiceinstall_linux.htm";
}
