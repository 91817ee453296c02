// Transfer packages: the byte layout, the pieces sent and received, the working files, and the
// unpacking of good, truncated and forged packages.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "framework/ZipArchive.h"
#include "store/TransferPackage.h"
#include "support/CannedService.h"
#include "support/Takes.h"
#include "testsupport/OnDisc.h"
#include "testsupport/SyncCounter.h"
#include "zepgen/Encodings.h"

using namespace storetest;
using ZEP::String;

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::pair<std::string, std::string>>;

// The output buffer gets the size the library gives for this input; it is then cut at its first
// NUL byte, so only the encoded characters are returned.
std::string Base64(std::string const& bytes)
{
    std::string text(ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(bytes.size())), '\0');
    ZEP::Base64EncodeBuffer(bytes.data(), static_cast<unsigned>(bytes.size()), text.data());
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// A zip archive of the named entries, stored.
std::string Zip(std::vector<std::pair<std::string, std::string>> const& entries)
{
    std::string archive;
    // The writer calls back with each run of archive bytes, and returning true lets it go on
    // writing.
    ZEP::zip::Writer writer([&](char const* bytes, size_t n) {
        archive.append(bytes, n);
        return true;
    });
    for (auto const& [name, bytes] : entries)
        writer.Add(name, ZEP::zip::MemoryInput(bytes.data(), bytes.size()), ZEP::zip::Method::Stored, 0);
    writer.Finish();
    return archive;
}

// A package's text: the layout as the one stored entry, named .\transfer.tmp, of a zip archive,
// then encoded as Base64.
std::string Package(std::string const& layout) { return Base64(Zip({{".\\transfer.tmp", layout}})); }

// The archive a package's text decodes to, its one entry and that entry's bytes (the layout).
struct Unzipped {
    std::string archive;
    ZEP::zip::Entry entry;
    std::string layout;
};

// The first resize reserves the library's upper bound; the second shrinks the buffer to the count
// actually decoded. Any entry count other than one fails the test and returns an empty entry and
// layout.
Unzipped Unzip(std::string const& text)
{
    Unzipped got;
    got.archive.resize(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()));
    got.archive.resize(ZEP::Base64DecodeBuffer(text.c_str(), got.archive.data()));
    ZEP::zip::MemoryInput input(got.archive.data(), got.archive.size());
    std::vector<ZEP::zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    EXPECT_TRUE(ZEP::zip::ReadDirectory(input, entries, problem, notArchive)) << problem;
    EXPECT_EQ(entries.size(), 1u);
    if (entries.size() != 1)
        return got;
    got.entry = entries[0];
    EXPECT_TRUE(ZEP::zip::ReadEntry(
        input, got.entry,
        [&](char const* bytes, size_t n) {
            got.layout.append(bytes, n);
            return true;
        },
        problem))
        << problem;
    return got;
}

// Four bytes, least significant first: Number(3) gives 03 00 00 00, and Number(0x01020304) gives
// 04 03 02 01.
std::string Number(uint32_t n) { return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; }

std::set<std::string> FilesIn(std::string const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// work is the folder packages are built in, and out is where they are unpacked or received.
class TransferPackageTest : public CannedServiceFixture {
protected:
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        fs::create_directories(work);
        fs::create_directories(out);
    }

    // The "adp " file of a short take.
    std::string Compressed(unsigned seed)
    {
        // A quarter-second take is written as a wave file and compressed, and the compressed
        // file's bytes are returned.
        std::string const wave = dir.Path("take.wav");
        EXPECT_EQ(WriteTake(wave, 0.25, seed), "");
        EXPECT_EQ(testsupport::ErrorText(ZEP::WavFile::Compress(Z(wave), Z(dir.Path("take.adp")))), "");
        return dir.Read("take.adp");
    }

    // Decodes and unpacks a package's text into out under the given transfer name; an empty result
    // means success.
    std::string Unpack(std::string const& text, std::string const& name = "P123456789_Hamlet")
    {
        return testsupport::ErrorText(TransferPackage::UnpackText(text, Z(out), Z(name)));
    }

    // Sends a transfer.dat of that many bytes; the error text.
    std::string SendText(size_t size)
    {
        // The bytes are kept in text, so a test can check that the pieces sent join back into
        // them.
        text = std::string(size, 'A');
        testsupport::WriteFile(work + "/transfer.dat", text);
        TransferPackage package(Z(work));
        return testsupport::ErrorText(
            package.Send(app, u"php/recordings.php", u"P1_Ham", {{u"Rg", u"me"}}, {{u"Character", u"Ham"}}));
    }

    std::string const work = dir.Path("work");
    std::string const out = dir.Path("out");
    std::string text;
};

