/*
 * Reads files line by line through LineParsableFile. NextLine(line, error, skip) passes over skip
 * lines, puts the next one in line and returns its 1-based number. It returns 0 at the end or on
 * failure, leaving any error in error. By default read lines are kept, so PutBack, ToStart and
 * GetLine can go back; KeepNoLines turns that off. The fixture writes the bytes to a fresh file
 * and returns the opened object on the heap, so a test can destroy it early.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Files.h"

using ZEP::ErrorInfo;
using ZEP::LineParsableFile;
using ZEP::String;
using namespace std::string_literals;
using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

class LineFiles : public ::testing::Test {
protected:
    std::unique_ptr<LineParsableFile> Opened(std::string const& bytes)
    {
        dir.Write("lines", bytes);
        auto file = std::make_unique<LineParsableFile>(ZPath(dir.Path("lines")), nullptr);
        EXPECT_EQ(ErrorText(file->Open()), "");
        return file;
    }
    testsupport::TempFolder dir;
};

TEST_F(LineFiles, LinesEndAtCrLfLfOrALoneCr)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A line end at the very end adds no empty line, but two in a row give one, and a lone CR also
    // ends a line. In the FF FE case the text is read as two-byte units, line ends are found among
    // the decoded characters, and lines are compared after conversion to UTF-8.
    Case const cases[] = {
        {"a\x0D\x0A\x0D\x0A"
         "b"s,
         {"a", "", "b"}},
        {"a\n", {"a"}},
        {"", {}},
        {"a\rb", {"a", "b"}},
        {"one, two;\tthree\n\nfour\r\n", {"one, two;\tthree", "", "four"}},
        {"\xFF\xFEx\x00\x0D\x00\x0A\x00\xAC "s, {"x", "\xE2\x82\xAC"}},
    };
    // Lines kept for going back, or not kept, read alike.
    for (bool kept : {true, false})
        for (Case const& c : cases) {
            SCOPED_TRACE(kept ? "lines kept" : "lines not kept");
            auto file = Opened(c.bytes);
            if (!kept)
                file->KeepNoLines();
            String line;
            ErrorInfo* error = nullptr;
            for (size_t i = 0; i < c.lines.size(); ++i) {
                EXPECT_EQ(file->NextLine(line, error, 0), static_cast<int>(i + 1));
                EXPECT_EQ(error, nullptr);
                EXPECT_EQ(ZEP::ToStdUTF8(line), c.lines[i]);
            }
            EXPECT_EQ(file->NextLine(line, error, 0), 0) << testing::PrintToString(c.bytes);
            EXPECT_EQ(error, nullptr);
            // A second call after the end also gives 0.
            EXPECT_EQ(file->NextLine(line, error, 0), 0);
        }
}

TEST_F(LineFiles, SkippingPuttingBackAndGoingToTheStart)
{
    auto file = Opened("1\n2\n3\n4\n");
    String line;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(file->GetLastHandle(), 0);
    // PutBack before any line stays at the start.
    file->PutBack();
    EXPECT_EQ(file->NextLine(line, error, 2), 3);
    EXPECT_EQ(line, u"3");
    EXPECT_EQ(file->GetLastHandle(), 3);
    file->PutBack();
    EXPECT_EQ(file->NextLine(line, error, 0), 3);
    EXPECT_EQ(line, u"3");
    file->ToStart();
    EXPECT_EQ(file->NextLine(line, error, 0), 1);
    EXPECT_EQ(line, u"1");
    // GetLine fetches by 1-based number and moves reading past that line, so the next NextLine
    // gives 3.
    EXPECT_EQ(file->GetLine(line, 2), 2);
    EXPECT_EQ(line, u"2");
    EXPECT_EQ(file->NextLine(line, error, 0), 3);
    // Number 0 gives -1 with line emptied; a number past the end gives 0.
    EXPECT_EQ(file->GetLine(line, 0), -1);
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_EQ(file->GetLine(line, 9), 0);
    // Skipping past the end delivers nothing, and line holds the last line taken.
    EXPECT_EQ(file->NextLine(line, error, 5), 0);
    EXPECT_EQ(line, u"4");
    EXPECT_EQ(error, nullptr);
}

// A forward-only reading skips as the kept one does, keeps no line to go back to, and its line
// shares no text with the file once the file is gone.
TEST_F(LineFiles, ReadingForwardOnlySkipsAndKeepsNoLine)
{
    auto file = Opened("1\n2\n3\n4\n");
    file->KeepNoLines();
    String line;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(file->NextLine(line, error, 1), 2);
    EXPECT_EQ(line, u"2");
    EXPECT_EQ(file->GetLastHandle(), 2);
    EXPECT_EQ(file->GetLine(line, 2), 0);
    EXPECT_TRUE(line.IsEmpty());
    file->PutBack();
    EXPECT_EQ(file->NextLine(line, error, 0), 3);
    EXPECT_EQ(line, u"3");
    EXPECT_EQ(file->NextLine(line, error, -1), 0);
    EXPECT_EQ(file->NextLine(line, error, 0), 4);
    EXPECT_EQ(line, u"4");
    file.reset();
    EXPECT_EQ(line, u"4");
}

TEST_F(LineFiles, AReadErrorCanBeRetriedAfterOpening)
{
    dir.Write("later", "x\ny");
    LineParsableFile file(ZPath(dir.Path("later")), nullptr);
    String line(u"kept");
    ErrorInfo* error = nullptr;
    // Before Open, NextLine returns 0 with the unopened-file error and leaves line untouched.
    EXPECT_EQ(file.NextLine(line, error, 0), 0);
    EXPECT_EQ(ErrorText(error), "Can't read unopened file ");
    EXPECT_EQ(line, u"kept");
    ASSERT_EQ(ErrorText(file.Open()), "");
    // After Open the same object reads normally, and skipping 1 lands on "y".
    EXPECT_EQ(file.NextLine(line, error, 1), 2);
    EXPECT_EQ(line, u"y");
}

TEST_F(LineFiles, WholeFileAsBase64)
{
    struct Case {
        std::string bytes;
        std::string out;
    };
    // The output is the Base64 of the whole file followed by a zero and CR LF, and first counts
    // all of it. "abc" gives four characters plus three, one byte is padded with "==", and an
    // empty file gives only the tail.
    Case const cases[] = {
        {"abc", "YWJj" + "\x00"s + "\r\n"},
        {"a", "YQ==" + "\x00"s + "\r\n"},
        {"", "\x00"s + "\r\n"},
    };
    for (Case const& c : cases) {
        dir.Write("b", c.bytes);
        ZEP::pair<size_t, char const*> out{99, nullptr};
        ASSERT_EQ(ErrorText(ZEP::ConvertFileToBase64(ZPath(dir.Path("b")), out)), "");
        // The buffer belongs to the caller and is released here as an array.
        std::unique_ptr<char const[]> owned(out.second);
        EXPECT_EQ(std::string(out.second, out.first), c.out);
    }
    // Preset to 99 so the failure is seen to reset the pair to 0 and null.
    ZEP::pair<size_t, char const*> out{99, nullptr};
    EXPECT_EQ(ErrorText(ZEP::ConvertFileToBase64(ZPath(dir.Path("missing")), out)),
              "Couldn't open to read, file " + dir.Path("missing"));
    EXPECT_EQ(out.first, 0u);
    EXPECT_EQ(out.second, nullptr);
}

} // namespace
