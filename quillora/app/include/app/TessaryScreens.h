// What the store's exchanges with the web service show, on the application's please-wait page,
// ask box and customise page.
#pragma once

#include "store/ExchangeScreens.h"

class TessaryApp;

class TessaryScreens : public ExchangeScreens {
public:
    explicit TessaryScreens(TessaryApp& app);

    void BeginWait(ZEP::String text) override;
    void SetWaitMessage(ZEP::String text) override;
    void EndWait() override;
    int AskBox(ZEP::String text, bool okOnly) override;
    void ShowCustomisePage() override;
    void ShowOfficeReportPage() override;
    void SetHelpScreen(int screen) override;

private:
    TessaryApp& app;
};
