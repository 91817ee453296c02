// The field checks of the production wizard: what the pressed button is about to store must
// hold text, must not be a production's or a crew role's name already, and must hold no
// character that the program's lists, pages and files use as a separator or markup; and what
// passes must be what the web service keeps, by the rule the two share (lengths, marks, addresses).
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/EntryRules.h"
#include "app/FormFields.h"
#include "app/ProductionCreationFormHandler.h"
#include "app/TessaryApp.h"
#include "rules/TextRules.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::NATIVE;
using ZEP::String;
using StringMap = ZEP::WebFormHandler::StringMap;
using rules::Entry;

namespace {

struct Forbidden {
    char16_t const* characters;
    char16_t const* message;
};

// In the order they are tested. The last three are kept out because a person's name and
// e-mail are attributes of the production file, which cannot hold "/" or ">", a query field
// given twice is joined with "/", and no entry of a file or list may span two lines.
// "{quote}" stands for the double quote, which a translation table cannot hold.
Forbidden const kForbidden[] = {
    {u",", u"Sorry. Commas are not permitted in this text entry."},
    {u"]", u"Sorry. The character ']' is not permitted in this text entry."},
    {u"[", u"Sorry. The character '[' is not permitted in this text entry."},
    {u">", u"Sorry. The character '>' is not permitted in this text entry."},
    {u"<", u"Sorry. The character '<' is not permitted in this text entry."},
    {u"\"", u"Sorry. The character '{quote}' is not permitted in this text entry. Use ' instead."},
    {u"+", u"Sorry. The character '+' is not permitted in this text entry."},
    {u"/", u"Sorry. The character '/' is not permitted in this text entry."},
    {u"\r\n", u"Sorry. Line breaks are not permitted in this text entry."},
};

// The message in the interface language, the double quote put in.
String Translated(char16_t const* message)
{
    String text = NATIVE(message);
    ZEP::HtmlReplace(u"{quote}", u"\"", text);
    return text;
}

// The translated message of the first entry of kForbidden, among those whose characters are
// all in tested, that text contains; else of the first sequence that ends or opens markup (refused
// in every field, by the rule the service keeps) that it contains.
String FirstForbidden(String const& text, char16_t const* tested)
{
    String const allowedSet(tested);
    for (Forbidden const& entry : kForbidden) {
        if (allowedSet.Find(String(entry.characters)) < 0)
            continue;
        for (char16_t const* c = entry.characters; *c; ++c) {
            char16_t const one[2] = {*c, 0};
            if (text.Find(String(one)) >= 0)
                return Translated(entry.message);
        }
    }
    for (std::string_view const sequence : rules::kMarkupSequences) {
        String const markup = ZEP::FromStdUTF8(std::string(sequence));
        if (text.Find(markup) >= 0) {
            String message = NATIVE(u"Sorry. The text '{text}' is not permitted in this text entry.");
            ZEP::HtmlReplace(u"{text}", markup, message);
            return message;
        }
    }
    return String();
}

constexpr char16_t kAllForbidden[] = u",][><\"+/\r\n";
// A production's name may hold quotes and commas (it is element text in its file), not the
// list separator "+", "/" or ">"; its writer and book only no line break.
constexpr char16_t kNameForbidden[] = u">+/\r\n";
constexpr char16_t kDetailForbidden[] = u"\r\n";

String Field(StringMap const& params, char16_t const* name)
{
    int at = params.Find(String(name));
    return at < 0 ? String() : params.ValueAt(static_cast<size_t>(at));
}

String Trimmed(String text) { return text.TrimAll(); }

void Refuse(StringMap& messages, char16_t const* field, String const& message)
{
    if (!message.IsEmpty())
        messages.Add(String(field), message);
}

bool IsReservedName(String const& name)
{
    for (char16_t const* exact : {u"Stage Manager", u"SM", u"ASM", u"Sound", u"Lights", u"Props"}) {
        if (name == exact)
            return true;
    }
    for (char16_t const* translated : {u"Stage Manager", u"Sound", u"Lights", u"Props"}) {
        if (name == NATIVE(translated))
            return true;
    }
    return false;
}

String ReservedMessage(String const& name)
{
    return IsReservedName(name)
        ? NATIVE(u"Name is reserved and cannot be used as a character name. You need to modify the name.")
        : String();
}

// The first message that applies to an entry: the translated emptyMessage for an empty one, else
// the forbidden-character message, else the first non-empty one of further.
String FirstRefusal(String const& entry, char16_t const* emptyMessage, std::initializer_list<String> further)
{
    if (entry.IsEmpty())
        return NATIVE(emptyMessage);
    String refusal = FirstForbidden(entry, kAllForbidden);
    for (String const& message : further) {
        if (refusal.IsEmpty())
            refusal = message;
    }
    return refusal;
}

// The first of a field's own refusal and the service's rule for the entry.
String FirstRefusal(String const& own, Entry entry, String const& text)
{
    return own.IsEmpty() ? EntryRefusal(entry, text) : own;
}

} // namespace

String ProductionCreationFormHandler::CheckTextEntry(String text)
{
    return FirstForbidden(text, kAllForbidden);
}

String ProductionCreationFormHandler::CheckProductionNameEntry(String text)
{
    return FirstForbidden(text, kNameForbidden);
}

