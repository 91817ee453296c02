// What the store's exchanges with the web service show the user while they run: the please-wait
// page, the ask box and the customise page. The application object supplies them; without
// them (a store of its own, as in tests) nothing is shown and every ask box answers OK.
#pragma once

#include "zepgen/String.h"

class ExchangeScreens {
public:
    virtual ~ExchangeScreens() = default;

    // The please-wait page with its first progress line; nests.
    virtual void BeginWait(ZEP::String text) = 0;
    // A further progress line of the please-wait page.
    virtual void SetWaitMessage(ZEP::String text) = 0;
    virtual void EndWait() = 0;
    // 1 for OK or Yes, 0 for No, -1 when the program is quitting.
    virtual int AskBox(ZEP::String text, bool okOnly) = 0;
    virtual void ShowCustomisePage() = 0;
    // The office report of the open production or job; nothing by default.
    virtual void ShowOfficeReportPage() {}
    // The screen whose help the Help tab opens; nothing by default.
    virtual void SetHelpScreen(int /*screen*/) {}

    // Shows nothing; every ask box answers OK.
    static ExchangeScreens& Silent();
};
