// What text the service accepts: the reply's line form carries nothing escaped, so text that
// would break a line, an element or an attribute is refused before it is stored.
#pragma once

#include <string>
#include <string_view>

namespace service {

bool IsUtf8(std::string_view text);

// Text that can stand as an element's value on one line: no line break, "/>", "</" or "!--".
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

// A plain address: one "@" with text on both sides, a dot in the domain, at most 254 bytes,
// nothing outside printable ASCII, none of " , ; < > / \ ( ) [ ] and no double quote.
bool IsEmailAddress(std::string_view text);
// Only the decimal digits 0-9, 1 to 9 of them.
bool IsSmallNumber(std::string_view text);

std::string_view TrimBlanks(std::string_view text);

// Text as it stands in the body of an HTML mail: "&", "<", ">" and both quotes escaped.
std::string HtmlText(std::string_view text);

} // namespace service
