// The times of the jobs' mix downloads: one entry per production in "MixUpdateInfo".
#include <gtest/gtest.h>

#include <regex>

#include "HeadlessTessary.h"

using apptest::HeadlessTessary;

namespace {

std::vector<std::string> Entries(ZEP::VArray<ZEP::String, ZEP::String> const& list)
{
    std::vector<std::string> entries;
    for (size_t i = 0; i < list.Size(); ++i)
        entries.push_back(ZEP::ToStdUTF8(list[i]));
    return entries;
}

} // namespace

TEST(MixUpdateTime, ADownloadReplacesTheFirstEntryThatContainsTheProduction)
{
    HeadlessTessary t;
    t.app->mixUpdateList.Add(ZEP::String(u"Macbeth Monday Jan 05 2026 - 10:00"));
    t.app->mixUpdateList.Add(ZEP::String(u"Hamlet Monday Jan 05 2026 - 11:00"));
    // The store tells the application when a job's mix has arrived.
    t.app->productionStore.mixDownloaded(u"P123456789");
    t.app->RecordMixUpdateTime(u"Ham");
    std::vector<std::string> const entries = Entries(t.app->mixUpdateList);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "Macbeth Monday Jan 05 2026 - 10:00");
    EXPECT_TRUE(std::regex_match(entries[1],
                                 std::regex("Ham " + std::string(R"(\w+ \w+ \d{2} \d{4} - \d{2}:\d{2})"))))
        << entries[1];
    EXPECT_TRUE(std::regex_match(entries[2], std::regex(R"(P123456789 \w+ \w+ \d{2} \d{4} - \d{2}:\d{2})")))
        << entries[2];

    ZEP::VArray<ZEP::String, ZEP::String> written;
    t.app->ReadStringList(u"MixUpdateInfo", written);
    EXPECT_EQ(Entries(written), entries);
}
