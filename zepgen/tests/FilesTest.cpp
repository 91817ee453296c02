#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "FileTestFolder.h"
#include "zepgen/Files.h"

using ZEP::BaseFile;
using ZEP::DiscMedium;
using ZEP::ErrorInfo;
using ZEP::FormatableTextFile;
using ZEP::ReadableFile;
using ZEP::String;
using ZEP::WriteableFile;

namespace {

bool StartsWith(std::string const& text, std::string const& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class Medium : public ::testing::Test {
protected:
    FileTestFolder dir;
    DiscMedium medium;
};

TEST_F(Medium, MissingFileFailsToOpenForReadingAndUnopenedOperationsNameTheLastPath)
{
    char buffer[4];
    uint64_t count = 4;
    bool eof = false;
    EXPECT_EQ(Text(medium.ReadOpenedFile(buffer, count, eof)), "Can't read unopened file ");
    EXPECT_EQ(Text(medium.OpenToRead(dir.ZPath("missing"))),
              "Couldn't open to read, file " + dir.Path("missing"));
    EXPECT_FALSE(medium.Valid());
    EXPECT_EQ(Text(medium.ReadOpenedFile(buffer, count, eof)),
              "Can't read unopened file " + dir.Path("missing"));
    EXPECT_EQ(Text(medium.WriteOpenedFile(buffer, count)),
              "Can't write unopened file " + dir.Path("missing"));
    EXPECT_EQ(Text(medium.FlushOpenedFile()), "Can't flush unopened file " + dir.Path("missing"));
    int d, m, y, h, mi;
    EXPECT_EQ(Text(medium.GetLastModTime(d, m, y, h, mi)),
              "Must open file before getting last mod time. File was " + dir.Path("missing"));
    EXPECT_EQ(medium.GetFileSize(), 0u);
}

TEST_F(Medium, ShortReadIsTheEndOfTheFile)
{
    dir.Write("f", "abcdefgh");
    ASSERT_EQ(Text(medium.OpenToRead(dir.ZPath("f"))), "");
    EXPECT_TRUE(medium.Valid());
    EXPECT_EQ(medium.GetFileSize(), 8u);
    char buffer[16];
    uint64_t count = 4;
    bool eof = true;
    ASSERT_EQ(Text(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(eof);
    count = 10;
    ASSERT_EQ(Text(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    count = 10;
    ASSERT_EQ(Text(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(Text(medium.Close()), "");
    EXPECT_FALSE(medium.Valid());
    EXPECT_EQ(Text(medium.Close()), "");
    EXPECT_EQ(medium.GetFileSize(), 0u);
}

TEST_F(Medium, WritingEmptiesOrAppends)
{
    dir.Write("f", "old");
    uint64_t count = 2;
    ASSERT_EQ(Text(medium.OpenToWrite(dir.ZPath("f"), true)), "");
    ASSERT_EQ(Text(medium.WriteOpenedFile("++", count)), "");
    EXPECT_EQ(count, 2u);
    medium.Close();
    EXPECT_EQ(dir.Read("f"), "old++");
    ASSERT_EQ(Text(medium.OpenToWrite(dir.ZPath("f"), false)), "");
    EXPECT_EQ(medium.GetFileSize(), 0u);
    medium.Close();
    EXPECT_EQ(dir.Read("f"), "");
    ASSERT_EQ(Text(medium.OpenToWrite(dir.ZPath("new"), true)), "");
    medium.Close();
    EXPECT_TRUE(dir.Exists("new"));
}

TEST_F(Medium, FailedOpenToWriteQuotesTheSystemError)
{
    std::string path = dir.Path("no/such/folder");
    std::string text = Text(medium.OpenToWrite(dir.ZPath("no/such/folder"), false));
    EXPECT_TRUE(StartsWith(text, "Couldn't open to write, file  " + path + " Error code = 2 ")) << text;
    EXPECT_GT(text.size(), ("Couldn't open to write, file  " + path + " Error code = 2 ").size());
    EXPECT_FALSE(medium.Valid());
}

TEST_F(Medium, PositionsAreThirtyTwoBitAndBelowTwoGiB)
{
    dir.Write("f", "0123456789");
    ASSERT_EQ(Text(medium.OpenToRead(dir.ZPath("f"))), "");
    ASSERT_EQ(Text(medium.SetFilePtr(7)), "");
    uint64_t at = 0;
    ASSERT_EQ(Text(medium.GetFilePtr(at)), "");
    EXPECT_EQ(at, 7u);
    EXPECT_TRUE(StartsWith(Text(medium.SetFilePtr(0x80000000u)), "Error code = 131"));
    // Only the low 32 bits count: 4 GiB + 3 is position 3.
    ASSERT_EQ(Text(medium.SetFilePtr((uint64_t(1) << 32) + 3)), "");
    char c;
    uint64_t count = 1;
    bool eof;
    ASSERT_EQ(Text(medium.ReadOpenedFile(&c, count, eof)), "");
    EXPECT_EQ(c, '3');
}

TEST_F(Medium, LastModTimeIsUtc)
{
    std::string path = dir.Write("f", "x");
    struct tm when = {};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 23;
    when.tm_min = 6;
    when.tm_sec = 59;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = timegm(&when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "XXX-5", 1);
    ::tzset();
    ASSERT_EQ(Text(medium.OpenToRead(ZEP::FromStdUTF8(path))), "");
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    ASSERT_EQ(Text(medium.GetLastModTime(day, month, year, hour, minute)), "");
    ::setenv("TZ", oldTz.c_str(), 1);
    ::tzset();
    EXPECT_EQ(day, 4);
    EXPECT_EQ(month, 3);
    EXPECT_EQ(year, 2021);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 6);
}

TEST_F(Medium, FoldersAreNotFiles)
{
    EXPECT_EQ(Text(medium.OpenToRead(ZEP::FromStdUTF8(dir.Root()))),
              "Couldn't open to read, file " + dir.Root());
    EXPECT_TRUE(StartsWith(Text(medium.OpenToWrite(ZEP::FromStdUTF8(dir.Root()), false)),
                           "Couldn't open to write, file  " + dir.Root() + " Error code = 5 "));
}

TEST(FileMediumUtf8, CopiesSizedForTheEncoding)
{
    DiscMedium medium;
    ZEP::FileBase& base = medium;
    char* out = nullptr;
    base.EncodeToUTF8(u"a=\u00e9\u20ac", out, false);
    EXPECT_STREQ(out, "a=\xC3\xA9\xE2\x82\xAC");
    delete[] out;
    base.EncodeToUTF8(u"a=\u00e9", out, true);
    EXPECT_STREQ(out, "a===C3=A9");
    delete[] out;
    char16_t* back = base.DecodeFromUTF8("A\xE2\x82\xAC", false);
    EXPECT_EQ(String(back), u"A\u20ac");
    delete[] back;
}

class Files : public ::testing::Test {
protected:
    std::string WriteText(String text, bool nul, BaseFile::BOM bom)
    {
        WriteableFile file(dir.ZPath("t"), nullptr);
        EXPECT_EQ(Text(file.Open(false)), "");
        EXPECT_EQ(Text(file.WriteTextFile(text, nul, bom)), "");
        return dir.Read("t");
    }
    String ReadText(std::string const& bytes)
    {
        dir.Write("r", bytes);
        ReadableFile file(dir.ZPath("r"), nullptr);
        EXPECT_EQ(Text(file.Open()), "");
        String text(u"unchanged");
        EXPECT_EQ(Text(file.ReadTextFile(text)), "");
        return text;
    }
    FileTestFolder dir;
};

TEST_F(Files, TextIsWrittenInEachEncodingAndReadBack)
{
    struct Case {
        char16_t const* text;
        bool nul;
        BaseFile::BOM bom;
        std::string bytes;
    };
    Case const cases[] = {
        {u"Ab", true, BaseFile::Utf8, "Ab" + Bytes({0})},
        {u"Ab", false, BaseFile::Utf8, "Ab"},
        {u"", false, BaseFile::Utf8, ""},
        {u"\u00e9\u20ac", false, BaseFile::Utf8, Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
        {u"A", false, BaseFile::MarkFEFF, Bytes({0xFE, 0xFF, 0x41, 0x00})},
        {u"A\u20ac", true, BaseFile::MarkFFFE, Bytes({0xFF, 0xFE, 0x41, 0x00, 0xAC, 0x20, 0, 0})},
        {u"A", true, BaseFile::Mark0000FEFF, Bytes({0, 0, 0xFE, 0xFF, 0x41, 0, 0, 0, 0, 0, 0, 0})},
        {u"", false, BaseFile::MarkFFFE, Bytes({0xFF, 0xFE})},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(WriteText(c.text, c.nul, c.bom), c.bytes) << ZEP::ToStdUTF8(c.text);
        EXPECT_EQ(ReadText(c.bytes), c.text) << ZEP::ToStdUTF8(c.text);
    }
    // A surrogate pair is written as two three-byte sequences.
    EXPECT_EQ(WriteText(u"\U0001F600", false, BaseFile::Utf8), Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
    // Any other encoding value is written like the four-byte mark.
    EXPECT_EQ(WriteText(u"A", false, static_cast<BaseFile::BOM>(4)),
              Bytes({0, 0, 0xFE, 0xFF, 0x41, 0, 0, 0}));
}

TEST_F(Files, TextIsReadByItsMarkAndStopsAtTheDataRead)
{
    struct Case {
        std::string bytes;
        char16_t const* text;
    };
    Case const cases[] = {
        {Bytes({0xEF, 0xBB, 0xBF, 0x41}), u"\ufeffA"},
        {"ab" + Bytes({0}) + "cd", u"ab"},
        {"", u""},
        {Bytes({0xFE, 0x41}), u""}, // not a mark: UTF-8, bad lead byte
        {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), u"A"},
        {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A"}, // odd last byte
        {Bytes({0xFE, 0xFF}), u""},
        {Bytes({0, 0, 0xFE, 0xFF, 0x41, 0x00, 0x01, 0x00, 0x42, 0x00}),
         u"A"}, // high half dropped, short tail
        {Bytes({0, 0, 0xFE}), u""}, // a cut mark is UTF-8: stops at the zero
        {"x" + Bytes({0xE2, 0x82}), nullptr}, // a sequence cut by the end
        {"x" + Bytes({0xF0}), nullptr},
    };
    for (Case const& c : cases) {
        String text = ReadText(c.bytes);
        if (c.text)
            EXPECT_EQ(text, c.text) << testing::PrintToString(c.bytes);
        else
            EXPECT_LE(text.Len(), c.bytes.size());
    }
}

TEST_F(Files, ExactReadsAndWritesReportShortTransfers)
{
    dir.Write("six", "123456");
    ReadableFile file(dir.ZPath("six"), nullptr);
    char buffer[10];
    // Before the first open the medium knows no path.
    EXPECT_EQ(Text(file.ReadFile(buffer, 4)), "Can't read unopened file ");
    String text(u"kept");
    EXPECT_EQ(Text(file.ReadTextFile(text)), "Can't read unopened file ");
    EXPECT_EQ(text, u"kept");
    ASSERT_EQ(Text(file.Open()), "");
    EXPECT_EQ(Text(file.ReadFile(buffer, 10)), "Unexpected end of file when reading from " + dir.Path("six"));
    ASSERT_EQ(Text(file.SetFilePtr(1)), "");
    EXPECT_EQ(Text(file.ReadFile(buffer, 5)), "");
    EXPECT_EQ(std::string(buffer, 5), "23456");
    EXPECT_EQ(Text(file.ReadTextFile(text)), "Unexpected end of file when reading from " + dir.Path("six"));
    EXPECT_EQ(text, u"kept");

    WriteableFile out(dir.ZPath("o"), nullptr);
    EXPECT_EQ(Text(out.WritePrecise("x", 1)), "Can't write unopened file ");
    ASSERT_EQ(Text(out.Open(false)), "");
    EXPECT_EQ(Text(out.WritePrecise("xyz", 3)), "");
    EXPECT_EQ(Text(out.Flush()), "");
    EXPECT_EQ(Text(out.Close()), "");
    EXPECT_EQ(dir.Read("o"), "xyz");
    size_t one = 1;
    EXPECT_EQ(Text(out.Write("x", one)), "Can't write unopened file " + dir.Path("o"));
    EXPECT_EQ(out.GetPath(), dir.ZPath("o"));
}

// A medium that takes fewer bytes than asked and says it succeeded.
class ShortMedium : public DiscMedium {
public:
    ErrorInfo* WriteOpenedFile(void const* buffer, uint64_t& count) override
    {
        count = count > 1 ? count - 1 : count;
        return DiscMedium::WriteOpenedFile(buffer, count);
    }
};

TEST_F(Files, AMediumGivenInIsNeitherClosedNorDeleted)
{
    ShortMedium medium;
    {
        WriteableFile file(dir.ZPath("m"), &medium);
        ASSERT_EQ(Text(file.Open(false)), "");
        EXPECT_EQ(Text(file.WritePrecise("abc", 3)), "Insufficient bytes written to file " + dir.Path("m"));
    }
    EXPECT_TRUE(medium.Valid());
    medium.Close();
    EXPECT_EQ(dir.Read("m"), "ab");
}

TEST_F(Files, CollectedTextIsWrittenOnCloseWithATerminatingZero)
{
    {
        FormatableTextFile file(dir.ZPath("x"), nullptr);
        ASSERT_EQ(Text(file.Open(false)), "");
        file << u"x";
        EXPECT_EQ(Text(file.Close()), "");
    }
    EXPECT_EQ(dir.Read("x"), Bytes({0x78, 0x00}));
    {
        FormatableTextFile file(dir.ZPath("y"), nullptr);
        ASSERT_EQ(Text(file.Open(false)), "");
        file << u"x";
        EXPECT_EQ(Text(file.FlushFile(false, BaseFile::Utf8)), "");
        EXPECT_TRUE(file.IsEmpty());
        EXPECT_EQ(Text(file.Close()), "");
    }
    EXPECT_EQ(dir.Read("y"), "x");
    dir.Write("z", "old");
    {
        FormatableTextFile file(dir.ZPath("z"), nullptr);
        ASSERT_EQ(Text(file.Open(false)), "");
        file << u"dropped";
    }
    EXPECT_EQ(dir.Read("z"), "");
}

TEST_F(Files, FailedFlushKeepsTheCollectedText)
{
    FormatableTextFile file(dir.ZPath("never-opened"), nullptr);
    file << u"keep " << 42;
    EXPECT_EQ(Text(file.FlushFile(true, BaseFile::Utf8)), "Can't write unopened file ");
    EXPECT_EQ(file, u"keep 42");
    EXPECT_EQ(Text(file.Close()), "Can't write unopened file ");
    ASSERT_EQ(Text(file.Open(true)), "");
    EXPECT_EQ(Text(file.Close()), "");
    EXPECT_EQ(dir.Read("never-opened"), "keep 42" + Bytes({0}));
}

} // namespace
