// Zip archives, Base64 files and string-list files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <juce_core/juce_core.h>

#include "framework/FileHelpers.h"
#include "framework/testing/TempFolder.h"
#include "framework/testing/TestApp.h"

namespace fs = std::filesystem;
using namespace ZEP;
using ZEP::testing::ReadBytes;
using ZEP::testing::TempFolder;
using ZEP::testing::WriteBytes;

namespace {

uint16_t U16(std::string const& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}

// Keeps the error text and deletes the error.
std::string Take(ErrorInfo* error)
{
    std::string text = error ? ToStdUTF8(error->Text()) : std::string();
    delete error;
    return text;
}

} // namespace

TEST(Zip, CreateZipStoresOneEntryUnderDotBackslashName)
{
    TempFolder dir;
    std::string data("take data \x00\x01\x02 with bytes", 24);
    WriteBytes(dir / "take.adp", data);

    ASSERT_EQ(Take(CreateZip(dir.Z("take.adp"), dir.Z("transfer.zip"))), "");

    std::string zip = ReadBytes(dir / "transfer.zip");
    ASSERT_GE(zip.size(), 30u + 10u + data.size() + 22u);
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_TRUE(U16(zip, 6) & 0x0800) << "UTF-8 name flag";
    EXPECT_EQ(U16(zip, 8), 0) << "stored";
    uint16_t nameLength = U16(zip, 26);
    uint16_t extraLength = U16(zip, 28);
    EXPECT_EQ(zip.substr(30, nameLength), ".\\take.adp");
    EXPECT_EQ(zip.substr(30 + nameLength + extraLength, data.size()), data);
    std::string end = zip.substr(zip.size() - 22);
    EXPECT_EQ(end.substr(0, 4), std::string("PK\x05\x06", 4));
    EXPECT_EQ(U16(end, 8), 1);
    EXPECT_EQ(U16(end, 10), 1);
    EXPECT_EQ(U16(end, 20), 0) << "no comment";
}

TEST(Zip, CreateZipReplacesAnExistingArchive)
{
    TempFolder dir;
    WriteBytes(dir / "take.adp", "abc");
    ASSERT_EQ(Take(CreateZip(dir.Z("take.adp"), dir.Z("a.zip"))), "");
    std::string first = ReadBytes(dir / "a.zip");
    ASSERT_EQ(Take(CreateZip(dir.Z("take.adp"), dir.Z("a.zip"))), "");
    EXPECT_EQ(ReadBytes(dir / "a.zip").size(), first.size());

    TempFolder out;
    ASSERT_EQ(Take(ExtractZip(dir.Z("a.zip"), out.Z())), "");
    EXPECT_EQ(ReadBytes(out / "take.adp"), "abc");
}

TEST(Zip, CreateZipOfAMissingFileFails)
{
    TempFolder dir;
    EXPECT_EQ(Take(CreateZip(dir.Z("none.adp"), dir.Z("a.zip"))), "Unable to write zip");
}

TEST(Zip, CreateZipIntoAMissingFolderFails)
{
    TempFolder dir;
    WriteBytes(dir / "take.adp", "abc");
    EXPECT_NE(Take(CreateZip(dir.Z("take.adp"), dir.Z("no/such/a.zip"))), "");
}

TEST(Zip, ExtractZipUnpacksEveryEntryWithFolders)
{
    TempFolder dir;
    {
        juce::ZipFile::Builder builder;
        juce::MemoryBlock one("first", 5), two("second", 6);
        builder.addEntry(new juce::MemoryInputStream(one, true), 9, "a.txt", juce::Time::getCurrentTime());
        builder.addEntry(new juce::MemoryInputStream(two, true), 0, "sub/b.txt",
                         juce::Time::getCurrentTime());
        juce::FileOutputStream out(juce::File(dir / "bundle.zip"));
        ASSERT_TRUE(builder.writeToStream(out, nullptr));
    }
    TempFolder target;
    WriteBytes(target / "a.txt", "old text that is replaced");
    ASSERT_EQ(Take(ExtractZip(dir.Z("bundle.zip"), target.Z())), "");
    EXPECT_EQ(ReadBytes(target / "a.txt"), "first");
    EXPECT_EQ(ReadBytes(target / "sub/b.txt"), "second");
}

TEST(Zip, ExtractZipRefusesAnEntryReachingOutsideTheFolder)
{
    TempFolder dir;
    {
        juce::ZipFile::Builder builder;
        juce::MemoryBlock good("good", 4), evil("evil", 4);
        builder.addEntry(new juce::MemoryInputStream(good, true), 0, "good.txt",
                         juce::Time::getCurrentTime());
        builder.addEntry(new juce::MemoryInputStream(evil, true), 0, "../evil.txt",
                         juce::Time::getCurrentTime());
        juce::FileOutputStream out(juce::File(dir / "bad.zip"));
        ASSERT_TRUE(builder.writeToStream(out, nullptr));
    }
    fs::create_directories(dir.path / "inside");
    EXPECT_NE(Take(ExtractZip(dir.Z("bad.zip"), dir.Z("inside"))), "");
    EXPECT_EQ(ReadBytes(dir / "inside/good.txt"), "good") << "entries before the bad one stay";
    EXPECT_FALSE(fs::exists(dir.path / "evil.txt"));
}