// A text is its size including the NUL, then its bytes and NUL: "ab" becomes 3, a, b, 0. Then
// comes the line count (2), and for each line its name as a text, then its data size and data, so
// "M" with no data ends in Number(0).
TEST_F(TransferPackageTest, TheLayoutIsSizesAndNulTerminatedTextsInLittleEndian)
{
    std::string const expected = Number(3) + std::string("ab\0", 3) + Number(2) + Number(3) +
        std::string("L1\0", 3) + Number(3) + "xyz" + Number(2) + std::string("M\0", 2) + Number(0);
    EXPECT_EQ(TransferPackage::Layout(u"ab", {{"L1", "xyz"}, {"M", ""}}), expected);
}

// A 4-byte size, the description with its NUL, and a 4-byte line count of zero: a description of n
// bytes gives 8 + n + 1.
TEST_F(TransferPackageTest, ADescriptionWithoutLinesGivesEightBytesMoreThanItsSize)
{
    std::string const description = "<RoleRecording>\xC3\xA9</RoleRecording>";
    testsupport::WriteFile(work + "/desc.xml", description);
    TransferPackage package(Z(work));
    ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
    std::string const tmp = Unzip(testsupport::ReadFile(work + "/transfer.dat")).layout;
    ASSERT_EQ(tmp.size(), 8 + description.size() + 1);
    EXPECT_EQ(tmp.substr(0, 4), Number(static_cast<uint32_t>(description.size() + 1)));
    EXPECT_EQ(tmp.substr(4, description.size() + 1), description + '\0');
    EXPECT_EQ(tmp.substr(tmp.size() - 4), Number(0));

    // Unpacked under the name P123456789, the description becomes P123456789.xml and keeps its
    // NUL.
    ASSERT_EQ(Unpack(testsupport::ReadFile(work + "/transfer.dat"), "P123456789"), "");
    EXPECT_EQ(FilesIn(out), std::set<std::string>{"P123456789.xml"});
    EXPECT_EQ(testsupport::ReadFile(out + "/P123456789.xml"), description + '\0');
}

// A piece is 4194304 bytes: 0 and 1 byte still make one piece, 4194304 fits exactly in one, and
// one byte more starts the next piece (4194305 makes 2, 8388609 makes 3).
TEST_F(TransferPackageTest, PiecesAreTheTextSizeDividedBy4MiBRoundedUp)
{
    struct Case {
        uint64_t size;
        uint32_t pieces;
    } const cases[] = {{0, 1}, {1, 1}, {4194304, 1}, {4194305, 2}, {8388608, 2}, {8388609, 3}};
    for (auto const& c : cases)
        EXPECT_EQ(TransferPackage::CountPieces(c.size), c.pieces) << c.size;
}

