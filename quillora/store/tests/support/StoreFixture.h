// The production store over the headless test application, with a data folder, a profile and
// an error log of the test's own; with a service host, the application's HTTP client and
// request queue talk to it as the program's do.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace storetest {

inline std::string U8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }
inline ZEP::String Z(std::string const& s) { return ZEP::FromStdUTF8(s); }

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.dataFolder = testsupport::ZPath(dir.Root());
        // A configuration key of this test's own, so that no entry is left from another test.
        app.appConfig = new ZEP::AppConfig(u"QuilloraStoreTest", Z(dir.Dir().filename().string()),
                                           testsupport::ZPath(dir.Root()), false);
        ASSERT_EQ(testsupport::ErrorText(app.appConfig->CheckExists(false)), "");
        std::filesystem::create_directories(dir.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(Z(dir.Path("ErrLogs")));
    }

    void TearDown() override { ZEP::SetErrLogPath(ZEP::String()); }

    // The application's HTTP client and request queue, pointed at host.
    void ConnectTo(std::string const& host)
    {
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        app.httpClient = app.CreateHttpClient(u"Quillora", Z(host), false);
        app.soapQueue = app.CreateSoapQueue();
        ASSERT_EQ(testsupport::ErrorText(app.soapQueue->StartRunning(app.httpClient)), "");
    }

    ZEP::String Profile(char16_t const* entry)
    {
        return app.appConfig->GetReadOnlyString(u"Application", entry);
    }
    void SetProfile(char16_t const* entry, ZEP::String value)
    {
        delete app.appConfig->WriteProfileStr(u"Application", entry, value);
    }

    // The error log so far.
    std::string LogText() const
    {
        std::string text;
        for (auto const& entry : std::filesystem::directory_iterator(dir.Dir() / "ErrLogs"))
            text += testsupport::ReadFile(entry.path().string());
        return text;
    }
    int LoggedErrors() const
    {
        std::string const text = LogText();
        int lines = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ++lines;
        return lines;
    }

    std::string InData(std::string const& name) const { return dir.Path(name); }

    testsupport::TempFolder dir;
    ZEP::testing::TestApp app;
    ZEP::String userEmail;
    ZEP::String deviceCode;
    ProductionStore store{app, userEmail, deviceCode};
};

} // namespace storetest
