/*
 * Checks how ErrorInfo texts are built and joined, and when LogToIDE writes. MakeError joins its
 * parts with one blank. SafeConcat returns the non-null side, or else appends the second error
 * into the first and returns the first. AddNewLine and PrependNewLine join with CR LF unless the
 * existing text is empty. The DebugOutput fixture captures stderr around each write and clears
 * QUILLORA_DEBUG_OUTPUT after every test, since output appears only when that variable is set.
 */
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/ZepText.h"
#include "zepgen/ErrorInfo.h"

using testsupport::ErrorText;
using ZEP::ErrorInfo;
using ZEP::String;

namespace {

TEST(ErrorInfo, MakeErrorJoinsWithOneBlank)
{
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"Code", 5)), "Code 5");
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"Code", -5)), "Code -5");
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"a", u"b")), "a b");
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"a", L"w")), "a w");
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"a", String(u"b"), String(u"c"))), "a b c");
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"a", 1, u"b")), "a 1 b");
    // The blank already ending "a " is kept, so two blanks appear before the 1.
    EXPECT_EQ(ErrorText(ZEP::MakeError(u"a ", 1, u"b", 2)), "a  1 b 2");
}

TEST(ErrorInfo, SafeConcat)
{
    EXPECT_EQ(ZEP::SafeConcat(nullptr, nullptr), nullptr);
    ErrorInfo* one = ZEP::MakeError(u"one");
    EXPECT_EQ(ZEP::SafeConcat(one, nullptr), one);
    EXPECT_EQ(ZEP::SafeConcat(nullptr, one), one);
    ErrorInfo* joined = ZEP::SafeConcat(one, ZEP::MakeError(u"two"));
    EXPECT_EQ(joined, one);
    EXPECT_EQ(ErrorText(joined), "one two");
}

TEST(ErrorInfo, LineJoins)
{
    // AppendText inserts its blank even when the existing text is empty.
    EXPECT_EQ(ErrorText((new ErrorInfo(String()))->AppendText(u"x")), " x");
    EXPECT_EQ(ErrorText((new ErrorInfo(String()))->AddNewLine(ZEP::MakeError(u"b"))), "b");
    EXPECT_EQ(ErrorText((new ErrorInfo(u"a"))->AddNewLine(ZEP::MakeError(u"b"))), "a\r\nb");
    EXPECT_EQ(ErrorText((new ErrorInfo(String()))->PrependNewLine(ZEP::MakeError(u"b"))), "b");
    EXPECT_EQ(ErrorText((new ErrorInfo(u"a"))->PrependNewLine(ZEP::MakeError(u"b"))), "b\r\na");
}

} // namespace

namespace {

TEST(ErrorInfo, CopyErrorIsIndependent)
{
    std::unique_ptr<ErrorInfo> original(ZEP::MakeError(u"a"));
    // The copy is a separate object: text appended to it leaves the original as it was.
    std::unique_ptr<ErrorInfo> copy(original->CopyError());
    copy->AppendText(u"b");
    EXPECT_EQ(String(*original), u"a");
    EXPECT_EQ(String(*copy), u"a b");
}

class DebugOutput : public ::testing::Test {
protected:
    // Clears the variable after each test so an enabled setting never reaches another test.
    void TearDown() override { unsetenv("QUILLORA_DEBUG_OUTPUT"); }

    template <typename Write> std::string Captured(Write write)
    {
        ::testing::internal::CaptureStderr();
        write();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(DebugOutput, SilentUnlessEnabled)
{
    unsetenv("QUILLORA_DEBUG_OUTPUT");
    EXPECT_EQ(Captured([] {
                  ZEP::LogToIDE("x");
                  ZEP::LogToIDE(String(u"y"));
                  ZEP::LogToIDE("z", nullptr);
              }),
              "");
}

TEST_F(DebugOutput, FormatsWhenEnabled)
{
    setenv("QUILLORA_DEBUG_OUTPUT", "1", 1);
    EXPECT_EQ(Captured([] { ZEP::LogToIDE("plain"); }), "plain\r\n");
    // A pointer argument prefixes the line with its value in hexadecimal, and with 0 when it is
    // null.
    EXPECT_EQ(Captured([] { ZEP::LogToIDE("at", reinterpret_cast<void*>(0x1f0)); }), "0x1f0: at\r\n");
    EXPECT_EQ(Captured([] { ZEP::LogToIDE("none", nullptr); }), "0: none\r\n");
    // UTF-8 like every other text the program writes: a surrogate pair is one four-byte sequence.
    EXPECT_EQ(Captured([] { ZEP::LogToIDE(String(L"a\u00e9\U0001F600")); }), "a\xC3\xA9\xF0\x9F\x98\x80\r\n");
}

} // namespace