// Each request carries six fields and then a userfile part; the part before the userfile's last
// '@' counts as the piece's bytes, and the pieces joined in order must give the whole text.
TEST_F(TransferPackageTest, EachPieceGoesWithItsSizeNameCountAndLabel)
{
    struct Case {
        size_t size;
        std::vector<std::string> pieceSizes;
    } const cases[] = {{4194304, {"4194304"}}, {4194305, {"4194304", "1"}}};
    for (auto const& c : cases) {
        // The received list is cleared so that Requests holds only this case's pieces.
        received.clear();
        Answer({});
        ASSERT_EQ(SendText(c.size), "");
        auto const requests = Requests();
        ASSERT_EQ(requests.size(), c.pieceSizes.size());
        std::string joined;
        for (size_t k = 0; k < requests.size(); ++k) {
            std::string const total = std::to_string(c.pieceSizes.size());
            std::vector<std::pair<std::string, std::string>> fields = requests[k].fields;
            ASSERT_EQ(fields.size(), 7u);
            std::string const file = fields[6].second;
            fields.pop_back();
            // DatLabel counts pieces from 1, TotalDats is the piece count, and DatSize is this
            // piece's own length: 4194304 and then 1 for a text one byte over 4 MiB.
            EXPECT_EQ(fields,
                      (std::vector<std::pair<std::string, std::string>>{{"Rg", "me"},
                                                                        {"DatSize", c.pieceSizes[k]},
                                                                        {"DatName", "P1_Ham"},
                                                                        {"TotalDats", total},
                                                                        {"DatLabel", std::to_string(k + 1)},
                                                                        {"Character", "Ham"}}));
            EXPECT_EQ(requests[k].fields[6].first, "userfile");
            joined += file.substr(0, file.rfind('@'));
        }
        EXPECT_EQ(joined, text);
    }
}

TEST_F(TransferPackageTest, AFailedPieceStopsTheSendingAndIsNamed)
{
    // The second piece is refused; the third reply is set but must never be requested.
    AnswerEach({ReplyText({}), Failure("refused"), ReplyText({})});
    // Two full pieces and one byte make three pieces, so the error names piece 2 of 3.
    std::string const error = SendText(2 * 4194304 + 1);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_NE(error.find("(piece 2 of 3)"), std::string::npos) << error;
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_TRUE(FilesIn(work).empty());
}

