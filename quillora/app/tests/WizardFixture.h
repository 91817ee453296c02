// The headless application with the program's own wizard templates, a profile and an error log
// of the test's own, and the form queue running: forms go in through the navigation gate as the
// browser sends them, and the pages that come out are read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTessary.h"
#include "testsupport/QueryText.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

namespace wizardtest {

inline std::string U8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }

using Fields = std::initializer_list<std::pair<char const*, std::string>>;

// The record as the production file's writer puts it: the form in which two records compare.
inline std::string Written(ProductionRecord const& record)
{
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return U8(document.GetText());
}

class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "QUILLORA_SOURCE_DIR names the source tree";
        for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "web")) {
            std::string const name = entry.path().filename().string();
            if ((name.size() > 12 && name.substr(name.size() - 12) == "_English.htm") ||
                name == "help_English.txt")
                std::filesystem::copy_file(entry.path(), t.LocalWeb() / name);
        }
        std::filesystem::create_directories(t.folder.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(testsupport::ZPath(t.folder.Path("ErrLogs")));
        t.app->appConfig =
            new ZEP::AppConfig(u"QuilloraWizardTest", ZEP::FromStdUTF8(t.folder.Dir().filename().string()),
                               testsupport::ZPath(t.folder.Root()), false);
        ASSERT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
        // The forms served without the start's loading task, which would rest on the first run's
        // language choice behind its wait page.
        if (t.app->language.IsEmpty())
            t.app->language = u"English";
        t.app->StartFormQueue();
    }

    void TearDown() override
    {
        t.Destroy();
        ZEP::SetErrLogPath(ZEP::String());
    }

    ProductionStore& Store() { return t.app->productionStore; }
    ProductionRecord& Record() { return *Store().currentProduction; }
    std::string Profile(char16_t const* entry)
    {
        return U8(t.app->appConfig->GetReadOnlyString(u"Application", entry));
    }

    // A form that no page shows, as a hostile caller sends it: the position of the pages shown
    // before it.
    size_t SendForged(std::string const& action, std::string const& src, Fields fields)
    {
        std::string url = "http://" + action + "?src=" + src;
        for (auto const& field : fields)
            url += std::string("&") + field.first + "=" + testsupport::QueryValue(field.second);
        size_t const from = t.Ui().ShownTempPages().size();
        t.Ui().Submit(ZEP::FromStdUTF8(url));
        return from;
    }

    // The text of the first page after from that holds marker and is no wait page.
    std::string PageWith(std::string const& marker, size_t from)
    {
        std::string path = t.Ui().WaitForTempPage(
            [&](std::string const& text) {
                return text.find(marker) != std::string::npos &&
                    text.find("Please wait . . .") == std::string::npos &&
                    text.find("askbox_placeholder") == std::string::npos;
            },
            from, std::chrono::seconds(30));
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    // The button of the page shown clicked after the user set the fields of its form; the page
    // it leads to, with marker.
    std::string Press(std::string const& button,
                      std::vector<std::pair<std::string, std::string>> const& fields,
                      std::string const& marker)
    {
        std::optional<size_t> const from = t.Press(button, fields);
        std::string page = from ? PageWith(marker, *from) : std::string();
        EXPECT_FALSE(page.empty()) << "no page with " << marker;
        return page;
    }

    // The button of the page shown clicked after the user set the fields of its form: the
    // position of the pages shown before it. A button or field the page lacks fails the test.
    size_t Click(std::string const& button,
                 std::vector<std::pair<std::string, std::string>> const& fields = {})
    {
        return t.Press(button, fields).value_or(t.Ui().ShownTempPages().size());
    }

    // The box or choice name (of that value, when given) of the page shown clicked: its script
    // goes to the address of its onclick. The position of the pages shown before it.
    size_t ClickBox(std::string const& name, std::string const& value = std::string())
    {
        std::optional<std::string> address;
        std::string page;
        testsupport::WaitUntil(
            [&] {
                page = t.ShownPage();
                address = apptest::PageForm::ClickAddress(page, name, value);
                return address.has_value();
            },
            std::chrono::seconds(30));
        size_t const from = t.Ui().ShownTempPages().size();
        if (!address)
            ADD_FAILURE() << "no box " << name << " " << value << " that leads anywhere on the page shown:\n"
                          << page;
        else
            t.Ui().Submit(ZEP::FromStdUTF8(*address));
        return from;
    }

    // Waits for the question that holds text and clicks Yes (OK) or No.
    bool Answer(std::string const& text, bool yes, size_t from)
    {
        std::string asked = t.Ui().WaitForTempPage(
            [&](std::string const& page) {
                return page.find("askbox_placeholder") != std::string::npos &&
                    page.find(text) != std::string::npos;
            },
            from, std::chrono::seconds(30));
        return !asked.empty() && t.Ui().AnswerAskBox(yes);
    }

    // The production file read back, written as a record.
    std::string FileRecord()
    {
        ZEP::XML document;
        EXPECT_EQ(testsupport::ErrorText(document.ReadFile(Store().productionXmlPath)), "");
        ProductionRecord read;
        EXPECT_EQ(testsupport::ErrorText(ReadProductionRecord(document, read)), "");
        return Written(read);
    }
    void ExpectFileMatchesRecord() { EXPECT_EQ(FileRecord(), Written(Record())); }

    apptest::HeadlessTessary t;
};

} // namespace wizardtest
