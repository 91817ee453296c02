// The office report page: the report of the open job or production in its template.
#include "app/TessaryApp.h"

using ZEP::String;

void TessaryApp::ShowOfficeReportPage()
{
    DisableTab(tabStates[3]);
    tabsActive = true;
    // ReadToggle falls back to "Production" when there is no configuration or the read fails. Any
    // other value it returns picks the job's report.
    bool const job = ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") != u"Production";
    // The start-up section (11) gives way to the report's help too.
    if (job && (helpPages.currentHelpScreen < 7 || helpPages.currentHelpScreen == 11))
        helpPages.currentHelpScreen = 7;
    // The record may be null; LoadPageWithSubtitle then leaves the template's subtitle as it is.
    ProductionRecord const* record =
        job ? productionStore.currentJob.get() : productionStore.currentProduction.get();
    String page;
    LoadPageWithSubtitle(page, LocalTemplatePath(u"officereport"), record);
    ZEP::PageWriter report;
    ZEP::PageWriter buttons;
    // For a job, buttons get only the record-roles button, and only when the job has records. For
    // a production, BuildProductionReport fills both writers.
    if (job) {
        productionStore.BuildJobReport(report, mixUpdateList);
        if (audioScreens.RecordsInJob())
            buttons << AudioScreens::RecordRolesButton();
    } else
        productionStore.BuildProductionReport(report, buttons);
    // The report goes after the opening of the formatable div. The buttons go after the hidden src
    // field.
    ZEP::InsertAfterMarker(page, u"<div id=\"formatable\" class=\"phrase\">",
                           ZEP::PageWriter() << u"\r\n"
                                             << report << u"\r\n");
    ZEP::InsertAfterMarker(page, u"<input type=\"hidden\" name=\"src\" value=\"addcharacter.htm\" />",
                           ZEP::PageWriter() << u"\r\n"
                                             << buttons << u"\r\n");
    // The page is reflowed to PageWidthInCharacters. For example, browserWidth 414 and charWidth 8
    // give (414-100)*0.9/8 = 35.
    ShowFormattedPage(page);
}
