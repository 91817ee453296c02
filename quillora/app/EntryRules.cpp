// The web service's rule for each entry, with the message in the interface language.
#include "app/EntryRules.h"

#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

ZEP::String EntryRefusal(rules::Entry entry, ZEP::String const& text)
{
    rules::EntryProblem const problem = rules::CheckEntry(entry, ZEP::ToStdUTF8(text));
    // An empty entry is not refused here; only a rule other than None or Empty produces a message,
    // translated through NATIVE.
    if (problem == rules::EntryProblem::None || problem == rules::EntryProblem::Empty)
        return ZEP::String();
    return ZEP::NATIVE(ZEP::FromStdUTF8(rules::EntryMessage(entry, problem)));
}

ZEP::String EmailRefusal(ZEP::String const& address)
{
    // The address check runs first, and its error is returned as text. Only an address that passes
    // it is checked against the service's e-mail rule.
    if (ZEP::ErrorInfo* invalid = ZEP::InvalidEmailAddress(address)) {
        ZEP::String const text = invalid->Text();
        delete invalid;
        return text;
    }
    return EntryRefusal(rules::Entry::EmailAddress, address);
}
