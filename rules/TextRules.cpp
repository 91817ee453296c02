/*
 * Checks text against the rules that the program and the service share. IsUtf8 decodes and
 * range-checks each multi-byte sequence. The CanCarry checks build on one another: CanCarryValue
 * bans line breaks and kMarkupSequences, CanCarryAttribute adds "/>\"", and CanCarryPersonName
 * adds ",]" on top of that. CheckEntry first applies the byte limits from Limits.h, then the UTF-8
 * check, then the check for the entry's kind, and gives one EntryProblem. EntryMessage turns that
 * problem into the text shown to the user.
 */
#include "rules/TextRules.h"

#include <cstdint>

#include "rules/Limits.h"

namespace rules {

namespace {

// True when any byte of chars occurs anywhere in text; an empty chars never matches.
bool HasAnyOf(std::string_view text, std::string_view chars)
{
    return text.find_first_of(chars) != std::string_view::npos;
}

} // namespace

bool IsUtf8(std::string_view text)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* end = p + text.size();
    while (p < end) {
        unsigned char const c = *p;
        if (c < 0x80) {
            // A zero byte makes the text invalid, even though it is a well-formed one-byte
            // sequence.
            if (c == 0)
                return false;
            ++p;
            continue;
        }
        size_t length;
        uint32_t code;
        // A continuation byte (0x80–0xBF) or a lead byte of 0xF8 or above has no case here, so it
        // fails at once.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is invalid.
        if (static_cast<size_t>(end - p) < length)
            return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // For E2 82 AC, code goes 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The table is indexed by length, so its first two entries are unused. C0 80 decodes to 0,
        // which is below 0x80, so it is rejected as overlong; ED A0 80 gives 0xD800, a surrogate,
        // which is also rejected.
        uint32_t const smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

// Comparing the first character before calling substr keeps most positions to a single compare.
// Each sequence must be non-empty, because front() is read.
bool CanCarryValue(std::string_view text)
{
    // One pass: a reply checks every name and value it carries.
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '\r' || c == '\n')
            return false;
        for (std::string_view const sequence : kMarkupSequences)
            if (c == sequence.front() && text.substr(i, sequence.size()) == sequence)
                return false;
    }
    return true;
}

bool CanCarryAttribute(std::string_view text) { return CanCarryValue(text) && !HasAnyOf(text, "/>\""); }

bool CanCarryProductionName(std::string_view text) { return CanCarryValue(text) && !HasAnyOf(text, "+"); }

// The personnel lists in the test fixture join fields with ',' and records with ']'.
bool CanCarryPersonName(std::string_view text) { return CanCarryAttribute(text) && !HasAnyOf(text, ",]"); }

bool CanCarryCharacterName(std::string_view text) { return CanCarryValue(text) && !HasAnyOf(text, ","); }

// Rejects control bytes below 0x20 and DEL. Bytes of 0x80 and above pass, and UTF-8 itself is not
// checked.
bool CanCarryHeader(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool IsEmailAddress(std::string_view text)
{
    if (text.empty() || text.size() > kLongestEmailAddress || !IsUtf8(text))
        return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    // Together with the byte loop above, this rejects spaces, controls and these punctuation marks
    // anywhere in the address.
    if (HasAnyOf(text, ",;<>/\\()[]\""))
        return false;
    size_t const at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view const domain = text.substr(at + 1);
    size_t const dot = domain.find('.');
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

// At most nine digits, so the value stays below 1,000,000,000 and fits a 32-bit int. There is no
// sign, and leading zeros pass.
bool IsSmallNumber(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Text made only of blanks gives an empty view. The result points into text's own storage.
std::string_view TrimBlanks(std::string_view text)
{
    size_t const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    size_t const last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

EntryProblem CheckEntry(Entry entry, std::string_view text)
{
    // An empty personal name is allowed; every other kind of entry must be filled in.
    if (text.empty())
        return entry == Entry::PersonalName ? EntryProblem::None : EntryProblem::Empty;
    size_t const longest = entry == Entry::EmailAddress ? kLongestEmailAddress
        : entry == Entry::PersonalName                  ? kLongestPersonalName
                                                        : kLongestEntry;
    if (text.size() > longest)
        return EntryProblem::TooLong;
    if (entry == Entry::ProductionName) {
        // Only ASCII letters and digits go into the file names.
        size_t letters = 0;
        for (unsigned char c : text)
            letters += (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (letters > kLongestFileNameLetters)
            return EntryProblem::TooLong;
    }
    if (!IsUtf8(text))
        return entry == Entry::EmailAddress ? EntryProblem::NotAnAddress : EntryProblem::CannotCarry;
    switch (entry) {
    case Entry::EmailAddress:
        return IsEmailAddress(text) && CanCarryAttribute(text) ? EntryProblem::None
                                                               : EntryProblem::NotAnAddress;
    case Entry::PersonalName:
    case Entry::Detail:
        return CanCarryValue(text) ? EntryProblem::None : EntryProblem::CannotCarry;
    case Entry::PersonName:
        return CanCarryPersonName(text) ? EntryProblem::None : EntryProblem::CannotCarry;
    case Entry::ProductionName:
        return CanCarryProductionName(text) ? EntryProblem::None : EntryProblem::CannotCarry;
    case Entry::CharacterName:
        return CanCarryCharacterName(text) ? EntryProblem::None : EntryProblem::CannotCarry;
    }
    // Reached only for an Entry value outside the cases above.
    return EntryProblem::CannotCarry;
}

// The entry matters only for TooLong; character names and details fall through to the general
// text.
char const* EntryMessage(Entry entry, EntryProblem problem)
{
    switch (problem) {
    case EntryProblem::None:
        return "";
    case EntryProblem::Empty:
        return "Box cannot be empty. Please enter information.";
    case EntryProblem::NotAnAddress:
        return "Please enter a valid e-mail address";
    case EntryProblem::CannotCarry:
        return kCannotCarryMessage;
    case EntryProblem::TooLong:
        break;
    }
    switch (entry) {
    case Entry::EmailAddress:
        return "The email address is too long. Please shorten it.";
    case Entry::PersonalName:
    case Entry::PersonName:
        return "The name is too long. Please shorten it.";
    case Entry::ProductionName:
        return "The name of the production is too long. Please shorten it.";
    case Entry::CharacterName:
    case Entry::Detail:
        break;
    }
    return "This text is too long. Please shorten it.";
}

// Escapes only '&', '<' and '>'; quotes and apostrophes pass unchanged.
std::string HtmlText(std::string_view text)
{
    std::string out;
    // One eighth of extra room, so 80 bytes reserve 90; a longer result still grows as needed.
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        char const* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (entity)
            out += entity;
        else
            out += c;
    }
    return out;
}

} // namespace rules
