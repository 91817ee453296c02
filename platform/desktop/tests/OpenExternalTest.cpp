#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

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

} // namespace