TEST_F(TransferPackageTest, StaleWorkingFilesAreReplacedAndAllAreRemovedAfterwards)
{
    // Each stale file is 300000 bytes, far larger than the new package, so a layout of exactly 13
    // bytes (8 plus "<D/>" and its NUL) shows they were replaced, not appended to.
    std::string const stale(300000, 'x');
    for (char const* name :
         {"compressed.wav", "transfer.tmp", "transfer.zip", "transfer.dat", "transferpiece.dat"})
        testsupport::WriteFile(work + "/" + name, stale);
    testsupport::WriteFile(work + "/desc.xml", "<D/>");
    {
        TransferPackage package(Z(work));
        ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
        EXPECT_EQ(Unzip(testsupport::ReadFile(work + "/transfer.dat")).layout.size(), 8u + 5u);
        ASSERT_EQ(Unpack(testsupport::ReadFile(work + "/transfer.dat")), "");
    }
    // Once the package's scope has ended, only the input description is left in the working
    // folder.
    EXPECT_EQ(FilesIn(work), std::set<std::string>{"desc.xml"});

    // A failed packing removes them as well.
    testsupport::WriteFile(work + "/transfer.dat", stale);
    {
        TransferPackage package(Z(work));
        package.AddLine(u"L1", Z(work + "/missing.wav"));
        EXPECT_NE(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
    }
    EXPECT_EQ(FilesIn(work), std::set<std::string>{"desc.xml"});
}

// Each line unpacks to a wave named as the transfer name, '_' and the line name; the compressed
// audio is not exact, so it is judged by signal-to-error above 20.
TEST_F(TransferPackageTest, LinesComeBackAsWavesOfTheTransferNameCloseToWhatWasSent)
{
    ASSERT_EQ(WriteTake(work + "/a.wav", 1.5, 1), "");
    ASSERT_EQ(WriteTake(work + "/b.wav", 0.7, 2), "");
    testsupport::WriteFile(work + "/desc.xml", "<RoleRecording/>");
    TransferPackage package(Z(work));
    package.AddLine(u"Scene 2 line 3", Z(work + "/a.wav"));
    package.AddLine(u"B", Z(work + "/b.wav"));
    ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
    testsupport::OnDiscRecord onDisc;
    ASSERT_EQ(Unpack(testsupport::ReadFile(work + "/transfer.dat")), "");
    // Each received file on disc before its name: a power cut leaves none empty.
    for (auto const& name : FilesIn(out))
        EXPECT_TRUE(onDisc.Placed(out + "/" + name)) << name;
    // The one entry of the archive is deflated.
    Unzipped const unzipped = Unzip(testsupport::ReadFile(work + "/transfer.dat"));
    EXPECT_EQ(unzipped.entry.name, ".\\transfer.tmp");
    // The test helper Zip stores its entry, but Pack deflates, so Unzip must read both methods.
    EXPECT_EQ(unzipped.entry.method, uint16_t(ZEP::zip::Method::Deflated));
    EXPECT_EQ(unzipped.entry.size, unzipped.layout.size());

    EXPECT_EQ(FilesIn(out),
              (std::set<std::string>{"P123456789_Hamlet.xml", "P123456789_Hamlet_B.wav",
                                     "P123456789_Hamlet_Scene 2 line 3.wav"}));
    EXPECT_GT(
        SignalToError(ReadTake(work + "/a.wav"), ReadTake(out + "/P123456789_Hamlet_Scene 2 line 3.wav")),
        20.0);
    EXPECT_GT(SignalToError(ReadTake(work + "/b.wav"), ReadTake(out + "/P123456789_Hamlet_B.wav")), 20.0);
}

// With 1 line and with 12, packing syncs exactly twice and leaves only transfer.dat next to its
// inputs.
TEST_F(TransferPackageTest, PackingWritesAndSyncsThePackageAloneWhateverItsLines)
{
    testsupport::WriteFile(work + "/desc.xml", "<Mix/>");
    for (int count : {1, 12}) {
        TransferPackage package(Z(work));
        std::set<std::string> files = {"desc.xml", "transfer.dat"};
        for (int i = 0; i < count; ++i) {
            std::string const wave = "Réplique " + std::to_string(i) + ".wav";
            ASSERT_EQ(WriteTake(work + "/" + wave, 0.3, static_cast<unsigned>(i)), "");
            package.AddLine(Z("Line " + std::to_string(i)), Z(work + "/" + wave));
            files.insert(wave);
        }
        // Every sync made while counting is in scope is added to syncs.
        std::atomic<long> syncs{0};
        {
            testsupport::CountSyncs counting(syncs);
            ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
        }
        // The package's text and, its name being new, its folder; no working file before it.
        EXPECT_EQ(syncs.load(), 2) << count << " lines";
        EXPECT_EQ(FilesIn(work), files) << count << " lines";
        ASSERT_EQ(Unpack(testsupport::ReadFile(work + "/transfer.dat")), "");
        // One wave for each line plus the description's XML file.
        EXPECT_EQ(FilesIn(out).size(), size_t(count) + 1) << count << " lines";
        // out is emptied so the next count starts from a clean folder.
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

TEST_F(TransferPackageTest, LineNamesThatLeaveTheFolderAreNotPacked)
{
    ASSERT_EQ(WriteTake(work + "/a.wav", 0.1, 1), "");
    testsupport::WriteFile(work + "/desc.xml", "<D/>");
    // A parent step, a slash, a drive, a backslash and an empty name: each must make Pack fail.
    for (char16_t const* name : {u"../a", u"x/y", u"C:a", u"x\\y", u""}) {
        TransferPackage package(Z(work));
        package.AddLine(name, Z(work + "/a.wav"));
        EXPECT_NE(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "") << U8(name);
    }
}

TEST_F(TransferPackageTest, TruncatedOrForgedPackagesWriteNothing)
{
    // The valid package is first shown to unpack, so every failure below comes from the change
    // that case makes.
    std::string const good = Compressed(3);
    std::string const valid = Package(TransferPackage::Layout(u"<D/>", {{"L1", good}}));
    ASSERT_EQ(Unpack(valid, "Check"), "");
    fs::remove_all(out);
    fs::create_directories(out);
    // A file already there must keep its contents when any bad package is unpacked under the same
    // name.
    testsupport::WriteFile(out + "/P123456789_Hamlet.xml", "old");

    // The description block: size 5, then "<D/>" with its NUL, used as the start of the hand-built
    // layouts.
    std::string const description = Number(5) + std::string("<D/>\0", 5);
    struct Case {
        char const* what;
        std::string text;
        std::string name = "P123456789_Hamlet";
    } const cases[] = {
        {"empty", ""},
        {"not Base64", "QUJD!A=="},
        {"Base64 cut short", valid.substr(0, valid.size() - 4)},
        {"Base64 cut in a group", valid.substr(0, valid.size() - 1)},
        {"not a zip", Base64("hello, world")},
        {"two entries", Base64(Zip({{".\\transfer.tmp", description + Number(0)}, {"other.xml", "x"}}))},
        {"entry outside", Base64(Zip({{"..\\transfer.tmp", description + Number(0)}}))},
        {"entry of another name", Base64(Zip({{".\\P123456789_Hamlet.xml", description + Number(0)}}))},
        {"no layout", Package("")},
        {"description past the end", Package(Number(50) + "<D/>")},
        {"description without NUL", Package(Number(4) + "<D/>" + Number(0))},
        {"description not UTF-8", Package(Number(3) + std::string("\xC3(\0", 3) + Number(0))},
        {"no line count", Package(description)},
        {"line count past the end", Package(description + Number(0xFFFFFFFF))},
        {"line count one too many",
         Package(description + Number(2) + Number(3) + std::string("L1\0", 3) +
                 Number(uint32_t(good.size())) + good)},
        {"name past the end",
         Package(description + Number(1) + Number(90) + std::string("L1\0", 3) + Number(0))},
        {"data past the end",
         Package(description + Number(1) + Number(3) + std::string("L1\0", 3) +
                 Number(uint32_t(good.size()) + 1) + good)},
        {"bytes after the last line", Package(description + Number(0) + "x")},
        {"name with ..", Package(TransferPackage::Layout(u"<D/>", {{"../L1", good}}))},
        {"name with a slash", Package(TransferPackage::Layout(u"<D/>", {{"a/b", good}}))},
        {"name with a backslash", Package(TransferPackage::Layout(u"<D/>", {{"a\\b", good}}))},
        {"name with a drive", Package(TransferPackage::Layout(u"<D/>", {{"C:b", good}}))},
        {"empty name", Package(TransferPackage::Layout(u"<D/>", {{"", good}}))},
        {"data not compressed audio", Package(TransferPackage::Layout(u"<D/>", {{"L1", "xyz"}}))},
        {"second line damaged",
         Package(TransferPackage::Layout(u"<D/>", {{"L1", good}, {"L2", good.substr(0, good.size() - 9)}}))},
        {"transfer name outside", valid, "../P1"},
        {"transfer name with a slash", valid, "a/P1"},
    };
    // Each case must fail and write nothing: out still holds only the old file, with its old
    // contents.
    for (auto const& c : cases) {
        EXPECT_NE(Unpack(c.text, c.name), "") << c.what;
        EXPECT_EQ(FilesIn(out), std::set<std::string>{"P123456789_Hamlet.xml"}) << c.what;
        EXPECT_EQ(testsupport::ReadFile(out + "/P123456789_Hamlet.xml"), "old") << c.what;
    }
}

TEST_F(TransferPackageTest, APackageHoldsBoundedLinesAndUnpacksFromItsDatAsAStream)
{
    // One line more than a package may hold is refused before any line is written.
    Lines many;
    // The loop runs to kMaxLines inclusive, so the layout holds one line more than allowed.
    for (uint32_t i = 0; i <= TransferPackage::kMaxLines; ++i)
        many.emplace_back("L" + std::to_string(i), "x");
    std::string const tooMany = Package(TransferPackage::Layout(u"<D/>", many));
    // The limit is checked before any line is written, so out stays empty.
    EXPECT_EQ(Unpack(tooMany), "Transfer package holds more lines than allowed");
    EXPECT_EQ(FilesIn(out), std::set<std::string>{});

    // A take longer than two minutes with names of marks and accents, read from the received
    // dat file in parts that cut its Base64 text and its lines anywhere.
    ASSERT_EQ(WriteTake(work + "/long.wav", 130.0, 4), "");
    ASSERT_EQ(WriteTake(work + "/short.wav", 0.4, 5), "");
    testsupport::WriteFile(work + "/desc.xml", "<RoleRecording Name=\"Zo\xc3\xab\"/>");
    TransferPackage package(Z(work));
    package.AddLine(u"O'Brien sc\u00e8ne 1", Z(work + "/long.wav"));
    package.AddLine(u"\u041e\u0444\u0435\u043b\u0438\u044f 2", Z(work + "/short.wav"));
    ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
    std::string const dat = testsupport::ReadFile(work + "/transfer.dat");
    ASSERT_GT(dat.size(), size_t(1) << 20);
    testsupport::WriteFile(out + "/P1_Ham.dat", dat);
    // Unpacking from a dat file leaves the dat in place next to the files it yields.
    ASSERT_EQ(testsupport::ErrorText(TransferPackage::Unpack(Z(out), u"P1_Ham.dat", u"P1_Ham")), "");
    std::string const first = "P1_Ham_O'Brien sc\xc3\xa8ne 1.wav";
    std::string const second = "P1_Ham_\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f 2.wav";
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"P1_Ham.dat", "P1_Ham.xml", first, second}));
    // Each wave is the very one its compressed line gives.
    for (auto const& [take, wave] : {std::pair{"long", first}, std::pair{"short", second}}) {
        std::string const adp = work + "/" + take + ".adp", back = work + "/" + take + ".back.wav";
        ASSERT_EQ(testsupport::ErrorText(ZEP::WavFile::Compress(Z(work + "/" + take + ".wav"), Z(adp))), "");
        ASSERT_EQ(testsupport::ErrorText(ZEP::WavFile::Decompress(Z(adp), Z(back))), "");
        EXPECT_EQ(testsupport::ReadFile(out + "/" + wave), testsupport::ReadFile(back)) << take;
    }
}

