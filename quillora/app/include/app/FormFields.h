// What the form handlers read of a submitted form: its fields, the button pressed, and the roles
// that lists show in the user's language.
#pragma once

#include <initializer_list>

#include "framework/WebFormHandler.h"

class FormFields {
public:
    // The submitted field, or empty.
    static ZEP::String Field(ZEP::WebFormHandler::StringMap const& values, char16_t const* name);
    // Whether the pressed button's value is one of labels (English labels, in the native form).
    static bool Pressed(ZEP::String const& decision, std::initializer_list<char16_t const*> labels);
    // A role as a list shows it: the roles kept in English ("Stage Manager", "Audience") in the
    // user's language; and the role kept for one a list showed.
    static ZEP::String ShownRole(ZEP::String const& role);
    static ZEP::String KeptRole(ZEP::String const& shown);
};
