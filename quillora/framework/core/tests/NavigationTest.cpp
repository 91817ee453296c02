// Reading navigation addresses, and the page secret in the program's placeholder addresses.
#include <gtest/gtest.h>

#include <set>

#include "framework/Navigation.h"

using namespace ZEP;
using Kind = Navigation::Kind;

namespace {

// The Local Web folder as a plain path with a space, while the file addresses below spell it with
// %20, so a local address only matches this folder once its path is decoded.
String const kFolder = u"/home/ann/.local/share/Quillora/Local Web";
// Thirty-two lower-case hex digits, the length and alphabet that MakePageSecret is checked for
// below.
String const kSecret = u"0123456789abcdef0123456789abcdef";

// Gives a Kind its name so that a failed EXPECT_EQ prints readable text instead of a number; a
// value outside the switch gives "?".
std::string KindName(Kind kind)
{
    switch (kind) {
    case Kind::ProgramPage:
        return "ProgramPage";
    case Kind::OtherPage:
        return "OtherPage";
    case Kind::Submission:
        return "Submission";
    case Kind::AskAnswer:
        return "AskAnswer";
    case Kind::Popup:
        return "Popup";
    }
    return "?";
}

} // namespace

TEST(Navigation, AddressesAreReadIntoKindKeyFieldsAndTarget)
{
    String const local = u"file:///home/ann/.local/share/Quillora/Local%20Web/";
    // One row per address: the expected kind, then key, target and secret as UTF-8, where "" means
    // the field must come out empty.
    struct Case {
        String url;
        Kind kind;
        // Key: the host part up to ".htm", a "*", then the src field's value, e.g.
        // "askbox_placeholder.htm*askbox.htm"; the local_ form reads as its name without "local_",
        // and other pages have none.
        char const* key;
        // Target: the decoded file path without its fragment for program pages, the address
        // without its scheme and secret segment for submissions and answers, and the decoded query
        // of src for a popup ("?id=7").
        char const* target;
        // Secret: exactly 32 lower-case hex digits forming a whole path segment after "/~"; 31 or
        // 33 digits or upper case give an other page, and a "/~" inside a field value gives no
        // secret.
        char const* secret;
        // Number of a tmpN.htm page directly in the Local Web folder (12 for tmp12.htm); -1 for
        // any other page, including help3.htm and tmp3.htm in a subfolder.
        int tempPage;
        char const* field; // "name=value" of one field, or ""
    } const cases[] = {
        {u"about:blank", Kind::OtherPage, "", "", "", -1, ""},
        {u"about:blank?src=x.htm", Kind::OtherPage, "", "", "", -1, ""},
        {u"data:text/html,<a href='http://a_placeholder.htm?src=b.htm'>", Kind::OtherPage, "", "", "", -1,
         ""},
        {u"https://example.com/a.htm?src=b.htm", Kind::OtherPage, "", "", "", -1, ""},
        {u"http://www.example.com/", Kind::OtherPage, "", "", "", -1, ""},
        {u"http://example.com/a_placeholder.htm?src=b.htm", Kind::OtherPage, "", "", "", -1, ""},
        {u"javascript:alert(1)", Kind::OtherPage, "", "", "", -1, ""},
        {u"file:///tmp/tmp5.htm", Kind::OtherPage, "", "", "", -1, ""},
        {local + u"tmp12.htm", Kind::ProgramPage, "", "/home/ann/.local/share/Quillora/Local Web/tmp12.htm",
         "", 12, ""},
        {local + u"help3.htm#top", Kind::ProgramPage, "",
         "/home/ann/.local/share/Quillora/Local Web/help3.htm", "", -1, ""},
        {local + u"sub/tmp3.htm", Kind::OtherPage, "", "", "", -1, ""},
        {u"http://action_placeholder.htm/~0123456789abcdef0123456789abcdef/"
         u"?src=anysource_placeholder.htm&x=a+b",
         Kind::Submission, "action_placeholder.htm*anysource_placeholder.htm",
         "action_placeholder.htm/?src=anysource_placeholder.htm&x=a+b", "0123456789abcdef0123456789abcdef",
         -1, "x=a b"},
        // The browser may escape the mark; the page part is decoded before it is read.
        {u"http://action_placeholder.htm/%7E0123456789abcdef0123456789abcdef?src=s.htm", Kind::Submission,
         "action_placeholder.htm*s.htm", "action_placeholder.htm?src=s.htm",
         "0123456789abcdef0123456789abcdef", -1, "src=s.htm"},
        {local + u"local_go_placeholder.htm/~0123456789abcdef0123456789abcdef?src=page.htm", Kind::Submission,
         "go_placeholder.htm*page.htm", "go_placeholder.htm?src=page.htm", "0123456789abcdef0123456789abcdef",
         -1, ""},
        {u"http://askbox_placeholder.htm/~0123456789abcdef0123456789abcdef?src=askbox.htm&Decision=No",
         Kind::AskAnswer, "askbox_placeholder.htm*askbox.htm",
         "askbox_placeholder.htm?src=askbox.htm&Decision=No", "0123456789abcdef0123456789abcdef", -1,
         "Decision=No"},
        {u"http://pop_placeholder.htm/?src=mypopup.htm%3Fid%3D7", Kind::Popup,
         "pop_placeholder.htm*mypopup.htm", "?id=7", "", -1, ""},
        // Not a secret: too short, not lower-case hex, or not a whole path segment.
        {u"http://a_placeholder.htm/~0123456789abcdef0123456789abcde?src=b.htm", Kind::OtherPage, "", "", "",
         -1, ""},
        {u"http://a_placeholder.htm/~0123456789ABCDEF0123456789abcdef/?src=b.htm", Kind::OtherPage, "", "",
         "", -1, ""},
        {u"http://a_placeholder.htm/~0123456789abcdef0123456789abcdef0?src=b.htm", Kind::OtherPage, "", "",
         "", -1, ""},
        {u"http://a_placeholder.htm/?src=b.htm&s=/~0123456789abcdef0123456789abcdef", Kind::Submission,
         "a_placeholder.htm*b.htm", "a_placeholder.htm/?src=b.htm&s=/~0123456789abcdef0123456789abcdef", "",
         -1, "s=/~0123456789abcdef0123456789abcdef"},
        {u"http://a_placeholder.htm", Kind::OtherPage, "", "", "", -1, ""},
    };
    // Each row is checked field by field, so a failure shows which part of the reading went wrong.
    for (auto const& c : cases) {
        // Labels every failure in this iteration with the address it came from.
        SCOPED_TRACE(ToStdUTF8(c.url));
        Navigation nav = ParseNavigation(c.url, kFolder);
        // Kinds are compared by name so a mismatch prints both kinds as words.
        EXPECT_EQ(KindName(nav.kind), KindName(c.kind));
        EXPECT_EQ(ToStdUTF8(nav.key), c.key);
        EXPECT_EQ(ToStdUTF8(nav.target), c.target);
        EXPECT_EQ(ToStdUTF8(nav.secret), c.secret);
        EXPECT_EQ(nav.tempPage, c.tempPage);
        // Only rows with a field check one; the rest leave the fields unchecked.
        std::string field = c.field;
        if (!field.empty()) {
            // Splits at the first '=', name before and value after; the value is expected decoded,
            // so "x=a+b" must read as "a b".
            size_t eq = field.find('=');
            // A negative index means the field is absent, and ASSERT_GE stops before ValueAt gets
            // it.
            int at = nav.fields.Find(FromStdUTF8(field.substr(0, eq)));
            ASSERT_GE(at, 0);
            EXPECT_EQ(ToStdUTF8(nav.fields.ValueAt(static_cast<size_t>(at))), field.substr(eq + 1));
        }
    }
}

