/*
 * Holds small helpers shared by the form handlers: one reads a named field of a submitted form,
 * one matches a pressed button's value against translated labels, and two convert roles kept in
 * English between their stored and shown texts.
 */
#include "app/FormFields.h"

#include "zeputil/Native.h"

using ZEP::String;
using ZEP::WebFormHandler;

String FormFields::Field(WebFormHandler::StringMap const& values, char16_t const* name)
{
    int const at = values.Find(String(name));
    // A field that is absent gives an empty string, so callers cannot tell it apart from a field
    // sent empty.
    return at < 0 ? String() : values.ValueAt(static_cast<size_t>(at));
}

bool FormFields::Pressed(String const& decision, std::initializer_list<char16_t const*> labels)
{
    for (char16_t const* label : labels) {
        if (decision == ZEP::NATIVE(label))
            return true;
    }
    return false;
}

namespace {
// Roles stored under these English names whatever the interface language; ShownRole and KeptRole
// map them both ways.
constexpr char16_t const* kRolesKeptInEnglish[] = {u"Stage Manager", u"Audience"};
}

String FormFields::ShownRole(String const& role)
{
    for (char16_t const* kept : kRolesKeptInEnglish)
        if (role == String(kept))
            return ZEP::NATIVE(kept);
    return role;
}

String FormFields::KeptRole(String const& shown)
{
    for (char16_t const* kept : kRolesKeptInEnglish)
        if (shown == ZEP::NATIVE(kept))
            return kept;
    return shown;
}
