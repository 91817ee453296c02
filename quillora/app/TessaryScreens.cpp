// The store's exchanges shown through the application object.
#include "app/TessaryScreens.h"

#include "app/TessaryApp.h"

// Keeps the application it was given; every call below forwards to that object.
TessaryScreens::TessaryScreens(TessaryApp& app)
    : app(app)
{
}

void TessaryScreens::BeginWait(ZEP::String text)
{
    ZEP::DiscardError(app.displayWait.Begin(text)); // cannot fail
}

// Sets the message through DisplayWait directly rather than through the application's displayWait,
// which BeginWait and EndWait use.
void TessaryScreens::SetWaitMessage(ZEP::String text) { DisplayWait::SetMessage(text); }

void TessaryScreens::EndWait() { app.displayWait.End(); }

int TessaryScreens::AskBox(ZEP::String text, bool okOnly) { return app.AskBox(text, okOnly); }

void TessaryScreens::ShowCustomisePage() { app.ShowCustomisePage(); }

void TessaryScreens::ShowOfficeReportPage() { app.ShowOfficeReportPage(); }

// Only records the screen number in the help pages; nothing is shown until the help page is drawn.
void TessaryScreens::SetHelpScreen(int screen) { app.helpPages.currentHelpScreen = screen; }
