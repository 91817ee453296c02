// Copying voice registrations between the two voice trees of the machine's settings.
#include "zepspeech/TTS.h"

#include "zeputil/ErrorLog.h"
#include "zeputil/RegistrySubtree.h"

namespace ZEP {

namespace {

char16_t const firstTree[] = u"SOFTWARE\\Microsoft\\Speech_OneCore\\Voices\\Tokens";
char16_t const secondTree[] = u"SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens";

// Every value but "SayAsSupport" of the source key, as text, into the destination key.
[[nodiscard]] ErrorInfo* CopyKey(String const& suffix)
{
    RealRegistryTree source(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                            String(firstTree) + suffix);
    if (ErrorInfo* error = source.CheckExists(true))
        return error;
    RealRegistryTree destination(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                                 String(secondTree) + suffix);
    if (ErrorInfo* error = destination.EnsureExists(false))
        return error;
    VArray<String, String> values;
    if (ErrorInfo* error = source.EnumValueNames(values))
        return error;
    for (size_t i = 0; i < values.Size(); ++i) {
        if (values[i] == u"SayAsSupport")
            continue;
        if (ErrorInfo* error = destination.WriteProfileStr(values[i], source.GetData(values[i])))
            return error;
    }
    return nullptr;
}

[[nodiscard]] ErrorInfo* CopyRegistrations(VArray<String, String>& names)
{
    RealRegistryTree first(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE", firstTree);
    RealRegistryTree second(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE", secondTree);
    if (ErrorInfo* error = first.CheckExists(true))
        return error;
    if (ErrorInfo* error = second.CheckExists(true))
        return error;
    if (ErrorInfo* error = first.EnumSubKeys(names))
        return error;
    VArray<String, String> known;
    if (ErrorInfo* error = second.EnumSubKeys(known))
        return error;
    known.Sort();
    for (size_t i = names.Size(); i-- > 0;)
        if (known.Find(names[i]) >= 0)
            names.Remove(i);
    for (char16_t const* part : {u"", u"\\Attributes"})
        for (size_t i = 0; i < names.Size(); ++i)
            if (ErrorInfo* error = CopyKey(String(u"\\") + names[i] + part))
                return error;
    return nullptr;
}

} // namespace

void CheckRegistryForNewVoices(VArray<String, String>& names)
{
    // A machine whose tree cannot be written (no rights) keeps its voices: nothing to tell.
    ZEP::DiscardError(CopyRegistrations(names));
}

} // namespace ZEP
