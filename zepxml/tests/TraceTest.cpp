#include "zepxml/VaruVivov.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "zepxml/HttpClient.h"
#include <testsupport/LoopbackServer.h>
#include <testsupport/TempFolder.h>

namespace {

ZEP::String S(std::string const& s) { return ZEP::FromStdUTF8(s); }

// The trace path is process-wide, so one test follows it from start to end.
TEST(TraceFile, WritesLinesUploadsAndEmpties)
{
    delete ZEP::HttpClient::InitialiseHttp();
    testsupport::TempFolder folder;
    std::string const path = folder.Path("trace.txt");
    std::atomic<int> uploads{0};
    std::string received;
    LoopbackServer server;
    server.server.Post("/php/VaruVivov.php", [&](httplib::Request const& req, httplib::Response& res) {
        ++uploads;
        for (auto const& part : FormParts(req.body, "gc0p4Jq0M2Yt08jU534c0p"))
            received += part.first + "=" + part.second + ";";
        res.set_content("thanks", "text/plain");
    });
    server.Start();
    ZEP::HttpClient client(u"Quillora", S(server.Host()), false, 5, 15);

    ZEP::VaruVivov::Trace(u"nowhere"); // no path yet: nothing written
    ZEP::VaruVivov::SetTracePath(S(path));
    ZEP::VaruVivov::SetTraceClient(&client); // no file: nothing sent, an empty file made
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

    ZEP::VaruVivov::SetTraceClient(&client);
    EXPECT_EQ(uploads.load(), 1);
    EXPECT_EQ(received, "dummy=dummy;userfile=" + lines + "@trace.txt;");
    EXPECT_EQ(testsupport::ReadFile(path), "");

    ZEP::VaruVivov::SetTracePath(S(folder.Path("missing/trace.txt")));
    EXPECT_THROW(ZEP::VaruVivov::SetTraceClient(&client), std::runtime_error);
    ZEP::VaruVivov::Trace(u"dropped"); // cannot be opened: dropped without an error
}

} // namespace
