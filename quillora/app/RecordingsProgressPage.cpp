// The director's recordings page: which roles have updates to collect, which recordings are
// collected, which roles have sent nothing; the ticked boxes go to the collection.
#include "app/TessaryApp.h"
#include "zeputil/Native.h"

using ZEP::PageWriter;
using ZEP::String;

namespace {

enum class Box { Checked, Disabled, Plain };

// One line per role: a check box named prefix and its running number, valued by the role.
PageWriter RoleBoxes(ZEP::VArray<String> const& roles, char16_t const* prefix, Box box,
                     char16_t const* noneText)
{
    PageWriter boxes;
    if (roles.Size() == 0)
        return boxes << ZEP::NATIVE(noneText);
    for (size_t i = 0; i < roles.Size(); ++i) {
        boxes << ZEP::newline << u"<input type=\"checkbox\" name=\"" << String(prefix)
              << static_cast<int>(i + 1) << u"\" value=\"" << roles[i] << u"\"";
        if (box == Box::Checked)
            boxes << u" CHECKED";
        else if (box == Box::Disabled)
            boxes << u" DISABLED";
        // The stage directions' role is the service's English name: shown in the user's language.
        boxes << u" />" << (roles[i] == u"Stage Manager" ? ZEP::NATIVE(u"Stage Manager") : roles[i])
              << u"<br />";
    }
    boxes << ZEP::newline;
    return boxes;
}

} // namespace

void TessaryApp::ShowRecordingsProgressPage()
{
    DisableTab(tabStates[3]);
    ProductionRecord const* production = productionStore.currentProduction.get();
    if (!production || production->Name.IsEmpty()) {
        ShowCustomisePage();
        return;
    }
    ZEP::VArray<String> notSupplied, upToDate, updated;
    if (ZEP::ErrorInfo* error = productionStore.QueryRecordingStatuses(notSupplied, upToDate, updated)) {
        // The service's refusal, or why no answer came.
        String const cause = error->Text();
        delete error; // the store has logged the request's error
        if (AskBox(ZEP::NATIVE(u"The state of the cast recordings could not be read:") + u"\n" + cause,
                   true) >= 0)
            ShowCustomisePage();
        return;
    }
    String page;
    LoadPageWithSubtitle(page, LocalTemplatePath(u"recordingsprogress"), production);

    PageWriter summary;
    summary << ZEP::newline << u"<p>"
            << ZEP::NATIVE(u"This page lists when script recordings have been supplied or have been recently "
                           u"updated and whether any recordings are still outstanding.")
            << u" <br />  <br />"
            << (notSupplied.Size() == 0
                    ? ZEP::NATIVE(u"All required recordings for the production have been supplied.")
                    : ZEP::NATIVE(
                          u"Some required recordings for the production have not been supplied. It is "
                          u"recommended you allow the app to send emailed reminders."))
            << u" <br />  <br />";
    if (upToDate.Size() > 0)
        summary << u"<br />" << ZEP::NATIVE(u"Number of recordings fully up to date: ")
                << static_cast<int>(upToDate.Size()) << u" <br />";
    if (updated.Size() > 0)
        summary << u"<br />" << ZEP::NATIVE(u"Number of recordings having updates: ")
                << static_cast<int>(updated.Size()) << u" <br />";
    summary << u"</p>" << ZEP::newline;
    ZEP::InsertAfterMarker(page, u"div id=\"formatable\" class=\"phrase\">", summary);
    ZEP::InsertAfterMarker(page, u"<div id=\"updates\">",
                           RoleBoxes(updated, u"updated", Box::Checked, u"No updates currently available"));
    ZEP::InsertAfterMarker(page, u"<div id=\"collected\">",
                           RoleBoxes(upToDate, u"collected", Box::Disabled, u"No recordings collected yet."));
    ZEP::InsertAfterMarker(page, u"<div id=\"outstanding\">",
                           RoleBoxes(notSupplied, u"outstanding", Box::Plain, u"No reminders need be sent."));
    ShowUnwrappedPage(page);
}