TEST_F(TransferPackageTest, ReceivedPiecesAreJoinedIntoTheDatOfTheirFilename)
{
    // Each reply holds the piece count and then the size, name and data, and with inMixInfo those
    // three sit inside a MixInfo element, whose name is then passed to Receive.
    auto piece = [](std::string const& count, std::string const& data, bool inMixInfo) {
        std::vector<std::string> lines = {"<Filecount>" + count + "</Filecount>"};
        std::vector<std::string> const info = {"<Filesize>9</Filesize>", "<Filename>P1_Ham</Filename>",
                                               "<Data>" + data + "</Data>"};
        if (inMixInfo)
            lines.push_back("<MixInfo>");
        lines.insert(lines.end(), info.begin(), info.end());
        if (inMixInfo)
            lines.push_back("</MixInfo>");
        return ReplyText(lines);
    };
    for (bool inMixInfo : {false, true}) {
        received.clear();
        AnswerEach(
            {piece("3", "QUJD", inMixInfo), piece("3", "REVG", inMixInfo), piece("3", "R0g=", inMixInfo)});
        String name;
        // Pieces are asked for by number from 1, and the first field of each request carries that
        // number.
        auto ask = [](uint32_t number) {
            return MakeServiceRequest(u"php/getrecordings.php",
                                      {{u"Filenumber", String() << int64_t(number)}});
        };
        ASSERT_EQ(testsupport::ErrorText(TransferPackage::Receive(app, ask, inMixInfo ? u"MixInfo" : nullptr,
                                                                  Z(out + "/new"), name)),
                  "");
        EXPECT_EQ(U8(name), "P1_Ham");
        EXPECT_EQ(testsupport::ReadFile(out + "/new/P1_Ham.dat"), "QUJDREVGR0g=");
        auto const requests = Requests();
        ASSERT_EQ(requests.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(requests[k].fields.at(0).second, std::to_string(k + 1));
    }
}

TEST_F(TransferPackageTest, BadRepliesEndTheDownloadWithoutADat)
{
    auto reply = [](std::string const& count, std::string const& name, std::string const& data) {
        return ReplyText({count.empty() ? "" : "<Filecount>" + count + "</Filecount>",
                          "<Filename>" + name + "</Filename>", "<Data>" + data + "</Data>"});
    };
    // requests is how many requests the download must make before it stops on that case.
    struct Case {
        char const* what;
        std::vector<std::string> replies;
        size_t requests;
    } const cases[] = {
        {"name outside", {reply("1", "../P1", "QUJD")}, 1},
        {"name with a slash", {reply("1", "a/P1", "QUJD")}, 1},
        {"name changes", {reply("2", "P1", "QUJD"), reply("2", "P2", "QUJD")}, 2},
        {"data not Base64", {reply("2", "P1", "QUJD"), reply("2", "P1", "QU<D")}, 2},
        {"count not a number", {reply("x", "P1", "QUJD")}, 1},
        {"count too large", {reply("1001", "P1", "QUJD")}, 1},
        {"no data", {ReplyText({"<Filecount>1</Filecount>", "<Filename>P1</Filename>"})}, 1},
        {"second request fails", {reply("2", "P1", "QUJD"), Failure("gone")}, 2},
    };
    for (auto const& c : cases) {
        received.clear();
        AnswerEach(c.replies);
        String name;
        auto ask = [](uint32_t) { return MakeServiceRequest(u"php/getrecordings.php", {}); };
        EXPECT_NE(testsupport::ErrorText(TransferPackage::Receive(app, ask, nullptr, Z(out), name)), "")
            << c.what;
        EXPECT_EQ(Requests().size(), c.requests) << c.what;
        EXPECT_TRUE(FilesIn(out).empty()) << c.what;
    }
    // Without Filecount the first piece is the only one.
    received.clear();
    // An empty count string leaves out the Filecount line.
    AnswerEach({reply("", "P1", "QUJD")});
    String name;
    auto ask = [](uint32_t) { return MakeServiceRequest(u"php/getrecordings.php", {}); };
    EXPECT_EQ(testsupport::ErrorText(TransferPackage::Receive(app, ask, nullptr, Z(out), name)), "");
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(out + "/P1.dat"), "QUJD");
}

// The transfer name is the dat's name without .dat, so P123456789.dat unpacks to P123456789.xml by
// both the recording and the mix path.
TEST_F(TransferPackageTest, TheTransferNameComesFromTheDatName)
{
    testsupport::WriteFile(work + "/desc.xml", "<D/>");
    TransferPackage package(Z(work));
    ASSERT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/desc.xml"))), "");
    testsupport::WriteFile(out + "/P123456789.dat", testsupport::ReadFile(work + "/transfer.dat"));
    ASSERT_EQ(testsupport::ErrorText(ProductionStore::UnpackRecordingFile(Z(out), u"P123456789.dat")), "");
    EXPECT_TRUE(fs::exists(out + "/P123456789.xml"));
    fs::remove(out + "/P123456789.xml");
    ASSERT_EQ(testsupport::ErrorText(ProductionStore::UnpackMixFile(Z(out), u"P123456789.dat")), "");
    EXPECT_TRUE(fs::exists(out + "/P123456789.xml"));
    EXPECT_NE(testsupport::ErrorText(ProductionStore::UnpackRecordingFile(Z(out), u"missing.dat")), "");
}

} // namespace
