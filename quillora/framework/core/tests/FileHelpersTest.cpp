// Zip archives, Base64 files and string-list files.
#include <gtest/gtest.h>

#include "platform/files/DurableWrite.h"
#include "zepgen/ReplaceFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

#include "framework/FileHelpers.h"
#include "framework/ZipArchive.h"
#include "framework/testing/TestApp.h"
#include "testsupport/OnDisc.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

namespace fs = std::filesystem;
using namespace ZEP;
using testsupport::TempFolder;

namespace {

// DOS times keep seconds in steps of two, so an even second survives the trip through an entry and
// can be compared exactly with an extracted file's mtime.
time_t const kEntryTime = 1700000000; // 2023-11-14, an even second

// Little-endian, as zip stores numbers: bytes 0x34 0x12 give 0x1234.
uint16_t U16(std::string const& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}

// Little-endian write over four bytes already in b, used to patch sizes and offsets in a built
// archive.
void Put32At(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// Keeps the error text and deletes the error.
std::string Take(ErrorInfo* error)
{
    // A null error means success, so success reads as an empty string in the assertions.
    std::string text = error ? ToStdUTF8(error->Text()) : std::string();
    delete error;
    return text;
}

// The bytes of an archive's one entry as the reader unpacks them, its checksum checked, and its
// name; empty when there is not exactly one.
std::string OnlyEntry(std::string const& archive, std::string& name)
{
    zip::MemoryInput input(archive.data(), archive.size());
    std::vector<zip::Entry> entries;
    std::string problem;
    bool notArchive = true;
    // EXPECT, not ASSERT: a failed read is reported and the function goes on, returning empty
    // bytes when the entry count is not one.
    EXPECT_TRUE(zip::ReadDirectory(input, entries, problem, notArchive)) << problem;
    if (entries.size() != 1)
        return std::string();
    name = entries[0].name;
    std::string back;
    // The sink appends each piece and returns true, so reading is never stopped early.
    EXPECT_TRUE(zip::ReadEntry(
        input, entries[0], [&](char const* bytes, size_t n) { return back.append(bytes, n), true; }, problem))
        << problem;
    return back;
}

struct Item {
    std::string name;
    std::string bytes;
    zip::Method method = zip::Method::Stored;
};

std::string MakeArchive(std::vector<Item> const& items)
{
    std::string out;
    // Builds the whole archive in memory with kEntryTime for every entry; a failing Add or Finish
    // is reported without ending the test.
    zip::Writer writer([&](char const* bytes, size_t n) {
        out.append(bytes, n);
        return true;
    });
    for (Item const& item : items) {
        zip::MemoryInput input(item.bytes.data(), item.bytes.size());
        EXPECT_TRUE(writer.Add(item.name, input, item.method, kEntryTime)) << item.name;
    }
    EXPECT_TRUE(writer.Finish());
    return out;
}

// Where the central-directory record of the entry named name starts.
size_t CentralRecord(std::string const& archive, std::string const& name)
{
    std::string const signature("PK\x01\x02", 4);
    // Each central record starts with this signature, and its name follows the 46-byte fixed part,
    // with the name length at offset 28. When no name matches, the test fails and 0 is returned.
    for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 1))
        if (archive.compare(at + 46, U16(archive, at + 28), name) == 0)
            return at;
    ADD_FAILURE() << "no record for " << name;
    return 0;
}

// Marks the entry as made on Unix with the given mode (file type and permissions).
void SetUnixMode(std::string& archive, std::string const& name, uint32_t mode)
{
    size_t const at = CentralRecord(archive, name);
    // Byte 5 is the high byte of version-made-by, the host system, where 3 is Unix. The Unix mode
    // goes in the upper 16 bits of the external attributes at offset 38.
    archive[at + 5] = 3;
    Put32At(archive, at + 38, mode << 16);
}

