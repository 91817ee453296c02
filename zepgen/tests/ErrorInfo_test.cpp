/*
 * Repeats the ErrorInfo joining checks but compares String values directly instead of UTF-8 text.
 * MakeError separates parts with one blank, SafeConcat keeps the non-null side or appends into the
 * first, and the new-line joins add CR LF only when the existing text is not empty.
 */
#include <gtest/gtest.h>

#include <memory>

#include "zepgen/ErrorInfo.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

String TextOf(ErrorInfo* e)
{
    // Takes ownership so every check deletes its error, then returns the text through the String
    // conversion before the object is freed.
    std::unique_ptr<ErrorInfo> owned(e);
    return *owned;
}

TEST(ErrorInfo, MakeErrorJoinsWithOneBlank)
{
    EXPECT_EQ(TextOf(ZEP::MakeError(u"Code", 5)), u"Code 5");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"Code", -5)), u"Code -5");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"a", u"b")), u"a b");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"a", L"w")), u"a w");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"a", String(u"b"), String(u"c"))), u"a b c");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"a", 1, u"b")), u"a 1 b");
    EXPECT_EQ(TextOf(ZEP::MakeError(u"a ", 1, u"b", 2)), u"a  1 b 2");
}

TEST(ErrorInfo, SafeConcat)
{
    EXPECT_EQ(ZEP::SafeConcat(nullptr, nullptr), nullptr);
    ErrorInfo* one = ZEP::MakeError(u"one");
    EXPECT_EQ(ZEP::SafeConcat(one, nullptr), one);
    EXPECT_EQ(ZEP::SafeConcat(nullptr, one), one);
    ErrorInfo* joined = ZEP::SafeConcat(one, ZEP::MakeError(u"two"));
    EXPECT_EQ(joined, one);
    // The joined result is the first error's object carrying both texts; after TextOf deletes it,
    // one must not be used again.
    EXPECT_EQ(TextOf(joined), u"one two");
}

TEST(ErrorInfo, LineJoins)
{
    EXPECT_EQ(TextOf((new ErrorInfo(String()))->AppendText(u"x")), u" x");
    EXPECT_EQ(TextOf((new ErrorInfo(String()))->AddNewLine(ZEP::MakeError(u"b"))), u"b");
    EXPECT_EQ(TextOf((new ErrorInfo(u"a"))->AddNewLine(ZEP::MakeError(u"b"))), u"a\r\nb");
    EXPECT_EQ(TextOf((new ErrorInfo(String()))->PrependNewLine(ZEP::MakeError(u"b"))), u"b");
    EXPECT_EQ(TextOf((new ErrorInfo(u"a"))->PrependNewLine(ZEP::MakeError(u"b"))), u"b\r\na");
}

} // namespace
