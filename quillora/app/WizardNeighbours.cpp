// The pages and the commit that the production wizard leads to. The pages not offered yet log
// their absence and show nothing.
#include "app/WizardNeighbours.h"

#include "app/TessaryApp.h"
#include "zeputil/ErrorLog.h"

using ZEP::String;

namespace {

void NotAvailable(char16_t const* what)
{
    ZEP::ErrorInfo* note = ZEP::MakeError(String(what) + u" is not available");
    ZEP::LogAndResetError(note);
}

} // namespace

void ShowOfficeReport(TessaryApp& app) { app.ShowOfficeReportPage(); }

void ShowRecordingsProgress(TessaryApp& app) { app.ShowRecordingsProgressPage(); }

void ShowPlayerPage(TessaryApp&, int) { NotAvailable(u"The player page"); }

ZEP::ErrorInfo* CommitProductionChanges(TessaryApp& app, bool& completed)
{
    completed = false;
    return app.productionStore.CommitProduction(completed);
}