String ProductionCreationFormHandler::CheckDetailEntry(String text)
{
    return FirstForbidden(text, kDetailForbidden);
}

void ProductionCreationFormHandler::CheckProductionFields(StringMap const& params, StringMap& bad_messages,
                                                          ProductionEntry const& own)
{
    String const name = Trimmed(Field(params, u"ProductionName"));
    String const writer = Trimmed(Field(params, u"Writer"));
    String const book = Trimmed(Field(params, u"BookDetails"));

    if (name.IsEmpty()) {
        Refuse(bad_messages, u"ProductionName", NATIVE(u"You must enter a name for the production."));
    } else {
        // A name is taken while a listed production bears it, or one that differs from it only
        // in what is not a letter or digit. A first name left behind by a rename is free: the
        // new production's files take a name of their own.
        String const safe = MakeFileSafeName(name);
        bool exists = false;
        ProductionEntries const& entries = app.productionStore.productions.entries;
        for (size_t i = 0; i < entries.Size() && !exists; ++i) {
            if (entries[i] == own)
                continue;
            exists = entries[i].name == name || MakeFileSafeName(entries[i].name) == safe;
        }
        if (exists)
            Refuse(bad_messages, u"ProductionName", NATIVE(u"A production of this name already exists."));
        else if (own == ProductionEntry() && safe.IsEmpty())
            Refuse(bad_messages, u"ProductionName",
                   NATIVE(u"The name of the production must hold at least one letter or digit."));
        else if (String const refusal = CheckProductionNameEntry(name); !refusal.IsEmpty())
            Refuse(bad_messages, u"ProductionName", refusal);
        else
            Refuse(bad_messages, u"ProductionName", EntryRefusal(Entry::ProductionName, name));
    }
    if (writer.IsEmpty())
        Refuse(bad_messages, u"Writer", NATIVE(u"You must enter the name of the writer."));
    else
        Refuse(bad_messages, u"Writer", FirstRefusal(CheckDetailEntry(writer), Entry::Detail, writer));
    if (book.IsEmpty())
        Refuse(bad_messages, u"BookDetails",
               NATIVE(u"You must enter some information about the book to be used."));
    else
        Refuse(bad_messages, u"BookDetails", FirstRefusal(CheckDetailEntry(book), Entry::Detail, book));
    Refuse(bad_messages, u"ProductionName", ZEP::SQLSafe(name, true));
    Refuse(bad_messages, u"Writer", ZEP::SQLSafe(writer, true));
    Refuse(bad_messages, u"BookDetails", ZEP::SQLSafe(book, true));
}

void ProductionCreationFormHandler::CheckParameters(StringMap const& params, StringMap& bad_messages)
{
    String const decision = Field(params, u"Decision");
    if (FormFields::Pressed(decision, {u"Add Production"})) {
        CheckProductionFields(params, bad_messages, ProductionEntry());
    } else if (FormFields::Pressed(decision, {u"Change Production Details"})) {
        ProductionRecord const* record = app.productionStore.currentProduction.get();
        // Without an open production there is nothing to change, and nothing to check.
        if (record) {
            int const at = app.productionStore.productions.EntryOf(*record);
            CheckProductionFields(params, bad_messages,
                                  at < 0 ? ProductionEntry{record->Name, record->OriginalName, String()}
                                         : app.productionStore.productions.entries[static_cast<size_t>(at)]);
        }
    } else if (FormFields::Pressed(decision, {u"Add Character"})) {
        String const sql = ZEP::SQLSafe(Field(params, u"ScriptName"), false);
        String const name = Trimmed(Field(params, u"ScriptName"));
        Refuse(bad_messages, u"ScriptName",
               FirstRefusal(name, u"You must enter a character name as in the script.",
                            {sql, ReservedMessage(name), EntryRefusal(Entry::CharacterName, name)}));
    } else if (FormFields::Pressed(decision, {u"Rename Character"})) {
        String const name = Trimmed(Field(params, u"ScriptName"));
        Refuse(bad_messages, u"ScriptName",
               FirstRefusal(name, u"You must enter a new character name.",
                            {ReservedMessage(name), EntryRefusal(Entry::CharacterName, name)}));
    } else if (FormFields::Pressed(decision, {u"Add Cast or Crew"})) {
        String const nameSql = ZEP::SQLSafe(Field(params, u"Name"), false);
        String const name = Trimmed(Field(params, u"Name"));
        String const email = Trimmed(Field(params, u"Email"));
        Refuse(bad_messages, u"Name",
               FirstRefusal(name, u"You must enter the stage name or name of the cast or crew member.",
                            {nameSql, EntryRefusal(Entry::PersonName, name)}));
        // An address has one rule wherever it is typed.
        Refuse(bad_messages, u"Email",
               email.IsEmpty() ? NATIVE(u"You must enter the email address of the cast or crew member.")
                               : EmailRefusal(email));
    } else if (FormFields::Pressed(decision, {u"Add Scene"})) {
        String const description = Trimmed(Field(params, u"Description"));
        Refuse(bad_messages, u"Description",
               FirstRefusal(description, u"You must enter a description or title for the scene.",
                            {ZEP::SQLSafe(description, false), EntryRefusal(Entry::Detail, description)}));
    }
}