// Every path below root, relative to it, sorted.
std::vector<std::string> Listing(fs::path const& root)
{
    std::vector<std::string> names;
    // Folders are listed as entries of their own, so the expected listings also show that no
    // folder was made or left.
    for (auto const& item : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(item.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// count bytes of zeros, made as they are read.
class Zeros : public zip::Input {
public:
    explicit Zeros(uint64_t count)
        : count(count)
    {
    }
    uint64_t Size() const override { return count; }
    bool ReadAt(uint64_t offset, void* to, size_t n) const override
    {
        // Any size is served without memory: the buffer is zeroed on every read, and the read
        // succeeds only while it ends within count.
        std::memset(to, 0, n);
        return offset + n <= count;
    }

private:
    uint64_t count;
};

// Extracts archive into a folder that holds one file of its own; gives the error and what the
// work folder holds afterwards.
std::pair<std::string, std::vector<std::string>> ExtractBesideAFile(std::string const& archive)
{
    // The work folder starts with bad.zip and inside/kept.txt, so a listing equal to kUntouched
    // means nothing was added or removed, in or beside the target.
    TempFolder dir;
    testsupport::WriteFile(dir / "inside/kept.txt", "kept");
    testsupport::WriteFile(dir / "bad.zip", archive);
    std::string error =
        Take(ExtractZip(testsupport::ZPath(dir / "bad.zip"), testsupport::ZPath(dir / "inside")));
    return {error, Listing(dir.Dir())};
}

std::vector<std::string> const kUntouched{"bad.zip", "inside", "inside/kept.txt"};

void WriteArchive(std::string const& path, zip::Input const& data, zip::Method method)
{
    std::ofstream out(path, std::ios::binary);
    // Streams straight into the file; a failing Add or Finish returns from this helper through
    // ASSERT, and the caller's test goes on.
    zip::Writer writer(
        [&](char const* bytes, size_t n) { return bool(out.write(bytes, static_cast<std::streamsize>(n))); });
    ASSERT_TRUE(writer.Add("take.wav", data, method, kEntryTime));
    ASSERT_TRUE(writer.Finish());
}

} // namespace

TEST(Zip, CreateZipStoresOneEntryUnderDotBackslashName)
{
    TempFolder dir;
    // The length is given so that the embedded zero byte stays in the data.
    std::string data("take data \x00\x01\x02 with bytes", 24);
    testsupport::WriteFile(dir / "take.adp", data);

    ASSERT_EQ(Take(CreateZip(testsupport::ZPath(dir / "take.adp"), testsupport::ZPath(dir / "transfer.zip"))),
              "");

    std::string zip = testsupport::ReadFile(dir / "transfer.zip");
    // A 30-byte local header, the 10-byte name .\take.adp, the data and the 22-byte end record,
    // with the central directory still to come.
    ASSERT_GE(zip.size(), 30u + 10u + data.size() + 22u);
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    // Bit 11 of the flags at offset 6 marks the name as UTF-8; the method at offset 8 is 0 for
    // stored.
    EXPECT_TRUE(U16(zip, 6) & 0x0800) << "UTF-8 name flag";
    EXPECT_EQ(U16(zip, 8), 0) << "stored";
    uint16_t nameLength = U16(zip, 26);
    uint16_t extraLength = U16(zip, 28);
    EXPECT_EQ(zip.substr(30, nameLength), ".\\take.adp");
    EXPECT_EQ(zip.substr(30 + nameLength + extraLength, data.size()), data);
    std::string end = zip.substr(zip.size() - 22);
    EXPECT_EQ(end.substr(0, 4), std::string("PK\x05\x06", 4));
    // Entries on this disc and in total; the comment length is at offset 20.
    EXPECT_EQ(U16(end, 8), 1);
    EXPECT_EQ(U16(end, 10), 1);
    EXPECT_EQ(U16(end, 20), 0) << "no comment";

    // The reader finds the same entry, its checksum right, and unpacks it under its own name.
    std::string name;
    EXPECT_EQ(OnlyEntry(zip, name), data);
    EXPECT_EQ(name, ".\\take.adp");
}

TEST(Zip, CreateZipReplacesAnExistingArchive)
{
    TempFolder dir;
    testsupport::WriteFile(dir / "take.adp", "abc");
    ASSERT_EQ(Take(CreateZip(testsupport::ZPath(dir / "take.adp"), testsupport::ZPath(dir / "a.zip"))), "");
    std::string first = testsupport::ReadFile(dir / "a.zip");
    ASSERT_EQ(Take(CreateZip(testsupport::ZPath(dir / "take.adp"), testsupport::ZPath(dir / "a.zip"))), "");
    // The same size after the second run shows the archive was replaced, not appended to.
    EXPECT_EQ(testsupport::ReadFile(dir / "a.zip").size(), first.size());

    TempFolder out;
    ASSERT_EQ(Take(ExtractZip(testsupport::ZPath(dir / "a.zip"), testsupport::ZPath(out.Root()))), "");
    EXPECT_EQ(testsupport::ReadFile(out / "take.adp"), "abc");
}

TEST(Zip, CreateZipOfAMissingFileFails)
{
    TempFolder dir;
    EXPECT_EQ(Take(CreateZip(testsupport::ZPath(dir / "none.adp"), testsupport::ZPath(dir / "a.zip"))),
              "Unable to write zip");
    EXPECT_FALSE(fs::exists(dir.Dir() / "a.zip"));
}

TEST(Zip, CreateZipIntoAMissingFolderFails)
{
    TempFolder dir;
    testsupport::WriteFile(dir / "take.adp", "abc");
    EXPECT_NE(
        Take(CreateZip(testsupport::ZPath(dir / "take.adp"), testsupport::ZPath(dir / "no/such/a.zip"))), "");
}

TEST(Zip, TheUploadArchiveAndItsTextGoThroughTheSafeWrite)
{
    TempFolder dir;
    TempFolder outside;
    // A non-ASCII source name and non-ASCII contents pass through the UTF-8 paths.
    testsupport::WriteFile(dir / "Zoë's take.adp", "Офелия");
    testsupport::WriteFile(outside / "passwd copy", "root:x:0:0\n");
    String const take = testsupport::ZPath(dir / "Zoë's take.adp");
    String const zip = testsupport::ZPath(dir / "a.zip");
    String const text = testsupport::ZPath(dir / "a.dat");
    // Links in place of both: set aside, the file they lead to unchanged.
    fs::create_symlink(outside / "passwd copy", dir / "a.zip");
    fs::create_symlink(outside / "passwd copy", dir / "a.dat");
    ASSERT_EQ(Take(CreateZip(take, zip)), "");
    uint64_t length = 0;
    ASSERT_EQ(Take(Base64EncodeFile(zip, text, length)), "");
    EXPECT_EQ(testsupport::ReadFile(outside / "passwd copy"), "root:x:0:0\n");
    // The links were moved aside under a .damaged name, still links, and real files were written
    // in their place.
    EXPECT_TRUE(fs::is_symlink(dir / "a.zip.damaged"));
    EXPECT_TRUE(fs::is_symlink(dir / "a.dat.damaged"));
    std::string const archive = testsupport::ReadFile(dir / "a.zip");
    std::string const encoded = testsupport::ReadFile(dir / "a.dat");
    EXPECT_EQ(encoded.size(), length);

    // A full disc: the error names the file, the old archive and text stay whole.
    testsupport::WriteFile(dir / "Zoë's take.adp", std::string(5000, 'x'));
    // The source is now larger, so a partly written new file would differ from the old one. The
    // test hook makes the durable write fail with ENOSPC, and it is cleared with an empty hook
    // before the checks.
    platform::files::SetDurableWriteTestHook({0, 0, 10, ENOSPC});
    std::string const full = Take(CreateZip(take, zip));
    std::string const fullText = Take(Base64EncodeFile(take, text, length));
    platform::files::SetDurableWriteTestHook({});
    EXPECT_NE(full.find(fs::path(dir / "a.zip").string()), std::string::npos) << full;
    EXPECT_NE(fullText.find(fs::path(dir / "a.dat").string()), std::string::npos) << fullText;
    EXPECT_EQ(testsupport::ReadFile(dir / "a.zip"), archive);
    EXPECT_EQ(testsupport::ReadFile(dir / "a.dat"), encoded);
}

// Bytes in memory whose reads are counted.
class CountedInput : public zip::MemoryInput {
public:
    using MemoryInput::MemoryInput;
    bool ReadAt(uint64_t offset, void* to, size_t n) const override
    {
        // read is mutable because ReadAt is const; it adds up every byte asked for.
        read += n;
        return MemoryInput::ReadAt(offset, to, n);
    }
    mutable uint64_t read = 0;
};

TEST(Zip, AnEntryIsReadOnceForItsChecksumAndItsDeflatedData)
{
    // 3 MiB of varying bytes, filled by the loop below.
    std::string sound(3 << 20, '\0');
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string archive;
    zip::Writer writer([&](char const* bytes, size_t n) {
        archive.append(bytes, n);
        return true;
    });
    CountedInput input(sound.data(), sound.size());
    ASSERT_TRUE(writer.Add(".\\transfer.tmp", input, zip::Method::Deflated, kEntryTime));
    ASSERT_TRUE(writer.Finish());
    // Reads equal to the source size mean each byte is read once for both the CRC and the deflated
    // data.
    EXPECT_EQ(input.read, sound.size());

    std::string name;
    EXPECT_EQ(OnlyEntry(archive, name), sound);
}

TEST(Zip, ExtractZipUnpacksEveryEntryWithFoldersAndTimes)
{
    TempFolder dir;
    std::string large;
    // Repetitive but not uniform bytes, so a long entry gives deflate something to compress.
    for (int i = 0; i < 200000; ++i)
        large += static_cast<char>('a' + i % 7 + i / 1000 % 3);
    // As the checks below show, .\win\c.txt and ./large.bin land as win/c.txt and large.bin: the
    // leading dot part goes, and backslashes separate folders.
    testsupport::WriteFile(dir / "bundle.zip",
                           MakeArchive({
                               {"a.txt", "first", zip::Method::Deflated},
                               {"sub/", ""},
                               {"sub/b.txt", "second"},
                               {".\\win\\c.txt", "third", zip::Method::Deflated},
                               {"./large.bin", large, zip::Method::Deflated},
                               {"empty.txt", "", zip::Method::Deflated},
                           }));
    TempFolder target;
    // An existing a.txt is overwritten by the entry.
    testsupport::WriteFile(target / "a.txt", "old text that is replaced");
    testsupport::OnDiscRecord onDisc;
    ASSERT_EQ(Take(ExtractZip(testsupport::ZPath(dir / "bundle.zip"), testsupport::ZPath(target.Root()))),
              "");
    // Each file on disc before its name, the folders made too: a power cut leaves none empty.
    for (char const* name : {"a.txt", "sub/b.txt", "win/c.txt", "large.bin", "empty.txt", "sub", "win"})
        EXPECT_TRUE(onDisc.Placed(target / name)) << name;
    EXPECT_EQ(testsupport::ReadFile(target / "a.txt"), "first");
    EXPECT_EQ(testsupport::ReadFile(target / "sub/b.txt"), "second");
    EXPECT_EQ(testsupport::ReadFile(target / "win/c.txt"), "third");
    EXPECT_EQ(testsupport::ReadFile(target / "large.bin"), large);
    EXPECT_EQ(testsupport::ReadFile(target / "empty.txt"), "");
    EXPECT_EQ(Listing(target.Dir()),
              (std::vector<std::string>{"a.txt", "empty.txt", "large.bin", "sub", "sub/b.txt", "win",
                                        "win/c.txt"}));
    struct stat st;
    ASSERT_EQ(stat((target / "sub/b.txt").c_str(), &st), 0);
    // The file's time is the entry's, read back through its DOS time.
    EXPECT_EQ(st.st_mtime, kEntryTime);
}

// Each archive is refused before anything is written, and nothing lands outside the folder.
TEST(Zip, ExtractZipRefusesHostileEntries)
{
    // Two entries named link; SetUnixMode marks the first as a symbolic link, so extraction must
    // stop there before the second could be written through it.
    std::string link = MakeArchive({{"link", "../outside"}, {"link", "attacker bytes"}});
    SetUnixMode(link, "link", S_IFLNK | 0777);
    std::string fifo = MakeArchive({{"pipe", ""}});
    SetUnixMode(fifo, "pipe", S_IFIFO | 0644);
    std::string device = MakeArchive({{"dev", ""}});
    SetUnixMode(device, "dev", S_IFCHR | 0644);
    std::string encrypted = MakeArchive({{"a.txt", "abc"}});
    // Bit 0 of the record's flags at offset 8 marks the entry encrypted.
    encrypted[CentralRecord(encrypted, "a.txt") + 8] |= 1;
    std::string method = MakeArchive({{"a.txt", "abc"}});
    // Offset 10 holds the method; 14 is neither stored (0) nor deflated (8).
    method[CentralRecord(method, "a.txt") + 10] = 14;
    // A folder name carrying four bytes of data counts as damage.
    std::string folderWithData = MakeArchive({{"dir/", "data"}});

    struct Case {
        char const* what;
        std::string archive;
        char const* error;
    } const cases[] = {
        {"parent", MakeArchive({{"good.txt", "good"}, {"../evil.txt", "evil"}}), "leads outside the folder"},
        {"deep parent", MakeArchive({{"sub/../../evil.txt", "evil"}}), "leads outside the folder"},
        {"backslash parent", MakeArchive({{"a\\..\\..\\evil.txt", "evil"}}), "leads outside the folder"},
        {"absolute", MakeArchive({{"/tmp/evil.txt", "evil"}}), "leads outside the folder"},
        {"backslash absolute", MakeArchive({{"\\evil.txt", "evil"}}), "leads outside the folder"},
        {"drive", MakeArchive({{"C:evil.txt", "evil"}}), "leads outside the folder"},
        {"drive path", MakeArchive({{"c:\\evil.txt", "evil"}}), "leads outside the folder"},
        {"control character", MakeArchive({{std::string("a\nb", 3), "evil"}}), "leads outside the folder"},
        {"only dots", MakeArchive({{"./.", "evil"}}), "leads outside the folder"},
        {"link then file", link, "is a link or special file"},
        {"fifo", fifo, "is a link or special file"},
        {"device", device, "is a link or special file"},
        {"encrypted", encrypted, "Unsupported zip entry"},
        {"unknown method", method, "Unsupported zip entry"},
        {"folder with data", folderWithData, "Damaged zip entry"},
    };
    // Each case must give its reason and leave the work folder as kUntouched.
    for (Case const& c : cases) {
        auto const [error, listing] = ExtractBesideAFile(c.archive);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(listing, kUntouched) << c.what;
    }
}

// Links already in the folder are replaced or refused, never followed, and no time goes
// through them.
TEST(Zip, ExtractZipNeverFollowsALinkInTheFolder)
{
    TempFolder dir;
    fs::create_directories(dir.Dir() / "inside");
    fs::create_directories(dir.Dir() / "elsewhere");
    testsupport::WriteFile(dir / "elsewhere/file.txt", "precious");
    // utime with nullptr sets the times to now, and any write through a link would change that
    // mtime.
    ASSERT_EQ(::utime((dir / "elsewhere/file.txt").c_str(), nullptr), 0);
    struct stat before;
    ASSERT_EQ(stat((dir / "elsewhere/file.txt").c_str(), &before), 0);
    // inside/file.txt leads to the outside file and inside/sub to the outside folder.
    fs::create_symlink(dir.Dir() / "elsewhere/file.txt", dir.Dir() / "inside/file.txt");
    fs::create_directory_symlink(dir.Dir() / "elsewhere", dir.Dir() / "inside/sub");

    testsupport::WriteFile(dir / "file.zip", MakeArchive({{"file.txt", "new"}}));
    ASSERT_EQ(Take(ExtractZip(testsupport::ZPath(dir / "file.zip"), testsupport::ZPath(dir / "inside"))), "");
    EXPECT_FALSE(fs::is_symlink(dir.Dir() / "inside/file.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir / "inside/file.txt"), "new");

    // ok.txt is written first; then sub is a link to elsewhere, so extraction fails and removes
    // ok.txt again.
    testsupport::WriteFile(dir / "sub.zip", MakeArchive({{"ok.txt", "ok"}, {"sub/file.txt", "evil"}}));
    EXPECT_NE(Take(ExtractZip(testsupport::ZPath(dir / "sub.zip"), testsupport::ZPath(dir / "inside")))
                  .find("Failed to create target folder"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Dir() / "inside/ok.txt")) << "nothing of a failed extraction stays";

    EXPECT_EQ(testsupport::ReadFile(dir / "elsewhere/file.txt"), "precious");
    EXPECT_EQ(Listing(dir.Dir() / "elsewhere"), std::vector<std::string>{"file.txt"});
    struct stat after;
    ASSERT_EQ(stat((dir / "elsewhere/file.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// Data that fails its checks is found while unpacking: then everything this extraction wrote
// goes again, and the folder's own files stay.
TEST(Zip, ExtractZipOfDamagedDataLeavesNothingBehind)
{
    std::string const good = "good entry written first";
    std::string const data = "data of the damaged entry, long enough to compress well well well well";
    auto damaged = [&](zip::Method method, std::function<void(std::string&, size_t record)> const& damage) {
        // The good entry comes first and sits in a folder, so a failing bad.txt must remove both a
        // written file and a made folder.
        std::string archive = MakeArchive({{"sub/good.txt", good}, {"bad.txt", data, method}});
        damage(archive, CentralRecord(archive, "bad.txt"));
        return archive;
    };
    auto dataStart = [](std::string const& archive, size_t record) {
        // The low 16 bits of the local header offset at record+42 are enough here. That offset,
        // plus the 30-byte fixed header and the name and extra lengths at 26 and 28, is where the
        // data begins.
        size_t local = static_cast<unsigned char>(archive[record + 42]) |
            static_cast<unsigned char>(archive[record + 43]) << 8;
        return local + 30 + U16(archive, local + 26) + U16(archive, local + 28);
    };
    // Patched record fields: 24 is the unpacked size, 20 the packed size, 42 the local header
    // offset. A flipped stored byte shows only as a CRC mismatch, while a flipped deflated byte
    // breaks the stream. Offset 9 falls inside the first entry's header.
    struct Case {
        char const* what;
        std::string archive;
        char const* error;
    } const cases[] = {
        {"stored byte changed",
         damaged(zip::Method::Stored, [&](std::string& a, size_t r) { a[dataStart(a, r)] ^= 1; }),
         "checksum mismatch"},
        {"deflated byte changed",
         damaged(zip::Method::Deflated, [&](std::string& a, size_t r) { a[dataStart(a, r) + 3] ^= 0x55; }),
         "Damaged zip entry"},
        {"declared size too small",
         damaged(zip::Method::Deflated, [&](std::string& a, size_t r) { Put32At(a, r + 24, 10); }),
         "more data than the entry declares"},
        {"declared size too large",
         damaged(zip::Method::Deflated, [&](std::string& a, size_t r) { Put32At(a, r + 24, 1000); }),
         "less data than the entry declares"},
        {"compressed data cut short",
         damaged(zip::Method::Deflated, [&](std::string& a, size_t r) { Put32At(a, r + 20, 5); }),
         "Damaged zip entry"},
        {"local header missing",
         damaged(zip::Method::Stored, [&](std::string& a, size_t r) { Put32At(a, r + 42, 9); }),
         "no local header"},
    };
    for (Case const& c : cases) {
        auto const [error, listing] = ExtractBesideAFile(c.archive);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(listing, kUntouched) << c.what;
    }
}

// A 64 MiB take stored as the program packs it unpacks; the same bytes deflated into an
// archive of about 64 KB are a bomb and are refused before anything is written.
TEST(Zip, ExtractZipCapsWhatAnArchiveUnpacksTo)
{
    // 64 MiB of zeros. Stored, the archive is as large as its content and passes. Deflated, it
    // shrinks to a tiny fraction and is refused, with no file written.
    struct Case {
        zip::Method method;
        bool unpacks;
    } const cases[] = {{zip::Method::Stored, true}, {zip::Method::Deflated, false}};
    for (Case const& c : cases) {
        TempFolder dir;
        WriteArchive(dir / "take.zip", Zeros(64u << 20), c.method);
        std::string error =
            Take(ExtractZip(testsupport::ZPath(dir / "take.zip"), testsupport::ZPath(dir / "out")));
        if (c.unpacks) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(fs::file_size(dir.Dir() / "out/take.wav"), 64u << 20);
        } else {
            EXPECT_NE(error.find("unpacks to more than allowed"), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(dir.Dir() / "out/take.wav"));
        }
    }
}

// An archive of 40 MB (mostly a hole) whose entries declare 3 GiB passes the ratio but not
// the cap on the whole.
TEST(Zip, ExtractZipCapsTheTotalSize)
{
    TempFolder dir;
    std::string archive = MakeArchive({{"a.wav", "a"}, {"b.wav", "b"}});
    // Each entry claims 1536 MiB packed and unpacked, 3 GiB together, so the ratio is 1 and only
    // the total cap can refuse it. Every offset moves up by the 40 MiB prefix the file gets in
    // front.
    uint64_t const prefix = 40u << 20;
    for (char const* name : {"a.wav", "b.wav"}) {
        size_t const record = CentralRecord(archive, name);
        Put32At(archive, record + 20, 1536u << 20);
        Put32At(archive, record + 24, 1536u << 20);
        uint32_t local = static_cast<uint32_t>(static_cast<unsigned char>(archive[record + 42]) |
                                               static_cast<unsigned char>(archive[record + 43]) << 8);
        Put32At(archive, record + 42, static_cast<uint32_t>(local + prefix));
    }
    size_t const end = archive.size() - 22;
    // The directory offset at end+16 is read as two 16-bit halves, low first.
    uint32_t directory = static_cast<uint32_t>(U16(archive, end + 16) | U16(archive, end + 18) << 16);
    Put32At(archive, end + 16, static_cast<uint32_t>(directory + prefix));
    {
        std::ofstream out(dir / "big.zip", std::ios::binary);
        // Seeking past the end before writing leaves the first 40 MiB as a hole that reads as
        // zeros.
        out.seekp(static_cast<std::streamoff>(prefix));
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    }
    std::string error =
        Take(ExtractZip(testsupport::ZPath(dir / "big.zip"), testsupport::ZPath(dir / "out")));
    EXPECT_NE(error.find("unpacks to more than allowed"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.Dir() / "out/a.wav"));
}

TEST(Zip, ExtractZipOfSomethingThatIsNotAnArchiveFails)
{
    TempFolder dir;
    // An HTML page, a missing file, a FIFO and a folder: each must give some error and leave the
    // target empty.
    testsupport::WriteFile(dir / "page.zip", "<html>an error page from a proxy</html>");
    ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    fs::create_directories(dir.Dir() / "folder.zip");
    struct Case {
        char const* file;
    } cases[] = {{"page.zip"}, {"missing.zip"}, {"fifo.zip"}, {"folder.zip"}};
    for (auto const& c : cases) {
        TempFolder target;
        EXPECT_NE(Take(ExtractZip(testsupport::ZPath(dir / c.file), testsupport::ZPath(target.Root()))), "")
            << c.file;
        EXPECT_TRUE(fs::is_empty(target.Dir())) << c.file;
    }
}

TEST(Zip, ExtractZipOfAnEmptyArchiveUnpacksNothing)
{
    TempFolder dir;
    // Only an end record, every count and offset zero: an archive of no entries, which extracts to
    // nothing.
    testsupport::WriteFile(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    TempFolder target;
    EXPECT_EQ(Take(ExtractZip(testsupport::ZPath(dir / "empty.zip"), testsupport::ZPath(target.Root()))), "");
    EXPECT_TRUE(fs::is_empty(target.Dir()));
}

TEST(Base64File, EncodesTheWholeFileWithNothingAfterIt)
{
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"", ""}, {std::string("\xff\x00\x10\x80", 4), "/wAQgA=="}};
    for (auto const& c : cases) {
        TempFolder dir;
        testsupport::WriteFile(dir / "in.bin", c.bytes);
        // 99 shows that length is set from the text written, not left as it was.
        uint64_t length = 99;
        ASSERT_EQ(Take(Base64EncodeFile(testsupport::ZPath(dir / "in.bin"),
                                        testsupport::ZPath(dir / "out.b64"), length)),
                  "");
        EXPECT_EQ(testsupport::ReadFile(dir / "out.b64"), c.text);
        EXPECT_EQ(length, c.text.size());
    }
}

TEST(Base64File, AMissingSourceIsAnErrorAndLeavesLength)
{
    TempFolder dir;
    uint64_t length = 7;
    EXPECT_NE(Take(Base64EncodeFile(testsupport::ZPath(dir / "none.bin"), testsupport::ZPath(dir / "out.b64"),
                                    length)),
              "");
    // On failure, length keeps its value and no output file is made.
    EXPECT_EQ(length, 7u);
    EXPECT_FALSE(fs::exists(dir.Dir() / "out.b64"));
}

// ---------------------------------------------------------------- string lists

class StringLists : public ::testing::Test {
protected:
    // Lists are read and written in the app's data folder, here the test's own folder.
    void SetUp() override { app.dataFolder = testsupport::ZPath(dir.Root()); }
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
    // Each entry ends in CR LF and the file in one NUL byte: 3+2+3+2+1 = 11 bytes. Reading back
    // replaces the stale entry and does not add to it.
    EXPECT_EQ(testsupport::ReadFile(dir / "axb.cfg"), std::string("one\r\ntwo\r\n\0", 11));

    VArray<String, String> back;
    back.Add(u"stale");
    app.ReadStringList(u"a b", back);
    EXPECT_TRUE(back == list);
}

TEST_F(StringLists, EmptyListGivesEmptyFile)
{
    testsupport::WriteFile(dir / "list.cfg", "old\r\n");
    // An empty list truncates the existing file to nothing.
    ASSERT_EQ(Take(app.WriteStringList(u"list", VArray<String, String>())), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "list.cfg"), "");
}

TEST_F(StringLists, ReadingTrimsAndSkipsEmptyLines)
{
    // Spaces around entries are trimmed and empty lines skipped. LF, CR and CRLF each end a line,
    // and a NUL ends the list.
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
        testsupport::WriteFile(dir / "l.cfg", c.bytes);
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
    // A missing file clears the list.
    list.Add(u"stale");
    app.ReadStringList(u"nothing here", list);
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(StringLists, UnwritableListReturnsTheErrorAndKeepsNothingElse)
{
    // The data folder does not exist: the write fails and does not create it.
    app.dataFolder = testsupport::ZPath(dir / "no such folder");
    VArray<String, String> list;
    list.Add(u"one");
    EXPECT_NE(Take(app.WriteStringList(u"l", list)), "");
    EXPECT_FALSE(fs::exists(dir.Dir() / "no such folder"));
}
