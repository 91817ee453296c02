// The web service's rule for each entry, with the message in the interface language.
#include "app/EntryRules.h"

#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

ZEP::String EntryRefusal(service::Entry entry, ZEP::String const& text)
{
    service::EntryProblem const problem = service::CheckEntry(entry, ZEP::ToStdUTF8(text));
    if (problem == service::EntryProblem::None || problem == service::EntryProblem::Empty)
        return ZEP::String();
    return ZEP::NATIVE(ZEP::FromStdUTF8(service::EntryMessage(entry, problem)));
}

ZEP::String EmailRefusal(ZEP::String const& address)
{
    if (ZEP::ErrorInfo* invalid = ZEP::InvalidEmailAddress(address)) {
        ZEP::String const text = invalid->Text();
        delete invalid;
        return text;
    }
    return EntryRefusal(service::Entry::EmailAddress, address);
}