TEST(Zip, ExtractZipOfSomethingThatIsNotAnArchiveFails)
{
    TempFolder dir;
    WriteBytes(dir / "page.zip", "<html>an error page from a proxy</html>");
    struct Case {
        char const* file;
    } cases[] = {{"page.zip"}, {"missing.zip"}};
    for (auto const& c : cases) {
        TempFolder target;
        EXPECT_NE(Take(ExtractZip(dir.Z(c.file), target.Z())), "") << c.file;
        EXPECT_TRUE(fs::is_empty(target.path)) << c.file;
    }
}

TEST(Zip, ExtractZipOfAnEmptyArchiveUnpacksNothing)
{
    TempFolder dir;
    WriteBytes(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    TempFolder target;
    EXPECT_EQ(Take(ExtractZip(dir.Z("empty.zip"), target.Z())), "");
    EXPECT_TRUE(fs::is_empty(target.path));
}

TEST(Base64File, EncodesTheWholeFileWithNothingAfterIt)
{
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"", ""}, {std::string("\xff\x00\x10\x80", 4), "/wAQgA=="}};
    for (auto const& c : cases) {
        TempFolder dir;
        WriteBytes(dir / "in.bin", c.bytes);
        uint64_t length = 99;
        ASSERT_EQ(Take(Base64EncodeFile(dir.Z("in.bin"), dir.Z("out.b64"), length)), "");
        EXPECT_EQ(ReadBytes(dir / "out.b64"), c.text);
        EXPECT_EQ(length, c.text.size());
    }
}

TEST(Base64File, AMissingSourceIsAnErrorAndLeavesLength)
{
    TempFolder dir;
    uint64_t length = 7;
    EXPECT_NE(Take(Base64EncodeFile(dir.Z("none.bin"), dir.Z("out.b64"), length)), "");
    EXPECT_EQ(length, 7u);
    EXPECT_FALSE(fs::exists(dir.path / "out.b64"));
}

// ---------------------------------------------------------------- string lists

class StringLists : public ::testing::Test {
protected:
    void SetUp() override { app.dataFolder = dir.Z(); }
    TempFolder dir;
    ZEP::testing::TestApp app;
};

TEST_F(StringLists, SanitisedNames)
{
    struct Case {
        char16_t const* name;
        char16_t const* file;
    } cases[] = {{u"Mix Update", u"MixxUpdate"}, {u"a b", u"axb"}, {u"../x", u"xxxx"}, {u"Z9é", u"Z9x"}};
    for (auto const& c : cases)
        EXPECT_EQ(BasicApplication::SanitiseListName(c.name), String(c.file));
}

TEST_F(StringLists, WrittenBytesAndReadBack)
{
    VArray<String, String> list;
    list.Add(u"one");
    list.Add(u"two");
    ASSERT_EQ(Take(app.WriteStringList(u"a b", list)), "");
    EXPECT_EQ(ReadBytes(dir / "axb.cfg"), std::string("one\r\ntwo\r\n\0", 11));

    VArray<String, String> back;
    back.Add(u"stale");
    app.ReadStringList(u"a b", back);
    EXPECT_TRUE(back == list);
}

TEST_F(StringLists, EmptyListGivesEmptyFile)
{
    WriteBytes(dir / "list.cfg", "old\r\n");
    ASSERT_EQ(Take(app.WriteStringList(u"list", VArray<String, String>())), "");
    EXPECT_EQ(ReadBytes(dir / "list.cfg"), "");
}

TEST_F(StringLists, ReadingTrimsAndSkipsEmptyLines)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {" x \r\n\r\ny", {"x", "y"}},
        {"a\nb\rc\r\n", {"a", "b", "c"}},
        {std::string("k\r\n\0after", 9), {"k"}},
        {"", {}},
    };
    for (auto const& c : cases) {
        WriteBytes(dir / "l.cfg", c.bytes);
        VArray<String, String> list;
        app.ReadStringList(u"l", list);
        std::vector<std::string> got;
        for (size_t i = 0; i < list.Size(); ++i)
            got.push_back(ToStdUTF8(list[i]));
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(StringLists, MissingFileGivesEmptyList)
{
    VArray<String, String> list;
    list.Add(u"stale");
    app.ReadStringList(u"nothing here", list);
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(StringLists, UnwritableListReturnsTheErrorAndKeepsNothingElse)
{
    app.dataFolder = dir.Z("no such folder");
    VArray<String, String> list;
    list.Add(u"one");
    EXPECT_NE(Take(app.WriteStringList(u"l", list)), "");
    EXPECT_FALSE(fs::exists(dir.path / "no such folder"));
}
