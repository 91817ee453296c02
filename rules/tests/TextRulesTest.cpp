// The rules that keep stored text within what the service's replies and the program's lists can
// carry, and the one rule of each entry.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "rules/CommitIds.h"
#include "rules/TextRules.h"

using namespace rules;

namespace {

TEST(TextRulesTest, TextsEachFormCanCarry)
{
    // A production name may hold a comma but not "+", while a person's name may hold neither a
    // comma nor "]".
    EXPECT_FALSE(CanCarryProductionName("Hamlet+Macbeth"));
    EXPECT_TRUE(CanCarryProductionName("Hamlet, Prince"));
    EXPECT_FALSE(CanCarryPersonName("Smith, Ann"));
    EXPECT_FALSE(CanCarryPersonName("Ann]"));
    EXPECT_FALSE(CanCarryCharacterName("Rosencrantz,Guildenstern"));
    // A line break followed by text shaped like another header line is refused in a header value.
    EXPECT_FALSE(CanCarryHeader("a\r\nBcc: b"));
    // The 250 letters plus "@b.co" below make 255 bytes, one over the 254-byte bound, so that
    // address fails on length alone.
    struct Case {
        std::string text;
        bool email;
    } const addresses[] = {
        {"ann@example.com", true},
        {"a.b+c@sub.example.org", true},
        {"ann@example", false},
        {"@example.com", false},
        {"ann@@example.com", false},
        {"ann @example.com", false},
        {"ann@example.com.", false},
        {"ann@.com", false},
        {"a\"b@example.com", false},
        {"ann@exa/mple.com", false},
        {"", false},
        {std::string(250, 'a') + "@b.co", false},
        {"zoë@example.com", true},
        {"офелия@пример.рф", true},
        {"zo\xc3@example.com", false},
        {"ann\x7f@example.com", false},
    };
    // The text is streamed after the check, so a failure names the address that broke it.
    for (auto const& c : addresses)
        EXPECT_EQ(IsEmailAddress(c.text), c.email) << c.text;
    // Letters of two, three and four bytes are all accepted.
    EXPECT_TRUE(IsUtf8("Zoë 日本 😀"));
    // The last text is built with an explicit length so that its NUL byte is kept; it is refused
    // like the malformed sequences.
    for (std::string const& bad : std::initializer_list<std::string>{
             "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string("a\0b", 3)})
        EXPECT_FALSE(IsUtf8(bad));
}

// The one rule of each entry, which the program applies where it is typed: lengths at their bounds,
// addresses with accents, markup and marks.
TEST(TextRulesTest, EntryRules)
{
    // The suffix "@example.com" is 12 bytes, so longAddress(254) is 242 letters plus the suffix,
    // exactly at the bound, and longAddress(255) is one over it.
    auto const longAddress = [](size_t bytes) { return std::string(bytes - 12, 'z') + "@example.com"; };
    // Each entry's length is tested on both sides of its bound: 200 for personal and production
    // names, 1000 for person names and details. An empty personal name passes while an empty
    // address is Empty.
    struct Case {
        Entry entry;
        std::string text;
        EntryProblem problem;
    } const cases[] = {
        {Entry::EmailAddress, "zoë@exämple.com", EntryProblem::None},
        {Entry::EmailAddress, longAddress(254), EntryProblem::None},
        {Entry::EmailAddress, longAddress(255), EntryProblem::TooLong},
        {Entry::EmailAddress, "zoë@", EntryProblem::NotAnAddress},
        {Entry::EmailAddress, "", EntryProblem::Empty},
        {Entry::PersonalName, "", EntryProblem::None},
        {Entry::PersonalName, std::string(200, 'x'), EntryProblem::None},
        {Entry::PersonalName, std::string(201, 'x'), EntryProblem::TooLong},
        {Entry::PersonalName, "Giulia </b> Rossi", EntryProblem::CannotCarry},
        {Entry::PersonName, "Zoë Ærø-Łódź", EntryProblem::None},
        {Entry::PersonName, "Giulia <b> Rossi", EntryProblem::CannotCarry},
        {Entry::PersonName, std::string(1000, 'x'), EntryProblem::None},
        {Entry::PersonName, std::string(1001, 'x'), EntryProblem::TooLong},
        {Entry::Detail, std::string(1000, 'x'), EntryProblem::None},
        {Entry::Detail, std::string(1001, 'x'), EntryProblem::TooLong},
        {Entry::Detail, "Folio <!-- 1623", EntryProblem::CannotCarry},
        {Entry::CharacterName, "Офелия", EntryProblem::None},
        {Entry::ProductionName, std::string(200, 'a'), EntryProblem::None},
        {Entry::ProductionName, std::string(201, 'a'), EntryProblem::TooLong},
        // Only ASCII letters and digits name its files: 500 letters of Cyrillic make no file name.
        {Entry::ProductionName,
         [] {
             std::string text;
             for (int i = 0; i < 250; ++i)
                 text += "Я";
             return text;
         }(),
         EntryProblem::None},
        {Entry::ProductionName, "Hamlet+Lear", EntryProblem::CannotCarry},
    };
    for (auto const& c : cases) {
        // Only the first 40 bytes are traced, so that the thousand-byte cases stay readable in a
        // failure.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(CheckEntry(c.entry, c.text), c.problem);
        // A message is present exactly when there is a problem: with None it must be empty, and
        // with any other problem it must not be.
        EXPECT_NE(std::string(EntryMessage(c.entry, c.problem)).empty(), c.problem != EntryProblem::None);
    }
}

} // namespace

// A commit's identity as the program makes it and the service takes it: 32 digits of lower-case
// hexadecimal, nothing else.
TEST(TextRulesTest, CommitIdentities)
{
    // Besides the length and case of the letters, a trailing blank, a non-hex letter, a NUL kept
    // by an explicit length of 32 and a non-ASCII first letter are each refused.
    struct Case {
        std::string text;
        bool valid;
    } const cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {std::string(32, 'f'), true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {std::string(31, 'a'), false},
        {std::string(33, 'a'), false},
        {"", false},
        {"0123456789abcdef0123456789abcde ", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {std::string("0123456789abcdef0123456789abcde\0", 32), false},
        {"é123456789abcdef0123456789abcde", false},
    };
    // IsCommitId is called qualified, since this test stands outside the unnamed namespace.
    for (auto const& c : cases)
        EXPECT_EQ(rules::IsCommitId(c.text), c.valid) << c.text;
}
