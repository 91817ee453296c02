// The times of the jobs' mix downloads: one entry per production in "MixUpdateInfo".
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <regex>

#include "HeadlessTessary.h"
#include "platform/files/DurableWrite.h"
#include "zepgen/ReplaceFile.h"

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

// The list that a full disk refuses is told by its cause, as every other file, not only logged.
TEST(MixUpdateTime, AListTheDiskRefusesIsTold)
{
    HeadlessTessary t;
    std::shared_ptr<void> const restore(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    // A disk full past the list's first 64 bytes.
    platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
    size_t const from = t.Ui().ShownTempPages().size();
    auto recorded = std::async(std::launch::async, [&] {
        t.app->RecordMixUpdateTime(u"Zoë's Tale of O'Brien at the Ærø Globe Theatre");
    });
    std::string const told = t.Ui().WaitForTempPage(
        [](std::string const& page) {
            return page.find("askbox_placeholder") != std::string::npos &&
                page.find("The disk is full.") != std::string::npos;
        },
        from, std::chrono::seconds(30));
    platform::files::SetDurableWriteTestHook({});
    EXPECT_NE(told, "");
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    ASSERT_EQ(recorded.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}
