// The pages and the commit that the production wizard leads to.
#include "app/WizardNeighbours.h"

#include "app/TessaryApp.h"

void ShowOfficeReport(TessaryApp& app) { app.ShowOfficeReportPage(); }

void ShowRecordingsProgress(TessaryApp& app) { app.ShowRecordingsProgressPage(); }

ZEP::ErrorInfo* CommitProductionChanges(TessaryApp& app, bool& completed)
{
    completed = false;
    return app.productionStore.commit.CommitProduction(completed);
}
