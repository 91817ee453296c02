// The pages and the commit that the production wizard leads to but that are built elsewhere:
// each is reached through one function here, so that the wizard calls them in one way.
#pragma once

#include "zepgen/ErrorInfo.h"

class TessaryApp;

// The office report of the open production or job.
void ShowOfficeReport(TessaryApp& app);
// The director's page of the recordings and their reminders.
void ShowRecordingsProgress(TessaryApp& app);
// Sends the open production to the web service; completed tells whether the commit ran to its
// end. The error is the caller's.
[[nodiscard]] ZEP::ErrorInfo* CommitProductionChanges(TessaryApp& app, bool& completed);
