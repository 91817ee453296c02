#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zepgen/Encodings.h"

using ZEP::String;

namespace {

std::string Encode(String const& text, bool escaped)
{
    size_t const size = ZEP::EncodeToUTF8(text, nullptr, escaped);
    std::vector<char> out(size + 4, '\x7f');
    size_t const written = ZEP::EncodeToUTF8(text, out.data(), escaped);
    EXPECT_EQ(written, size);
    EXPECT_EQ(out[size - 1], '\0');
    EXPECT_EQ(out[size], '\x7f') << "wrote past the size it reported";
    return std::string(out.data(), size - 1);
}

TEST(Utf8, EncodesEachUnitInPlainAndEscapedForm)
{
    struct Case {
        char16_t const* text;
        char const* plain;
        char const* escaped;
    };
    Case const cases[] = {
        {u"", "", ""},
        {u"a=\u00e9", "a=\xC3\xA9", "a===C3=A9"},
        {u"\u007f\u0080", "\x7F\xC2\x80", "\x7F=C2=80"},
        {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80", "=DF=BF=E0=A0=80"},
        {u"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF", "=E2=82=AC=EF=BF=BF"},
        // A character beyond U+FFFF: its surrogate pair is one four-byte sequence.
        {u"\U0001F600", "\xF0\x9F\x98\x80", "=F0=9F=98=80"},
        {u"a\U00010000\U0010FFFF", "a\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "a=F0=90=80=80=F4=8F=BF=BF"},
        // A surrogate without its partner is not a character.
        {u"\xD83D", "\xEF\xBF\xBD", "=EF=BF=BD"},
        {u"\xDE00x", "\xEF\xBF\xBDx", "=EF=BF=BDx"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "=EF=BF=BD=EF=BF=BD"},
        // Long ASCII runs, taken in blocks, with other characters inside and behind them.
        {u"<p>0123456789 Zo\u00eb</p>0123456789abcdef", "<p>0123456789 Zo\xC3\xAB</p>0123456789abcdef",
         "<p>0123456789 Zo=C3=AB</p>0123456789abcdef"},
        {u"0123456==89abcdef\U0001F600x\xD83D", "0123456==89abcdef\xF0\x9F\x98\x80x\xEF\xBF\xBD",
         "0123456====89abcdef=F0=9F=98=80x=EF=BF=BD"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Encode(c.text, false), c.plain) << String(c.text);
        EXPECT_EQ(Encode(c.text, true), c.escaped) << String(c.text);
    }
    EXPECT_EQ(ZEP::EncodeToUTF8(String(u"a=\u00e9"), nullptr, false), 5u);
    EXPECT_EQ(ZEP::EncodeToUTF8(String(u"a=\u00e9"), nullptr, true), 10u);
}

TEST(Utf8, Decodes)
{
    struct Case {
        char const* bytes;
        char16_t const* expected;
    };
    Case const cases[] = {
        {"", u""},
        {"A\xE2\x82\xAC", u"A\u20ac"},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"\xEF\xBF\xBF", u"\uffff"},
        // A byte that cannot begin a sequence ends the text.
        {"A\x80"
         "B",
         u"A"},
        {"A\xC1\x81", u"A"},
        {"A\xF8\x80\x80\x80\x80", u"A"},
        {"A\xFF"
         "B",
         u"A"},
        // Four bytes give a surrogate pair; beyond U+10FFFF or below U+10000 they are no character.
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF4\x90\x80\x80!", u"\xFFFD!"},
        {"\xF0\x8F\xBF\xBF!", u"\xFFFD!"},
        {"\xF0\x80\x80\x80!", u"\xFFFD!"},
        // A pair written as two three-byte sequences reads back as that pair; a surrogate
        // on its own is no character.
        {"\xED\xA0\xBD\xED\xB8\x80!", u"\U0001F600!"},
        {"\xED\xA0\xBD!", u"\xFFFD!"},
        {"\xED\xB8\x80\xED\xA0\xBD", u"\xFFFD\xFFFD"},
        {"\xED\xA0\xBD\xED\xA0\xBD", u"\xFFFD\xFFFD"},
        {"\xED\xA0\xBD\xED\xB8", u"\xFFFD"},
        // Continuation bytes are not checked.
        {"\xC3"
         "A",
         u"\x00C1"},
        // Long ASCII runs followed by other sequences, a bad byte and the end.
        {"0123456789abcdefghij\xC3\xA9xyz", u"0123456789abcdefghij\u00e9xyz"},
        {"0123456789abcdef\x80tail", u"0123456789abcdef"},
        {"01234567\xE2\x82\xAC", u"01234567\u20ac"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ZEP::DecodeFromUTF8(c.bytes, false), String(c.expected)) << c.bytes;
}

TEST(Utf8, DecodedTextHasTheCapacityOfAStringOfIt)
{
    std::string const eAcute = "\xC3\xA9";
    std::string repeated;
    for (int i = 0; i < 100; ++i)
        repeated += eAcute; // 200 bytes, 100 units
    std::string const cases[] = {"",
                                 std::string(79, 'a'),
                                 std::string(80, 'a'),
                                 std::string(200, 'a'),
                                 repeated,
                                 std::string(150, 'a') + repeated};
    for (std::string const& bytes : cases) {
        String const decoded = ZEP::DecodeFromUTF8(bytes.c_str(), false);
        String const made(decoded.c_str());
        EXPECT_EQ(decoded, made);
        EXPECT_EQ(decoded.GetImp()->CurrCapacity(), made.GetImp()->CurrCapacity()) << bytes.size();
    }
}

TEST(Utf8, TruncatedSequenceStopsAtTheEndOfTheInput)
{
    // Each input sits in a buffer of exactly its bytes and the NUL, so that a read past the
    // end shows under a memory checker; the cut sequence is dropped.
    char const* const inputs[] = {"A\xC3", "A\xE2", "A\xE2\x82", "A\xF0", "A\xF0\x9F", "A\xF0\x9F\x98"};
    for (char const* input : inputs) {
        size_t const n = std::strlen(input) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), input, n);
        EXPECT_EQ(ZEP::DecodeFromUTF8(exact.get(), false), String(u"A")) << input;
    }
}

TEST(Utf8, PlainFormRoundTripsEveryUnitOutsideTheSurrogates)
{
    std::u16string all;
    for (char32_t u = 1; u <= 0xFFFF; ++u)
        if (u < 0xD800 || u > 0xDFFF)
            all.push_back(static_cast<char16_t>(u));
    String const text(all.c_str());
    std::string const bytes = Encode(text, false);
    EXPECT_EQ(ZEP::DecodeFromUTF8(bytes.c_str(), false), text);
}

TEST(Utf8, WrittenTextReadsBackTheSame)
{
    struct Case {
        char16_t const* written;
        char16_t const* read;
    };
    Case const cases[] = {
        {u"plain", u"plain"},
        {u"\u00e9\u20ac\uffff", u"\u00e9\u20ac\uffff"},
        {u"\U0001F600", u"\U0001F600"},
        {u"a\U00010000b\U0010FFFFc\U0001D11E", u"a\U00010000b\U0010FFFFc\U0001D11E"},
        {u"01234567890123456789\U0001F600", u"01234567890123456789\U0001F600"},
        // Surrogates without their partner come back as U+FFFD, the text around them intact.
        {u"x\xD83D", u"x\xFFFD"},
        {u"\xDE00y", u"\xFFFDy"},
        {u"\xDE00\xD83D\xDE00", u"\xFFFD\U0001F600"},
        {u"\xD83D\xD83D\xDE00", u"\xFFFD\U0001F600"},
    };
    // Every writer of UTF-8 with every reader of it.
    std::function<std::string(String const&)> const writers[] = {
        [](String const& text) { return Encode(text, false); },
        [](String const& text) { return ZEP::ToStdUTF8(text); },
    };
    std::function<String(std::string const&)> const readers[] = {
        [](std::string const& bytes) { return ZEP::DecodeFromUTF8(bytes.c_str(), false); },
        [](std::string const& bytes) { return ZEP::FromStdUTF8(bytes); },
    };
    for (auto const& c : cases)
        for (size_t w = 0; w < std::size(writers); ++w)
            for (size_t r = 0; r < std::size(readers); ++r)
                EXPECT_EQ(readers[r](writers[w](String(c.written))), String(c.read))
                    << "writer " << w << ", reader " << r << ": " << ZEP::ToStdUTF8(String(c.read));
}

std::string Base64(std::string const& bytes)
{
    unsigned const size = ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(bytes.size()));
    std::vector<char> out(size, '\x55');
    ZEP::Base64EncodeBuffer(bytes.data(), static_cast<unsigned>(bytes.size()), out.data());
    std::string text(out.data());
    for (size_t i = text.size(); i < size; ++i)
        EXPECT_EQ(out[i], '\0') << "byte " << i << " of the required size is not zero";
    return text;
}