// Only splashscreen.htm directly in the Local Web folder counts; the same name with .html, with a
// prefix, in another folder, on the web, in a query or fragment, or as a src value does not.
TEST(Navigation, OnlyTheSplashPageOfLocalWebIsTheSplashPage)
{
    String const local = u"file:///home/ann/.local/share/Quillora/Local%20Web/";
    EXPECT_TRUE(IsSplashPage(local + u"splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(local + u"splashscreen.html", kFolder));
    EXPECT_FALSE(IsSplashPage(local + u"not_splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(u"file:///tmp/splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(u"https://example.com/splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(u"https://example.com/?p=splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(u"about:blank#splashscreen.htm", kFolder));
    EXPECT_FALSE(IsSplashPage(u"http://a_placeholder.htm/?src=splashscreen.htm", kFolder));
}

// Each row is a piece of a page and the same piece with "/~" and the secret put right after the
// ".htm" of each address that stamping covers.
TEST(Navigation, PlaceholderAddressesOfAPageCarryTheSecret)
{
    // The secret as UTF-8, used to spell out the expected pages.
    std::string const s = ToStdUTF8(kSecret);
    struct Case {
        char const* page;
        std::string stamped;
    } const cases[] = {
        {"<form action=\"http://action_placeholder.htm\" >",
         "<form action=\"http://action_placeholder.htm/~" + s + "\" >"},
        {"<form action=\"http://action_placeholder.htm/\">",
         "<form action=\"http://action_placeholder.htm/~" + s + "/\">"},
        {"<a href=\"http://go_placeholder.htm?src=a.htm&n=1\">",
         "<a href=\"http://go_placeholder.htm/~" + s + "?src=a.htm&n=1\">"},
        {"onclick=\"go('http://rolechange_placeholder.htm?src=assignroles.htm&Name=Ann')\"",
         "onclick=\"go('http://rolechange_placeholder.htm/~" + s + "?src=assignroles.htm&Name=Ann')\""},
        {"<form action=\"local_go_placeholder.htm\">",
         "<form action=\"local_go_placeholder.htm/~" + s + "\">"},
        // Left alone: field values, web addresses, other files.
        {"<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />",
         "<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />"},
        {"<a href=\"http://www.example.com/a.htm\">", "<a href=\"http://www.example.com/a.htm\">"},
        {"<a href=\"https://example.com/a_placeholder.htm\">",
         "<a href=\"https://example.com/a_placeholder.htm\">"},
        {"<a href=\"http://example.com/a.htm\">", "<a href=\"http://example.com/a.htm\">"},
        {"<a href=\"http://a_placeholder.html\">", "<a href=\"http://a_placeholder.html\">"},
        {"<a href=\"http://.htm\">", "<a href=\"http://.htm\">"},
        {"local_x.htm and 'local_y.htm'", "local_x.htm and 'local_y.htm/~" + s + "'"},
        {"<a HREF=\"local_x.htm\">", "<a HREF=\"local_x.htm/~" + s + "\">"},
        {"<input type=\"hidden\" name=\"src\" value=\"local_page.htm\" />",
         "<input type=\"hidden\" name=\"src\" value=\"local_page.htm\" />"},
        // An earlier secret gives way.
        {"http://a_placeholder.htm/~ffffffffffffffffffffffffffffffff?src=b.htm",
         "http://a_placeholder.htm/~" + s + "?src=b.htm"},
        {"", ""},
    };
    // Each page piece is stamped on its own with the same secret.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.page);
        String page = FromStdUTF8(c.page);
        EXPECT_EQ(ToStdUTF8(StampPageSecret(page, kSecret)), c.stamped);
        // Stamping twice gives the same text as stamping once, because a secret already present is
        // replaced rather than joined by a second one.
        EXPECT_EQ(StampPageSecret(StampPageSecret(page, kSecret), kSecret), StampPageSecret(page, kSecret));
    }
}

// Reading an address stamped with a secret must give the same key, target and number of fields as
// the plain address; only the secret differs.
TEST(Navigation, AStampedAddressReadsBackWithItsSecretAndWithoutIt)
{
    String const addresses[] = {
        u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1",
        u"http://action_placeholder.htm?src=anysource_placeholder.htm",
        u"http://askbox_placeholder.htm?src=askbox.htm&Decision=Yes",
    };
    for (auto const& address : addresses) {
        SCOPED_TRACE(ToStdUTF8(address));
        // Read without a stamp, so this reading has no secret.
        Navigation plain = ParseNavigation(address, kFolder);
        // The same address stamped first, then read with the same folder.
        Navigation stamped = ParseNavigation(StampPageSecret(address, kSecret), kFolder);
        EXPECT_EQ(stamped.secret, kSecret);
        EXPECT_TRUE(plain.secret.IsEmpty());
        // Key and target equal in both readings show that the "/~secret" segment is left out of
        // them.
        EXPECT_EQ(stamped.key, plain.key);
        EXPECT_EQ(stamped.target, plain.target);
        EXPECT_EQ(stamped.fields.Size(), plain.fields.Size());
    }
}

TEST(Navigation, SecretsAreNewEachTimeAndComparedWhole)
{
    // Holds every secret made so far, so a repeat shows up as a failed insert.
    std::set<std::string> seen;
    // A hundred secrets are made and each is checked for length, alphabet and novelty.
    for (int i = 0; i < 100; ++i) {
        String secret = MakePageSecret();
        // 32u because Len gives an unsigned count.
        ASSERT_EQ(secret.Len(), 32u);
        // Every character must be 0 to 9 or a to f, with no upper case.
        for (size_t k = 0; k < secret.Len(); ++k)
            ASSERT_TRUE((secret[k] >= u'0' && secret[k] <= u'9') || (secret[k] >= u'a' && secret[k] <= u'f'));
        // insert(...).second is false for a string already in the set, which fails the check.
        EXPECT_TRUE(seen.insert(ToStdUTF8(secret)).second);
    }
    // A separate copy built from the characters matches, so the comparison is by value.
    EXPECT_TRUE(SameSecret(kSecret, String(kSecret.c_str())));
    // Same length with only the last digit changed does not match.
    EXPECT_FALSE(SameSecret(kSecret, kSecret.Left(31) + u"e"));
    // A 31-digit prefix of the secret does not match.
    EXPECT_FALSE(SameSecret(kSecret, kSecret.Left(31)));
    // Two empty secrets do not match each other.
    EXPECT_FALSE(SameSecret(String(), String()));
}
