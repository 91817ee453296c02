// The screens of a store that shows nothing.
#include "store/ExchangeScreens.h"

// Returns one shared instance whose waits and pages do nothing.
ExchangeScreens& ExchangeScreens::Silent()
{
    struct Silent : ExchangeScreens {
        void BeginWait(ZEP::String) override {}
        void SetWaitMessage(ZEP::String) override {}
        void EndWait() override {}
        // Every box is answered 1 at once, with nothing shown.
        int AskBox(ZEP::String, bool) override { return 1; }
        void ShowCustomisePage() override {}
    };
    // Built on the first call and shared by every caller after it.
    static Silent silent;
    return silent;
}