std::string Unbase64(std::string const& text)
{
    unsigned const size = ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str());
    // Guard bytes behind the size the caller was told to allocate.
    std::vector<char> out(size + 8, '\x55');
    unsigned const n = ZEP::Base64DecodeBuffer(text.c_str(), out.data());
    EXPECT_LE(n, size) << text;
    for (size_t i = size; i < out.size(); ++i)
        EXPECT_EQ(out[i], '\x55') << "decoder wrote past the required size for " << text;
    return std::string(out.data(), n);
}

TEST(Base64, RequiredEncodeSize)
{
    std::pair<unsigned, unsigned> const cases[] = {{0, 1},   {1, 5},    {3, 5},    {4, 9},
                                                   {57, 79}, {75, 103}, {114, 157}};
    for (auto const& c : cases)
        EXPECT_EQ(ZEP::CalculateRequiredEncodeOutputBufferSize(c.first), c.second) << c.first;
}

TEST(Base64, StandardVectors)
{
    std::pair<char const*, char const*> const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Base64(c.first), c.second);
        EXPECT_EQ(Unbase64(c.second), c.first);
        // For well-formed text the decode size is exact.
        EXPECT_EQ(ZEP::CalculateRequiredDecodeOutputBufferSize(c.second), std::strlen(c.first)) << c.second;
    }
}

