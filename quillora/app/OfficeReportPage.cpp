// The office report page: the report of the open job or production in its template.
#include "app/TessaryApp.h"

using ZEP::String;

namespace {

// Puts insertion right after the first occurrence of marker; nothing without the marker.
void InsertAfter(String& page, char16_t const* marker, String const& insertion)
{
    int const at = page.Find(marker);
    if (at < 0)
        return;
    size_t const end = static_cast<size_t>(at) + String(marker).Len();
    page = page.Left(end) + insertion + page.Mid(end);
}

} // namespace

void TessaryApp::ShowOfficeReportPage()
{
    DisableTab(tabStates[3]);
    tabsActive = true;
    bool const job = ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") != u"Production";
    // The start-up section (11) gives way to the report's help too.
    if (job && (helpPages.currentHelpScreen < 7 || helpPages.currentHelpScreen == 11))
        helpPages.currentHelpScreen = 7;
    ProductionRecord const* record =
        job ? productionStore.currentJob.get() : productionStore.currentProduction.get();
    String page;
    LoadPageWithSubtitle(page, LocalTemplatePath(u"officereport"), record);
    String report;
    String buttons;
    if (job)
        productionStore.BuildJobReport(report, mixUpdateList);
    else
        productionStore.BuildProductionReport(report, buttons);
    String const crlf = u"\r\n";
    InsertAfter(page, u"<div id=\"formatable\" class=\"phrase\">", crlf + report + crlf);
    InsertAfter(page, u"<input type=\"hidden\" name=\"src\" value=\"addcharacter.htm\" />",
                crlf + buttons + crlf);
    ShowFormattedPage(page);
}
