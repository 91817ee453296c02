#include "zepxml/VaruVivov.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "zepxml/HttpClient.h"
#include <testsupport/LoopbackServer.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

namespace {

ZEP::String S(std::string const& s) { return ZEP::FromStdUTF8(s); }

using testsupport::ErrorText;

// The trace path is process-wide, so one test follows it from start to end.
TEST(TraceFile, WritesLinesUploadsAndEmpties)
{
    delete ZEP::HttpClient::InitialiseHttp();
    testsupport::TempFolder folder;
    std::string const path = folder.Path("trace.txt");
    std::atomic<int> uploads{0};
    std::atomic<int> status{200};
    std::string received;
    LoopbackServer server;
    server.server.Post("/php/VaruVivov.php", [&](httplib::Request const& req, httplib::Response& res) {
        ++uploads;
        for (auto const& part : FormParts(req.body, "gc0p4Jq0M2Yt08jU534c0p"))
            received += part.first + "=" + part.second + ";";
        res.status = status;
        res.set_content("<?xml version=\"1.0\"?>\r\n<Thanks/>", "text/xml");
    });
    server.Start();
    ZEP::HttpClient client(u"Quillora", S(server.Host()), false, 5, 15);

    ZEP::VaruVivov::Trace(u"nowhere"); // no path yet: nothing written
    ZEP::VaruVivov::SetTracePath(S(path));
    // No file: nothing sent, an empty file made.
    EXPECT_EQ(ErrorText(ZEP::VaruVivov::SetTraceClient(&client)), "");
    EXPECT_EQ(uploads.load(), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(testsupport::ReadFile(path), "");

    ZEP::VaruVivov player("Player");
    {
        ZEP::VaruVivov::FuncTrace trace("Play", player);
        trace.Trace(u"x é");
    }
    std::string const lines = "Entering Player::Play\r\nPlayer::Play: x \xc3\xa9\r\nLeaving Player::Play\r\n";
    EXPECT_EQ(testsupport::ReadFile(path), lines);

    // A refused upload is told and loses nothing.
    status = 500;
    EXPECT_NE(ErrorText(ZEP::VaruVivov::SetTraceClient(&client)), "");
    EXPECT_EQ(uploads.load(), 1);
    EXPECT_EQ(testsupport::ReadFile(path), lines);

    status = 200;
    received.clear();
    EXPECT_EQ(ErrorText(ZEP::VaruVivov::SetTraceClient(&client)), "");
    EXPECT_EQ(uploads.load(), 2);
    EXPECT_EQ(received, "dummy=dummy;userfile=" + lines + "@trace.txt;");
    EXPECT_EQ(testsupport::ReadFile(path), "");

    // A link in the file's place is sent and set aside; the file it leads to is left as it is.
    std::string const elsewhere = folder.Write("elsewhere.txt", "kept\n");
    std::filesystem::remove(path);
    std::filesystem::create_symlink(elsewhere, path);
    EXPECT_EQ(ErrorText(ZEP::VaruVivov::SetTraceClient(&client)), "");
    EXPECT_EQ(uploads.load(), 3);
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "kept\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(testsupport::ReadFile(path), "");
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".damaged"));

    ZEP::VaruVivov::SetTracePath(S(folder.Path("missing/trace.txt")));
    EXPECT_NE(ErrorText(ZEP::VaruVivov::SetTraceClient(&client)), "");
    ZEP::VaruVivov::Trace(u"dropped"); // cannot be opened: dropped without an error
}

} // namespace