TEST(Base64, RoundTripsRandomDataOfEveryLength)
{
    std::mt19937 rng(1234);
    for (size_t n = 0; n <= 300; ++n) {
        std::string bytes(n, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        std::string const text = Base64(bytes);
        ASSERT_EQ(text.size(), 4 * ((n + 2) / 3));
        ASSERT_EQ(Unbase64(text), bytes) << n;
    }
}

TEST(Base64, DecodingSkipsForeignCharactersAndDropsACutGroup)
{
    std::pair<char const*, char const*> const cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {"Zm 9v\tYg\n==", "foob"},
        {"Zm9vY", "foo"},
        {"Zm9", ""},
        {"!!!*", ""},
        // Groups after a padded one go on decoding.
        {"Zg==Zg==", "ff"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Unbase64(c.first), c.second) << c.first;
}

TEST(Base64, DecodeSizeCoversMisplacedPadding)
{
    // Texts whose end suggests padding that the groups do not have; the decoder's output
    // must still fit the size the caller was told (Unbase64 checks the guard bytes).
    char const* const cases[] = {"QUJDQ==", "QUJD=", "QUJDQUJ==", "Q===QUJD", "====", "QQ=A=="};
    for (char const* text : cases)
        Unbase64(text);
    EXPECT_EQ(Unbase64("QUJDQ=="), "ABC");
}

TEST(Base64, SizeBeyond32BitsGivesAnEmptyText)
{
    EXPECT_EQ(ZEP::CalculateRequiredEncodeOutputBufferSize(UINT_MAX), UINT_MAX);
    // The encoder stops before it reads the input when the text could not fit.
    char in[1] = {'x'};
    char out[1] = {'\x55'};
    ZEP::Base64EncodeBuffer(in, UINT_MAX, out);
    EXPECT_EQ(out[0], '\0');
}

TEST(Md5, StandardDigests)
{
    std::pair<std::string, char const*> const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    ZEP::Encrypter md5;
    for (auto const& c : cases) {
        auto const* data = reinterpret_cast<unsigned char const*>(c.first.data());
        std::unique_ptr<char[]> text(md5.md5_deletable(data, c.first.size()));
        EXPECT_STREQ(text.get(), c.second) << c.first;
        EXPECT_EQ(md5.md5_undeletable(data, c.first.size()),
                  String(std::u16string(c.second, c.second + 32).c_str()));
    }
}

TEST(Md5, PaddingAtBlockBoundaries)
{
    // Lengths around the 56-byte padding limit and the 64-byte block.
    std::pair<size_t, char const*> const cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
        {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    ZEP::Encrypter md5;
    for (auto const& c : cases) {
        std::vector<unsigned char> data(c.first);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 7 + 3);
        std::unique_ptr<char[]> text(md5.md5_deletable(data.data(), data.size()));
        EXPECT_STREQ(text.get(), c.second) << c.first;
    }
}

} // namespace
