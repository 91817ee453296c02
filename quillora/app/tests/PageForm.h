// The form of one of the program's pages as the browser sends it when one of its buttons is
// clicked: the form's action, its hidden fields, its text fields as the user typed them, its
// boxes and choices as the user left them, and the clicked button's own name and value. A button
// or a field that the page does not hold is no form at all: a test cannot send what a user
// could not.
#pragma once

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/QueryText.h"

namespace apptest {

class PageForm {
public:
    // The form of page around the submit button whose label (as the browser shows it) or id is
    // button; none when the page holds no such button inside a form.
    static std::optional<PageForm> WithButton(std::string const& page, std::string const& button)
    {
        for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
            std::string const tag = Tag(page, at);
            std::string const kind = Attribute(tag, "type");
            bool const submit = (TagName(tag) == "input" && (kind == "submit" || kind == "image")) ||
                (TagName(tag) == "button" && (kind.empty() || kind == "submit"));
            if (!submit || (Attribute(tag, "value") != button && Attribute(tag, "id") != button))
                continue;
            std::optional<PageForm> form = Around(page, at);
            if (!form)
                continue;
            if (!Attribute(tag, "name").empty())
                form->clicked = {Attribute(tag, "name"), Attribute(tag, "value")};
            return form;
        }
        return std::nullopt;
    }
    // The form of page around the radio button of the group name with that value, chosen: a
    // choice that sends its form when clicked. None when the page holds no such choice.
    static std::optional<PageForm> WithChoice(std::string const& page, std::string const& name,
                                              std::string const& value)
    {
        for (size_t at = page.find("<input"); at != std::string::npos; at = page.find("<input", at + 1)) {
            std::string const tag = Tag(page, at);
            if (Lower(Attribute(tag, "type")) != "radio" || Attribute(tag, "name") != name ||
                Attribute(tag, "value") != value)
                continue;
            std::optional<PageForm> form = Around(page, at);
            if (form && form->Set(name, value))
                return form;
        }
        return std::nullopt;
    }

    // The address that the page's script goes to when the user clicks the box or choice name
    // (of that value, when one is given): the address inside its onclick call; none when the page
    // holds no such control with an address.
    static std::optional<std::string> ClickAddress(std::string const& page, std::string const& name,
                                                   std::string const& value = std::string())
    {
        for (size_t at = page.find("<input"); at != std::string::npos; at = page.find("<input", at + 1)) {
            std::string const tag = Tag(page, at);
            if (Attribute(tag, "name") != name || (!value.empty() && Attribute(tag, "value") != value))
                continue;
            std::string const click = Attribute(tag, "onclick");
            size_t const open = click.find("('");
            size_t const close = open == std::string::npos ? open : click.find("')", open);
            if (close != std::string::npos)
                return click.substr(open + 2, close - open - 2);
        }
        return std::nullopt;
    }

    // The user types value into the text field name, ticks the box name of that value, or
    // chooses that value among the choices (radio buttons or a list) name; false when the form
    // has no such field or choice for the user to set.
    bool Set(std::string const& name, std::string const& value)
    {
        bool set = false;
        for (Field& field : fields) {
            if (field.name != name)
                continue;
            if (field.kind == Kind::Text) {
                field.value = value;
                return true;
            }
            if (field.kind == Kind::Box && field.value == value)
                set = field.on = true;
            if (field.kind == Kind::Choice) {
                field.on = field.value == value;
                set = set || field.on;
            }
        }
        return set;
    }
    // The user clears the box name of that value; false when the form has no such box.
    bool Clear(std::string const& name, std::string const& value)
    {
        for (Field& field : fields)
            if (field.kind == Kind::Box && field.name == name && field.value == value) {
                field.on = false;
                return true;
            }
        return false;
    }

    // The address the browser goes to: the action with the form's fields in the page's order and
    // the clicked button last.
    std::string Address() const
    {
        std::string address = action;
        char separator = '?';
        auto add = [&](std::string const& name, std::string const& value) {
            address += separator + testsupport::QueryValue(name) + "=" + testsupport::QueryValue(value);
            separator = '&';
        };
        for (Field const& field : fields)
            if (field.kind == Kind::Text || field.kind == Kind::Hidden || field.on)
                add(field.name, field.value);
        if (!clicked.first.empty())
            add(clicked.first, clicked.second);
        return address;
    }

private:
    enum class Kind { Hidden, Text, Box, Choice };
    struct Field {
        Kind kind;
        std::string name, value;
        bool on;
    };

