// The registry of form handlers and the parameter checks of a handler.
#include <gtest/gtest.h>

#include "framework/WebFormHandler.h"

using namespace ZEP;
using StringMap = WebFormHandler::StringMap;

namespace {

// A concrete handler whose HandleForm does nothing, so these tests exercise only what the base
// class does on construction and in AddFormKey. As the tests show, constructing one registers the
// key made of its action and source joined by "*".
class Handler : public WebFormHandler {
public:
    Handler(char16_t const* action, char16_t const* src)
        : WebFormHandler(action, src)
    {
    }
    ErrorInfo* HandleForm(StringMap&) override { return nullptr; }
};

class Registry : public ::testing::Test {
protected:
    // The registry is static, so it is emptied after each test; otherwise the next test would
    // still find the keys of handlers from an earlier one.
    void TearDown() override { WebFormHandler::ClearFormHandlers(); }

    // Returns the handler registered under exactly this key, or nullptr when FindFormHandler
    // reports a negative index.
    static WebFormHandler* Owner(char16_t const* key)
    {
        int at = WebFormHandler::FindFormHandler(key);
        return at < 0 ? nullptr : WebFormHandler::formHandlers.ValueAt(static_cast<size_t>(at));
    }
};

} // namespace

TEST_F(Registry, FirstRegistrationOfAKeyWins)
{
    Handler first(u"action_placeholder.htm", u"anysource_placeholder.htm");
    // Same action and source as first: the key is already taken, so second gets no key and first
    // stays its owner.
    Handler second(u"action_placeholder.htm", u"anysource_placeholder.htm");
    EXPECT_EQ(Owner(u"action_placeholder.htm*anysource_placeholder.htm"), &first);
    EXPECT_EQ(first.Keys().Size(), 1u);
    EXPECT_EQ(second.Keys().Size(), 0u);

    // The same handler asking twice keeps one entry and one key.
    first.AddFormKey(u"action_placeholder.htm", u"anysource_placeholder.htm");
    EXPECT_EQ(WebFormHandler::formHandlers.Size(), 1u);
    EXPECT_EQ(first.Keys().Size(), 1u);
}

TEST_F(Registry, KeysAreExactAndSortedAcrossHandlers)
{
    Handler a(u"b_placeholder.htm", u"page2.htm");
    Handler b(u"a_placeholder.htm", u"page1.htm");
    a.AddFormKey(u"a_placeholder.htm", u"page3.htm");
    // The three keys b_placeholder.htm*page2.htm, a_placeholder.htm*page1.htm and
    // a_placeholder.htm*page3.htm come from two handlers and were added out of order.
    ASSERT_EQ(WebFormHandler::formHandlers.Size(), 3u);
    // The strict less-than also proves that no key appears twice.
    for (size_t i = 1; i < WebFormHandler::formHandlers.Size(); ++i)
        EXPECT_LT(WebFormHandler::formHandlers.KeyAt(i - 1), WebFormHandler::formHandlers.KeyAt(i));
    EXPECT_EQ(Owner(u"a_placeholder.htm*page3.htm"), &a);
    EXPECT_EQ(Owner(u"a_placeholder.htm*page1.htm"), &b);
    // Lookup is exact and case-sensitive: a different first letter, or a source nobody registered,
    // finds no owner.
    EXPECT_EQ(Owner(u"A_placeholder.htm*page1.htm"), nullptr);
    EXPECT_EQ(Owner(u"a_placeholder.htm*page9.htm"), nullptr);
}

TEST_F(Registry, ParameterChecksSortFieldsIntoGoodAndBad)
{
    Handler handler(u"x_placeholder.htm", u"x.htm");
    // Each EmptyCheck attaches to the handler it is given; a field without a check passes through
    // untouched.
    WebFormHandler::EmptyCheck name(&handler, u"Name");
    WebFormHandler::EmptyCheck comments(&handler, L"Comments");

    // A whitespace-only value counts as empty, and a value that passes is stored trimmed, so "
    // Romeo  " becomes "Romeo".
    struct Case {
        char16_t const* value;
        bool good;
        char16_t const* stored;
    } const cases[] = {
        {u"", false, u""},
        {u"   \t ", false, u""},
        {u"  Romeo  ", true, u"Romeo"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.value));
        StringMap params;
        params.Add(u"Name", c.value);
        params.Add(u"Comments", u"fine");
        params.Add(u"Unchecked", u"  as typed ");
        StringMap good;
        WebFormHandler::BadValueMap bad;
        // Fresh maps for each case keep the results of earlier cases out of this one.
        handler.RunParameterChecks(params, good, bad);

        EXPECT_EQ(good[u"Comments"], String(u"fine"));
        EXPECT_EQ(good[u"Unchecked"], String(u"  as typed ")); // no check: unchanged
        if (c.good) {
            EXPECT_EQ(good[u"Name"], String(c.stored));
            EXPECT_EQ(bad.Size(), 0u);
        } else {
            // A failing field is left out of good and appears once in bad, with its name, the
            // check's message and an empty value.
            EXPECT_LT(good.Find(u"Name"), 0);
            ASSERT_EQ(bad.Size(), 1u);
            EXPECT_EQ(bad[u"Name"].name, String(u"Name"));
            EXPECT_EQ(bad[u"Name"].message, String(u"Box cannot be empty. Please enter information."));
            EXPECT_EQ(bad[u"Name"].value, String());
        }
    }
}
