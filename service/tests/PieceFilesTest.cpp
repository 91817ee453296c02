// Writing pieces and outbox files: whole, synced, and never through a link at either name.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/DurableWrite.h"
#include "service/PieceFiles.h"
#include "testsupport/TempFolder.h"

namespace {

TEST(PieceFiles, ALinkAtTheTemporaryNameIsRemovedAndWhatItLeadsToKept)
{
    testsupport::TempFolder state{"service-pieces"};
    testsupport::TempFolder outside{"service-outside"};
    std::string const passwd = outside.Write("passwd copy", "root:x:0:0:root:/root:/bin/bash\n");
    service::PieceFiles pieces(state.Path("pieces"));
    std::filesystem::create_symlink(passwd, state.Path("pieces/7-3.part"));
    pieces.Write(7, 3, "Офелия: a piece");
    EXPECT_EQ(outside.Read("passwd copy"), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(pieces.Read(7, 3, std::string("Офелия: a piece").size()), "Офелия: a piece");
    EXPECT_FALSE(state.Exists("pieces/7-3.part"));
}

TEST(DurableFile, ALinkAtThePlaceIsReplacedAndAFailureNamesThePlace)
{
    testsupport::TempFolder folder{"service-durable"};
    testsupport::TempFolder outside{"service-outside"};
    std::string const passwd = outside.Write("passwd copy", "root:x:0:0\n");
    std::string const path = folder.Path("0000000001.txt");
    std::filesystem::create_symlink(passwd, path);
    std::string const mail = "To: Zoë Ærø-Łódź\n";
    EXPECT_EQ(
        platform::files::ReplaceWhole(path, {{mail.data(), mail.size()}}, folder.Path("draft")).Failure(),
        "");
    EXPECT_EQ(outside.Read("passwd copy"), "root:x:0:0\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(folder.Read("0000000001.txt"), "To: Zoë Ærø-Łódź\n");
    EXPECT_FALSE(folder.Exists("draft"));

    // A folder in the way: the error names the place, the draft is gone, the folder kept.
    std::filesystem::create_directories(folder.Path("taken/inside"));
    std::string const error =
        platform::files::ReplaceWhole(folder.Path("taken"), {{"text", 4}}, folder.Path("draft")).Failure();
    EXPECT_EQ(error.rfind("cannot write " + folder.Path("taken") + ": ", 0), 0u) << error;
    EXPECT_FALSE(folder.Exists("draft"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("taken/inside")));
}

// A piece that is there but cannot be opened, the process out of descriptors: the failure names
// its cause, not a missing piece.
TEST(PieceFiles, APieceThatCannotBeOpenedIsToldByItsCause)
{
#ifdef __has_feature
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' own runtime needs descriptors past the limit this test sets";
#endif
#endif
    testsupport::TempFolder state{"service-pieces"};
    service::PieceFiles pieces(state.Path("pieces"));
    pieces.Write(7, 3, "Офелия: a piece");
    EXPECT_EQ(pieces.Read(7, 4, 3), std::nullopt);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    rlimit const before = files;
    // As many as are open now: the next open fails.
    int const probe = ::dup(0);
    ASSERT_GE(probe, 0);
    files.rlim_cur = static_cast<rlim_t>(probe);
    ::close(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    std::string told;
    try {
        pieces.Read(7, 3, std::string("Офелия: a piece").size());
    } catch (std::exception const& error) {
        told = error.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_NE(told.find("7-3"), std::string::npos) << told;
    EXPECT_NE(told.find(std::strerror(EMFILE)), std::string::npos) << told;
}

} // namespace
