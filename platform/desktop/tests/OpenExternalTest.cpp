#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

namespace {

TEST(OpenWebAddress, OnlyWebAddressesAreHandedOn)
{
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://example.org/", true},  {"HTTPS://example.org/a?b=c", true},
        {"file:///etc/passwd", false},  {"ms-settings:speech", false},
        {"javascript:alert(1)", false}, {"http://", false},
        {"-e http://x", false},         {"http://a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::desktop::IsWebAddress(c.url), c.web) << c.url;
    EXPECT_FALSE(platform::desktop::OpenWebAddress("file:///etc/passwd"));
}

// The program ignores SIGPIPE (a page sent to a browser that has gone must not end it); the
// desktop's handler it starts gets the default action back, as any program expects.
TEST(OpenWebAddress, TheHandlerStartsWithTheDefaultSignalActions)
{
    testsupport::TempFolder folder;
    std::string const seen = folder / "ignored";
    // A handler in place of the desktop's: it writes the signals it was started ignoring.
    std::string const handler = folder.Write("xdg-open",
                                             "#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + seen +
                                                 ".part' && mv '" + seen + ".part' '" + seen + "'\n");
    ASSERT_EQ(chmod(handler.c_str(), 0700), 0);
    char const* oldPath = std::getenv("PATH");
    std::string const path = std::string(oldPath ? oldPath : "");
    setenv("PATH", (folder.Root() + ":" + path).c_str(), 1);
    auto const before = signal(SIGPIPE, SIG_IGN);

    bool const opened = platform::desktop::OpenWebAddress("https://example.org/Zoë Núñez");

    signal(SIGPIPE, before);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return folder.Exists("ignored"); }, std::chrono::seconds(20)));
    std::string line = folder.Read("ignored");
    unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

} // namespace
