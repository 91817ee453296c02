// What text the service accepts: the reply's line form carries nothing escaped, so text that
// would break a line, an element or an attribute is refused before it is stored.
#pragma once

#include <string>
#include <string_view>

namespace rules {

bool IsUtf8(std::string_view text);

// What ends or opens markup in a reply and in the program's production file.
inline constexpr std::string_view kMarkupSequences[] = {"!--", "</", "/>"};

// Text that can stand as an element's value on one line: no line break and none of
// kMarkupSequences.
bool CanCarryValue(std::string_view text);
// Text that can stand as an attribute value: as a value, and no "/", ">" or double quote.
bool CanCarryAttribute(std::string_view text);
// A production's Name or OriginalName: a value without "+", the list separator of the program.
bool CanCarryProductionName(std::string_view text);
// A person's name: an attribute value without "," or "]", the separators of the change lists.
bool CanCarryPersonName(std::string_view text);
// A character's name: a value without ",", the separator of the character lists.
bool CanCarryCharacterName(std::string_view text);
// A mail header value (To, Subject): no line break and no control character.
bool CanCarryHeader(std::string_view text);

// A plain address: UTF-8 with one "@" and text on both sides, a dot in the domain, at most 254
// bytes, no blank or control character, none of " , ; < > / \ ( ) [ ] and no double quote.
// Letters outside ASCII ("zoë@exämple.com") are taken as they are.
bool IsEmailAddress(std::string_view text);
// Only the decimal digits 0-9, 1 to 9 of them.
bool IsSmallNumber(std::string_view text);

std::string_view TrimBlanks(std::string_view text);

// The entries that the program sends and the service keeps. Each has one rule, which the service
// applies to what arrives and the program to each field where it is typed.
enum class Entry {
    EmailAddress, // a person's or the user's address
    PersonalName, // the user's own name (may be empty)
    PersonName, // a person of a production
    ProductionName, // a production's Name or OriginalName
    CharacterName,
    Detail, // a writer, a book, a scene
};

enum class EntryProblem { None, Empty, TooLong, CannotCarry, NotAnAddress };

// The message of text that the service could not send back as it came (a refusal carries it:
// it holds nothing the reply could not).
inline constexpr char const* kCannotCarryMessage =
    "This text holds a line break or markup that cannot be kept. Please remove it.";

// What keeps the text (as typed, without its outer blanks) from being kept as that entry.
EntryProblem CheckEntry(Entry entry, std::string_view text);
// The English message of a problem of the entry: the service refuses with it and the program
// shows its translation beside the field.
char const* EntryMessage(Entry entry, EntryProblem problem);

// Text as it stands in the body of an HTML mail: "&", "<" and ">" escaped. Quotes stand as they
// are (the text is no attribute's value), so that the mail reads the same as text and as HTML.
std::string HtmlText(std::string_view text);

} // namespace rules