    // The form that holds the control at position at of page; none outside a form.
    static std::optional<PageForm> Around(std::string const& page, size_t at)
    {
        size_t const open = page.rfind("<form", at);
        size_t const closedBefore = page.rfind("</form", at);
        if (open == std::string::npos || (closedBefore != std::string::npos && closedBefore > open))
            return std::nullopt;
        size_t const close = page.find("</form", at);
        PageForm form;
        form.action = Attribute(Tag(page, open), "action");
        form.Read(page.substr(open, (close == std::string::npos ? page.size() : close) - open));
        return form;
    }
    static std::string Tag(std::string const& page, size_t at)
    {
        size_t const end = page.find('>', at);
        return page.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    static std::string TagName(std::string const& tag)
    {
        size_t const end = tag.find_first_of(" \t\r\n/>", 1);
        return Lower(tag.substr(1, end == std::string::npos ? std::string::npos : end - 1));
    }
    // An attribute's value with its character references read; "" when the tag has none.
    static std::string Attribute(std::string const& tag, std::string const& name)
    {
        std::regex const attribute("[\\s\"]" + name + "\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
        std::smatch found;
        return std::regex_search(tag, found, attribute) ? Text(found[1]) : std::string();
    }
    // Whether the tag carries the bare attribute (CHECKED, selected="selected", ...).
    static bool Flag(std::string const& tag, std::string const& name)
    {
        std::regex const flag("\\s" + name + "(\\s|=|/|>|$)", std::regex::icase);
        return std::regex_search(tag, flag);
    }
    // Text with its character references read, as the browser reads it.
    static std::string Text(std::string const& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t const end = text[i] == '&' ? text.find(';', i) : std::string::npos;
            if (end == std::string::npos || end - i > 10) {
                out += text[i];
                continue;
            }
            std::string const name = text.substr(i + 1, end - i - 1);
            long code = -1;
            if (name == "amp")
                code = '&';
            else if (name == "lt")
                code = '<';
            else if (name == "gt")
                code = '>';
            else if (name == "quot")
                code = '"';
            else if (name == "apos")
                code = '\'';
            else if (name == "nbsp")
                code = 0xA0;
            else if (name.size() > 1 && name[0] == '#')
                code = name[1] == 'x' || name[1] == 'X' ? std::strtol(name.c_str() + 2, nullptr, 16)
                                                        : std::strtol(name.c_str() + 1, nullptr, 10);
            if (code < 0) {
                out += text[i];
                continue;
            }
            out += Utf8(static_cast<unsigned long>(code));
            i = end;
        }
        return out;
    }
    static std::string Utf8(unsigned long code)
    {
        std::string out;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return out;
    }

    // The fields of the form's text, in its order.
    void Read(std::string const& form)
    {
        std::string list; // the name of the open <select>
        for (size_t at = form.find('<'); at != std::string::npos; at = form.find('<', at + 1)) {
            std::string const tag = Tag(form, at);
            std::string const tagName = TagName(tag);
            std::string const name = Attribute(tag, "name");
            bool const disabled = Flag(tag, "disabled");
            if (tagName == "input" && !name.empty() && !disabled) {
                std::string const kind = Lower(Attribute(tag, "type"));
                if (kind == "hidden")
                    fields.push_back({Kind::Hidden, name, Attribute(tag, "value"), true});
                else if (kind == "checkbox")
                    fields.push_back({Kind::Box, name, OnValue(tag), Flag(tag, "checked")});
                else if (kind == "radio")
                    fields.push_back({Kind::Choice, name, OnValue(tag), Flag(tag, "checked")});
                else if (kind != "submit" && kind != "button" && kind != "image" && kind != "reset")
                    fields.push_back({Kind::Text, name, Attribute(tag, "value"), true});
            } else if (tagName == "textarea" && !name.empty() && !disabled) {
                size_t const start = at + tag.size();
                fields.push_back(
                    {Kind::Text, name, Text(form.substr(start, form.find("</", start) - start)), true});
            } else if (tagName == "select") {
                list = disabled ? std::string() : name;
            } else if (tagName == "/select") {
                list.clear();
            } else if (tagName == "option" && !list.empty()) {
                size_t const start = at + tag.size();
                std::string value = Attribute(tag, "value");
                if (!Flag(tag, "value"))
                    value = Text(form.substr(start, form.find('<', start) - start));
                bool const first =
                    fields.empty() || fields.back().name != list || fields.back().kind != Kind::Choice;
                fields.push_back({Kind::Choice, list, value, Flag(tag, "selected")});
                // A list with nothing selected sends its first entry.
                if (!first || fields.back().on)
                    continue;
                fields.back().on = true;
                firstOfList.push_back(fields.size() - 1);
            }
        }
        // A selected entry further down takes the place of the first.
        for (size_t index : firstOfList)
            for (size_t i = index + 1; i < fields.size() && fields[i].name == fields[index].name; ++i)
                if (fields[i].on)
                    fields[index].on = false;
    }
    static std::string OnValue(std::string const& tag)
    {
        return Flag(tag, "value") ? Attribute(tag, "value") : std::string("on");
    }

    std::string action;
    std::vector<Field> fields;
    std::vector<size_t> firstOfList;
    std::pair<std::string, std::string> clicked;
};

} // namespace apptest
