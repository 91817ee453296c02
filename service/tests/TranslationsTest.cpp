// gettranslations: the data folder's "<Language>.txt" as a zip of one entry, in Base64.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zepgen/Encodings.h>

#include "service/Handlers.h"
#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

std::string FixtureFolder()
{
    return std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/service/tests/fixtures/translations";
}

std::string FromBase64(std::string const& text)
{
    // The buffer is sized by the decoder's own estimate plus one, and the string keeps only as
    // many bytes as the decoder reports it wrote.
    std::vector<char> out(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()) + 1);
    return std::string(out.data(), ZEP::Base64DecodeBuffer(text.c_str(), out.data()));
}

uint32_t Read32(std::string const& bytes, size_t at)
{
    // Zip fields are little-endian, so bytes 50 4B 03 04 read as 0x04034b50. The top byte is
    // widened to 32 bits before its shift by 24, so the shift cannot reach an int's sign bit.
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
        static_cast<uint8_t>(bytes[at + 2]) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}
uint16_t Read16(std::string const& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The one entry of a zip archive: its name and its inflated bytes; the CRC is checked.
std::pair<std::string, std::string> OnlyEntry(std::string const& zip)
{
    // The smallest archive is a 30-byte local header, a 46-byte central directory entry and a
    // 22-byte end record, with an empty name and no data.
    EXPECT_GE(zip.size(), 30u + 46u + 22u);
    EXPECT_EQ(Read32(zip, 0), 0x04034b50u);
    // The local header holds the method at offset 8, the CRC at 14, the packed and full sizes at
    // 18 and 22, and the name and extra lengths at 26 and 28. The name follows at 30.
    uint16_t const method = Read16(zip, 8);
    uint32_t const crc = Read32(zip, 14), packedSize = Read32(zip, 18), size = Read32(zip, 22);
    uint16_t const nameSize = Read16(zip, 26), extraSize = Read16(zip, 28);
    std::string const name = zip.substr(30, nameSize);
    std::string const packed = zip.substr(30 + nameSize + extraSize, packedSize);
    std::string data(size, '\0');
    // Method 0 is stored as is; any other method must be 8, deflate.
    if (method == 0) {
        data = packed;
    } else {
        EXPECT_EQ(method, 8);
        z_stream stream{};
        // Negative window bits select raw deflate, with no zlib header or trailer, which is how a
        // zip entry holds it.
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(data.data());
        stream.avail_out = static_cast<uInt>(data.size());
        // Z_FINISH into a buffer of exactly the stated size reaches Z_STREAM_END only if the whole
        // entry inflates within that size.
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
        inflateEnd(&stream);
    }
    EXPECT_EQ(crc32(0, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size())), crc);
    // The archive ends with one directory entry of the same name.
    size_t const end = zip.size() - 22;
    // This reads the end record as the last 22 bytes, so it expects no archive comment. Offset 10
    // is the entry count and 16 the directory's offset; the name sits 46 bytes into that entry.
    EXPECT_EQ(Read32(zip, end), 0x06054b50u);
    EXPECT_EQ(Read16(zip, end + 10), 1);
    EXPECT_EQ(zip.substr(Read32(zip, end + 16) + 46, nameSize), name);
    return {name, data};
}

class TranslationsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The device code from Account is sent with every request in Ask.
        Start({"--data", FixtureFolder()});
        code = Account("ann@example.com");
    }
    Sent Ask(std::string const& language)
    {
        return client->Send("gettranslations",
                            {{"Rg", "ann@example.com"}, {"DeviceID", code}, {"Language", language}});
    }
    std::string code;
};

TEST_F(TranslationsTest, TheBundleIsTheLanguagesFileAsItsResStringsSectionZippedInBase64)
{
    Sent const sent = Ask("Dutch");
    ASSERT_EQ(sent.error, "");
    ZEP::XMLTag* info = sent.Top()->FindNestedTag(u"TranslationsInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->NoOfNestedTags(), 2u);
    EXPECT_EQ(U8(info->GetNestedTag(0)->GetName()), "Filename");
    EXPECT_EQ(U8(info->GetNestedTag(0)->GetValue()), "Dutch.b64");
    EXPECT_EQ(U8(info->GetNestedTag(1)->GetName()), "Data");
    // The reply names a .b64 file, while the entry inside the zip is the language's .txt.
    auto const [name, data] = OnlyEntry(FromBase64(U8(info->GetNestedTag(1)->GetValue())));
    EXPECT_EQ(name, "Dutch.txt");
    EXPECT_EQ(data,
              "ResStrings/Dutch.txt\r\n\"Hello\" \"Hallo\"\r\n\"Goodbye\" \"Tot ziens\"\r\n"
              "-- END OF FILE --\r\n");
}

TEST(TranslationBundleText, LinesEndedByCrLfWithoutMarkOrEndLines)
{
    struct Case {
        std::string text, bundle;
    } const cases[] = {
        {"", "ResStrings/Dutch.txt\r\n-- END OF FILE --\r\n"},
        {"\xEF\xBB\xBF\"a\" \"b\"\n\"c\" \"d\"",
         "ResStrings/Dutch.txt\r\n\"a\" \"b\"\r\n\"c\" \"d\"\r\n-- END OF FILE --\r\n"},
        {"\"x\" \"-- END OF FILE --\"\r\n\"y\" \"z\"\r\n",
         "ResStrings/Dutch.txt\r\n\"y\" \"z\"\r\n-- END OF FILE --\r\n"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(service::TranslationBundleText("Dutch", c.text), c.bundle) << c.text;
}

TEST_F(TranslationsTest, AnUnknownLanguageIsRefusedClearly)
{
    for (auto const& language :
         {"Klingon", "", "dutch", "Dutch.txt", "../translations/Dutch", "README", "Dutch\r\n"}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(Ask(language).error, "Language:There are no translations for this language Soap error:  1");
    }
}

TEST_F(TranslationsTest, WithoutADataFolderNoLanguageIsKnown)
{
    Restart();
    EXPECT_EQ(Ask("Dutch").error, "Language:There are no translations for this language Soap error:  1");
}

} // namespace
