// Filing mail in the service's process: a request that mails a few persons files its mail itself,
// so that it is answered at once with its mail in the outbox, whatever mail is still to be filed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <platform/files/DurableWrite.h>
#include <testsupport/TempFolder.h>
#include <zepgen/ReplaceFile.h>

#include "service/Service.h"

namespace {

constexpr int kPersons = 100;

class MailFilingTest : public ::testing::Test {
protected:
    std::string Call(std::string const& endpoint,
                     std::vector<std::pair<std::string, std::string>> const& fields,
                     std::string const* piece = nullptr)
    {
        service::Form form;
        for (auto const& [name, value] : fields)
            form.AddField(name, value);
        if (piece)
            form.SetFile("userfile", "transfer.dat", *piece);
        return *svc.Handle(service::Area::Production, endpoint, form, "127.0.0.1");
    }

    static bool Succeeded(std::string const& reply)
    {
        return reply.find("<Success>0</Success>") != std::string::npos;
    }

    // The outbox files that hold the text.
    size_t Filed(std::string const& text) const
    {
        size_t count = 0;
        for (auto const& entry : std::filesystem::directory_iterator(folder.Path("state/outbox"))) {
            std::ifstream in(entry.path(), std::ios::binary);
            count += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                         .find(text) != std::string::npos;
        }
        return count;
    }

    testsupport::TempFolder folder{"quillora-mail-filing"};
    // Taken off after the service has ended.
    std::shared_ptr<void> const quickDisc{nullptr,
                                          [](void*) { platform::files::SetDurableWriteTestHook({}); }};
    service::Service svc{service::ServiceSettings{folder.Path("state"), "", {}, {}, {}}};
};

TEST_F(MailFilingTest, ARequestsMailIsInTheOutboxWhenAnsweredWhateverMailIsFiledBeforeIt)
{
    svc.Opened();
    svc.SeedAccount(service::Area::Production, "dir@example.com", "11111111", "Director");
    std::string personnel;
    for (int i = 0; i < kPersons; ++i)
        personnel += (i ? "]" : "") + std::string("Zoë O'Brien ") + std::to_string(i) + ",zoe" +
            std::to_string(i) + "@example.com";
    ASSERT_TRUE(Succeeded(Call("commitproduction",
                               {{"Rg", "dir@example.com"},
                                {"DeviceID", "11111111"},
                                {"OriginalName", "Macbeth"},
                                {"Name", "Macbeth"},
                                {"UpdatedPersonnel", personnel}})));
    std::string const production = Call(
        "getproduction", {{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Macbeth"}});
    size_t const code = production.find("<ProductionCode>") + 16;
    ASSERT_GT(code, 16u);

    // A slow disc: each outbox file takes tens of milliseconds to write.
    platform::files::SetDurableWriteTestHook({16, 3000});
    // A mix told to every person is answered at once, its mail filed after.
    std::string const piece = "QUJDREVG";
    ASSERT_TRUE(
        Succeeded(Call("mixes",
                       {{"DatSize", std::to_string(piece.size())},
                        {"DatName", "mix.dat"},
                        {"TotalDats", "1"},
                        {"DatLabel", "1"},
                        {"ProductionName", "Macbeth"},
                        {"ProductionCode", production.substr(code, production.find('<', code) - code)},
                        {"Rg", "dir@example.com"},
                        {"ID", "11111111"},
                        {"Msg1", "Le mélange de "},
                        {"Msg2", " est prêt."}},
                       &piece)));
    // A notification after it is answered with its mail filed, long before the mix's is.
    ASSERT_TRUE(Succeeded(Call("sendnotification",
                               {{"Rg", "dir@example.com"},
                                {"DeviceID", "11111111"},
                                {"Name", "Zoë O'Brien 7"},
                                {"Msg1", "Répétition à sept heures"},
                                {"ProductionName", "Macbeth"}})));
    EXPECT_EQ(Filed("Kind: Notification"), 1u);
    EXPECT_LT(Filed("Kind: MixAvailable"), static_cast<size_t>(kPersons));
}

} // namespace
