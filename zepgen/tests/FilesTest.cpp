/*
 * Exercises the disc layer in two tiers. DiscMedium opens, reads, writes, seeks and closes one
 * file by path, and turns each failure into a returned ErrorInfo whose text the tests compare
 * exactly. ReadableFile, WriteableFile and FormatableTextFile are built over a medium and add
 * exact-length transfers, text encodings with marks, and a collected text that is written on
 * close. Every test works in its own temporary folder, and ErrorText gives an empty string when
 * there is no error. A file object given a null medium still works on its own; one given a medium
 * uses it and leaves it open.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"

using ZEP::BaseFile;
using ZEP::DiscMedium;
using ZEP::ErrorInfo;
using ZEP::FormatableTextFile;
using ZEP::ReadableFile;
using ZEP::String;
using namespace std::string_literals;
using testsupport::ErrorText;
using testsupport::ZPath;
using ZEP::WriteableFile;

namespace {

// True when text begins with prefix. compare over prefix.size() characters gives nonzero for a
// text shorter than the prefix, so that case is false rather than out of range.
bool StartsWith(std::string const& text, std::string const& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Each test gets a fresh folder and a medium that starts with no file open and no path.
class Medium : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    DiscMedium medium;
};

TEST_F(Medium, MissingFileFailsToOpenForReadingAndUnopenedOperationsNameTheLastPath)
{
    char buffer[4];
    uint64_t count = 4;
    bool eof = false;
    // Before any open the medium has no path, so the message ends at the blank after "file".
    EXPECT_EQ(ErrorText(medium.ReadOpenedFile(buffer, count, eof)), "Can't read unopened file ");
    EXPECT_EQ(ErrorText(medium.OpenToRead(ZPath(dir.Path("missing")))),
              "Couldn't open to read, file " + dir.Path("missing"));
    // A failed open leaves the medium invalid but keeps the path, so every later operation names
    // it.
    EXPECT_FALSE(medium.Valid());
    EXPECT_EQ(ErrorText(medium.ReadOpenedFile(buffer, count, eof)),
              "Can't read unopened file " + dir.Path("missing"));
    EXPECT_EQ(ErrorText(medium.WriteOpenedFile(buffer, count)),
              "Can't write unopened file " + dir.Path("missing"));
    EXPECT_EQ(ErrorText(medium.FlushOpenedFile()), "Can't flush unopened file " + dir.Path("missing"));
    int d, m, y, h, mi;
    EXPECT_EQ(ErrorText(medium.GetLastModTime(d, m, y, h, mi)),
              "Must open file before getting last mod time. File was " + dir.Path("missing"));
    // With no file open the size is reported as 0 rather than as an error.
    EXPECT_EQ(medium.GetFileSize(), 0u);
}

TEST_F(Medium, ShortReadIsTheEndOfTheFile)
{
    dir.Write("f", "abcdefgh");
    ASSERT_EQ(ErrorText(medium.OpenToRead(ZPath(dir.Path("f")))), "");
    EXPECT_TRUE(medium.Valid());
    EXPECT_EQ(medium.GetFileSize(), 8u);
    char buffer[16];
    uint64_t count = 4;
    // eof starts true so the first read shows that ReadOpenedFile clears it when the whole request
    // is filled.
    bool eof = true;
    ASSERT_EQ(ErrorText(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(eof);
    // Asking for 10 bytes at offset 4 of an 8-byte file gets the remaining 4. count is cut to what
    // was read and eof is set, with no error.
    count = 10;
    ASSERT_EQ(ErrorText(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    count = 10;
    // At the end a read returns 0 bytes, still with no error.
    ASSERT_EQ(ErrorText(medium.ReadOpenedFile(buffer, count, eof)), "");
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(ErrorText(medium.Close()), "");
    EXPECT_FALSE(medium.Valid());
    // Closing an already closed medium is not an error.
    EXPECT_EQ(ErrorText(medium.Close()), "");
    EXPECT_EQ(medium.GetFileSize(), 0u);
}

TEST_F(Medium, WritingEmptiesOrAppends)
{
    dir.Write("f", "old");
    uint64_t count = 2;
    // true appends to the existing "old". false at the next open empties the file at once, which
    // is why its size is then 0.
    ASSERT_EQ(ErrorText(medium.OpenToWrite(ZPath(dir.Path("f")), true)), "");
    ASSERT_EQ(ErrorText(medium.WriteOpenedFile("++", count)), "");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ErrorText(medium.Close()), "");
    EXPECT_EQ(dir.Read("f"), "old++");
    ASSERT_EQ(ErrorText(medium.OpenToWrite(ZPath(dir.Path("f")), false)), "");
    EXPECT_EQ(medium.GetFileSize(), 0u);
    EXPECT_EQ(ErrorText(medium.Close()), "");
    EXPECT_EQ(dir.Read("f"), "");
    // Opening to append also creates a file that isn't there.
    ASSERT_EQ(ErrorText(medium.OpenToWrite(ZPath(dir.Path("new")), true)), "");
    EXPECT_EQ(ErrorText(medium.Close()), "");
    EXPECT_TRUE(dir.Exists("new"));
}

TEST_F(Medium, FailedOpenToWriteQuotesTheSystemError)
{
    std::string path = dir.Path("no/such/folder");
    // The folder doesn't exist, so the open fails. The text must begin with the message, path and
    // code, and the size check shows the system's own wording follows.
    std::string text = ErrorText(medium.OpenToWrite(ZPath(dir.Path("no/such/folder")), false));
    EXPECT_TRUE(StartsWith(text, "Couldn't open to write, file  " + path + " Error code = 2 ")) << text;
    EXPECT_GT(text.size(), ("Couldn't open to write, file  " + path + " Error code = 2 ").size());
    EXPECT_FALSE(medium.Valid());
}

TEST_F(Medium, PositionsAreThirtyTwoBitAndBelowTwoGiB)
{
    dir.Write("f", "0123456789");
    ASSERT_EQ(ErrorText(medium.OpenToRead(ZPath(dir.Path("f")))), "");
    // SetFilePtr and GetFilePtr give back the same position inside the file.
    ASSERT_EQ(ErrorText(medium.SetFilePtr(7)), "");
    uint64_t at = 0;
    ASSERT_EQ(ErrorText(medium.GetFilePtr(at)), "");
    EXPECT_EQ(at, 7u);
    // A position of 0x80000000 is refused with an error rather than taken.
    EXPECT_TRUE(StartsWith(ErrorText(medium.SetFilePtr(0x80000000u)), "Error code = 131"));
    // Only the low 32 bits count: 4 GiB + 3 is position 3.
    ASSERT_EQ(ErrorText(medium.SetFilePtr((uint64_t(1) << 32) + 3)), "");
    char c;
    uint64_t count = 1;
    bool eof;
    ASSERT_EQ(ErrorText(medium.ReadOpenedFile(&c, count, eof)), "");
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
    // timegm reads the fields as UTC. tm_year counts from 1900 and tm_mon from 0, so month 2 is
    // expected back as 3. Access and modification times are both set to that second.
    times[0].tv_sec = times[1].tv_sec = timegm(&when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The old zone is copied into a string before setenv, since the pointer getenv returns may not
    // outlive the change. TZ then moves local time five hours from UTC, which would shift the hour
    // and, at 23:06, the day. Getting the set values back shows GetLastModTime reports UTC.
    std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "XXX-5", 1);
    ::tzset();
    ASSERT_EQ(ErrorText(medium.OpenToRead(ZEP::FromStdUTF8(path))), "");
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    ASSERT_EQ(ErrorText(medium.GetLastModTime(day, month, year, hour, minute)), "");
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
    // Opening a folder to read fails with the same message as a missing file; opening it to write
    // adds the system error code.
    EXPECT_EQ(ErrorText(medium.OpenToRead(ZPath(dir.Root()))), "Couldn't open to read, file " + dir.Root());
    EXPECT_TRUE(StartsWith(ErrorText(medium.OpenToWrite(ZPath(dir.Root()), false)),
                           "Couldn't open to write, file  " + dir.Root() + " Error code = 5 "));
}

TEST(FileMediumUtf8, CopiesSizedForTheEncoding)
{
    DiscMedium medium;
    ZEP::FileBase& base = medium;
    char* out = nullptr;
    // EncodeToUTF8 allocates the output with new[], sized for the encoded bytes plus a terminating
    // zero. That zero is what EXPECT_STREQ needs, and the caller frees the buffer with delete[].
    base.EncodeToUTF8(u"a=\u00e9\u20ac", out, false);
    EXPECT_STREQ(out, "a=\xC3\xA9\xE2\x82\xAC");
    delete[] out;
    // With the last argument true, each '=' is doubled and each non-ASCII byte becomes '=' and two
    // hex digits. So "a=é" gives "a", "==", "=C3=A9".
    base.EncodeToUTF8(u"a=\u00e9", out, true);
    EXPECT_STREQ(out, "a===C3=A9");
    delete[] out;
    base.EncodeToUTF8(u"\U0001F600=", out, true);
    EXPECT_STREQ(out, "=F0=9F=98=80==");
    delete[] out;
    // A four-byte UTF-8 sequence decodes to a surrogate pair, again into a buffer allocated with
    // new[].
    char16_t* back = base.DecodeFromUTF8("A\xE2\x82\xAC\xF0\x9F\x98\x80", false);
    EXPECT_EQ(String(back), u"A\u20ac\U0001F600");
    delete[] back;
}

// Writes a text through WriteableFile and reads bytes back through ReadableFile, each on a fixed
// name, so every case replaces the one before.
class Files : public ::testing::Test {
protected:
    std::string WriteText(String text, bool nul, BaseFile::BOM bom)
    {
        // Open(false) empties the file. The bytes are read while the file object is still open, so
        // the test expects WriteTextFile to have handed them all to the disc before it returns.
        WriteableFile file(ZPath(dir.Path("t")), nullptr);
        EXPECT_EQ(ErrorText(file.Open(false)), "");
        EXPECT_EQ(ErrorText(file.WriteTextFile(text, nul, bom)), "");
        return dir.Read("t");
    }
    String ReadText(std::string const& bytes)
    {
        dir.Write("r", bytes);
        ReadableFile file(ZPath(dir.Path("r")), nullptr);
        EXPECT_EQ(ErrorText(file.Open()), "");
        // Preset so an empty file shows that ReadTextFile replaces the text rather than leaving
        // it.
        String text(u"unchanged");
        EXPECT_EQ(ErrorText(file.ReadTextFile(text)), "");
        return text;
    }
    testsupport::TempFolder dir;
};

TEST_F(Files, TextIsWrittenInEachEncodingAndReadBack)
{
    struct Case {
        char16_t const* text;
        bool nul;
        BaseFile::BOM bom;
        std::string bytes;
    };
    // A mark only sets what precedes the characters. In every mark case the characters follow low
    // byte first: two bytes each after FE FF or FF FE, four after 00 00 FE FF. A requested
    // terminating zero is one unit of that width.
    Case const cases[] = {
        {u"Ab", true, BaseFile::Utf8, "Ab" + "\x00"s},
        {u"Ab", false, BaseFile::Utf8, "Ab"},
        {u"", false, BaseFile::Utf8, ""},
        {u"\u00e9\u20ac", false, BaseFile::Utf8, "\xC3\xA9\xE2\x82\xAC"s},
        // A character beyond U+FFFF is one four-byte sequence and reads back as its pair.
        {u"\U0001F600", true, BaseFile::Utf8, "\xF0\x9F\x98\x80\x00"s},
        {u"A", false, BaseFile::MarkFEFF,
         "\xFE\xFF"
         "A\x00"s},
        {u"A\u20ac", true, BaseFile::MarkFFFE,
         "\xFF\xFE"
         "A\x00\xAC \x00\x00"s},
        {u"A", true, BaseFile::Mark0000FEFF,
         "\x00\x00\xFE\xFF"
         "A\x00\x00\x00\x00\x00\x00\x00"s},
        {u"", false, BaseFile::MarkFFFE, "\xFF\xFE"s},
    };
    // Each case is written and then read back, so the read side must recognise every mark the
    // write side produces.
    for (Case const& c : cases) {
        EXPECT_EQ(WriteText(c.text, c.nul, c.bom), c.bytes) << ZEP::ToStdUTF8(c.text);
        EXPECT_EQ(ReadText(c.bytes), c.text) << ZEP::ToStdUTF8(c.text);
    }
    // Any other encoding value is written like the four-byte mark.
    EXPECT_EQ(WriteText(u"A", false, static_cast<BaseFile::BOM>(4)),
              "\x00\x00\xFE\xFF"
              "A\x00\x00\x00"s);
}

// A long text is written in pieces: a surrogate pair across the end of a piece stays one
// character, a lone surrogate there stays U+FFFD, and the bytes are those of the whole text.
TEST_F(Files, LongTextIsWrittenAsTheBytesOfTheWhole)
{
    // The three counts of leading 'a's shift where the surrogate pair and the lone surrogates fall
    // against the piece ends.
    for (size_t before : {32767u, 32766u, 65535u}) {
        std::u16string text(before, u'a');
        text += u"\U0001F600\xD800\xD800\xDC00";
        // 30000 repeats make the text span many pieces, and a lone high surrogate closes it.
        for (int i = 0; i < 30000; ++i)
            text += u"\u041e\u0444\u0435\u043b\u0438\u044f Zo\u00eb ";
        text += u"\xDBFF";
        String const whole(text.c_str());
        // With a null buffer EncodeToUTF8 returns the size to allocate, a terminating zero
        // included; the second call fills it. expected therefore ends in that zero, which the
        // nul=false write leaves off.
        std::string expected(ZEP::EncodeToUTF8(whole, nullptr, false), '\0');
        ZEP::EncodeToUTF8(whole, expected.data(), false);
        EXPECT_EQ(WriteText(whole, true, BaseFile::Utf8), expected) << before;
        expected.pop_back();
        EXPECT_EQ(WriteText(whole, false, BaseFile::Utf8), expected) << before;
    }
}

TEST_F(Files, TextIsReadByItsMarkAndStopsAtTheDataRead)
{
    struct Case {
        std::string bytes;
        char16_t const* text;
    };
    // The UTF-8 mark EF BB BF is not removed: it reads back as U+FEFF ahead of the text. A zero
    // stops reading, so "ab", zero, "cd" gives "ab", and in the FF FE case the two-byte zero ends
    // the text before B.
    Case const cases[] = {
        {"\xEF\xBB\xBF"
         "A"s,
         u"\ufeffA"},
        {"ab" + "\x00"s + "cd", u"ab"},
        {"", u""},
        {"\xFE"
         "A"s,
         u""}, // not a mark: UTF-8, bad lead byte
        {"\xFF\xFE"
         "A\x00\x00\x00"
         "B\x00"s,
         u"A"},
        {"\xFF\xFE"
         "A\x00"
         "B"s,
         u"A"}, // odd last byte
        {"\xFE\xFF"s, u""},
        {"\x00\x00\xFE\xFF"
         "A\x00\x01\x00"
         "B\x00"s,
         u"A"}, // high half dropped, short tail
        {"\x00\x00\xFE"s, u""}, // a cut mark is UTF-8: stops at the zero
        {"x" + "\xE2\x82"s, nullptr}, // a sequence cut by the end
        {"x" + "\xF0"s, nullptr},
    };
    for (Case const& c : cases) {
        String text = ReadText(c.bytes);
        // For a sequence cut by the end only the length is bounded, not the characters produced.
        if (c.text)
            EXPECT_EQ(text, c.text) << testing::PrintToString(c.bytes);
        else
            EXPECT_LE(text.Len(), c.bytes.size());
    }
}

TEST_F(Files, ExactReadsAndWritesReportShortTransfers)
{
    dir.Write("six", "123456");
    ReadableFile file(ZPath(dir.Path("six")), nullptr);
    char buffer[10];
    // Before the first open the medium knows no path.
    EXPECT_EQ(ErrorText(file.ReadFile(buffer, 4)), "Can't read unopened file ");
    String text(u"kept");
    EXPECT_EQ(ErrorText(file.ReadTextFile(text)), "Can't read unopened file ");
    EXPECT_EQ(text, u"kept");
    ASSERT_EQ(ErrorText(file.Open()), "");
    // ReadFile wants exactly the count, so asking for 10 of 6 bytes is an error naming the path.
    EXPECT_EQ(ErrorText(file.ReadFile(buffer, 10)),
              "Unexpected end of file when reading from " + dir.Path("six"));
    ASSERT_EQ(ErrorText(file.SetFilePtr(1)), "");
    // Five bytes from offset 1 end exactly at the end of the file, which is not an error.
    EXPECT_EQ(ErrorText(file.ReadFile(buffer, 5)), "");
    EXPECT_EQ(std::string(buffer, 5), "23456");
    // At the end ReadTextFile fails and leaves text untouched.
    EXPECT_EQ(ErrorText(file.ReadTextFile(text)),
              "Unexpected end of file when reading from " + dir.Path("six"));
    EXPECT_EQ(text, u"kept");

    WriteableFile out(ZPath(dir.Path("o")), nullptr);
    // WritePrecise before Open fails like an unopened read, with no path yet.
    EXPECT_EQ(ErrorText(out.WritePrecise("x", 1)), "Can't write unopened file ");
    ASSERT_EQ(ErrorText(out.Open(false)), "");
    EXPECT_EQ(ErrorText(out.WritePrecise("xyz", 3)), "");
    EXPECT_EQ(ErrorText(out.Flush()), "");
    EXPECT_EQ(ErrorText(out.Close()), "");
    EXPECT_EQ(dir.Read("o"), "xyz");
    size_t one = 1;
    // After Close the medium still holds the path, so the message names it. GetPath returns the
    // path given at construction.
    EXPECT_EQ(ErrorText(out.Write("x", one)), "Can't write unopened file " + dir.Path("o"));
    EXPECT_EQ(out.GetPath(), ZPath(dir.Path("o")));
}

// A medium that takes fewer bytes than asked and says it succeeded.
class ShortMedium : public DiscMedium {
public:
    // Cuts any request above one byte by one, then reports that shorter count as a success. Asking
    // for 3 writes 2, which WritePrecise must notice.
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
        // The file object is destroyed at the end of this block, so the medium staying valid after
        // it shows the file neither closed it nor deleted it.
        WriteableFile file(ZPath(dir.Path("m")), &medium);
        ASSERT_EQ(ErrorText(file.Open(false)), "");
        EXPECT_EQ(ErrorText(file.WritePrecise("abc", 3)),
                  "Insufficient bytes written to file " + dir.Path("m"));
    }
    EXPECT_TRUE(medium.Valid());
    EXPECT_EQ(ErrorText(medium.Close()), "");
    // Closing the medium leaves what ShortMedium let through: "abc" was asked, "ab" was written.
    EXPECT_EQ(dir.Read("m"), "ab");
}

TEST_F(Files, CollectedTextIsWrittenOnCloseWithATerminatingZero)
{
    {
        FormatableTextFile file(ZPath(dir.Path("x")), nullptr);
        ASSERT_EQ(ErrorText(file.Open(false)), "");
        // << only collects text in the object; nothing reaches the file before Close or FlushFile.
        file << u"x";
        // Close writes what was collected, followed by a zero byte.
        EXPECT_EQ(ErrorText(file.Close()), "");
    }
    EXPECT_EQ(dir.Read("x"), "x\x00"s);
    {
        FormatableTextFile file(ZPath(dir.Path("y")), nullptr);
        ASSERT_EQ(ErrorText(file.Open(false)), "");
        file << u"x";
        // With nul false, FlushFile writes without the zero and empties the collection, so Close
        // has nothing left to add.
        EXPECT_EQ(ErrorText(file.FlushFile(false, BaseFile::Utf8)), "");
        EXPECT_TRUE(file.IsEmpty());
        EXPECT_EQ(ErrorText(file.Close()), "");
    }
    EXPECT_EQ(dir.Read("y"), "x");
    dir.Write("z", "old");
    {
        FormatableTextFile file(ZPath(dir.Path("z")), nullptr);
        ASSERT_EQ(ErrorText(file.Open(false)), "");
        // Destroyed without Close, the collected text is not written; Open(false) had already
        // emptied "old".
        file << u"dropped";
    }
    EXPECT_EQ(dir.Read("z"), "");
}

TEST_F(Files, FailedFlushKeepsTheCollectedText)
{
    FormatableTextFile file(ZPath(dir.Path("never-opened")), nullptr);
    // A number is collected as its decimal digits.
    file << u"keep " << 42;
    EXPECT_EQ(ErrorText(file.FlushFile(true, BaseFile::Utf8)), "Can't write unopened file ");
    // The failed flush left the collected text as it was. The file object compares directly with a
    // String.
    EXPECT_EQ(file, u"keep 42");
    EXPECT_EQ(ErrorText(file.Close()), "Can't write unopened file ");
    // Open(true) appends, and Close then writes the kept text with its zero.
    ASSERT_EQ(ErrorText(file.Open(true)), "");
    EXPECT_EQ(ErrorText(file.Close()), "");
    EXPECT_EQ(dir.Read("never-opened"), "keep 42" + "\x00"s);
}

} // namespace
