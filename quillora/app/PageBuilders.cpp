// The general pages of the application object and the helpers that every page builder shares.
#include <filesystem>

#include "app/TessaryApp.h"
#include "framework/AppMessage.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Html.h"
#include "zeputil/TextUtils.h"

using ZEP::String;

namespace {

// Puts a CR LF, one option per name and a last CR LF before the first "</select>" that follows
// the attribute id="formatable"; the first option is selected.
void InsertOptions(String& page, ZEP::VArray<String, String> const& names)
{
    if (names.Size() == 0)
        return;
    int region = page.Find(u"id=\"formatable\"");
    if (region < 0)
        return;
    int select = page.Find(u"</select>", static_cast<size_t>(region));
    if (select < 0)
        return;
    ZEP::PageWriter options;
    for (size_t i = 0; i < names.Size(); ++i) {
        options << ZEP::newline;
        if (i == 0)
            options << u"<option selected>";
        else
            options << u"<option>";
        options << names[i] << u"</option>";
    }
    options << ZEP::newline;
    ZEP::InsertMarkup(page, static_cast<size_t>(select), options);
}

// The list page of the template "<page>_<language>.htm" with one option for each entry of list
// as NameShown gives it; fetchFirst asks the service for the production list once the template
// is read, so that a list that has not come from the service yet is asked for again. A template that cannot
// be read is logged and nothing is shown.
template <typename Entries>
void ShowListPage(TessaryApp& app, char16_t const* page, Entries const& list, bool fetchFirst)
{
    String text;
    if (ZEP::ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(app.LocalTemplatePath(page), text)) {
        ZEP::LogAndResetError(error);
        return;
    }
    if (fetchFirst)
        app.productionStore.productions.Fetch();
    ZEP::VArray<String, String> shown;
    for (size_t i = 0; i < list.Size(); ++i)
        shown.Add(NameShown(list, i));
    InsertOptions(text, shown);
    app.ShowFormattedPage(text);
}

} // namespace

String& TessaryApp::LoadPageWithSubtitle(String& out, String templatePath, ProductionRecord const* record)
{
    out.SetEmpty();
    if (ZEP::ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(templatePath, out)) {
        ZEP::LogAndResetError(error);
        out.SetEmpty();
        return out;
    }
    int subtitle = out.Find(u"subtitle-text");
    if (subtitle < 0 || !record)
        return out;
    int close = out.Find(u"</p>", static_cast<size_t>(subtitle));
    if (close < 0)
        return out;
    ZEP::PageWriter name;
    name << u"<br />" << ZEP::newline << record->Name;
    ZEP::InsertMarkup(out, static_cast<size_t>(close), name);
    return out;
}

int TessaryApp::PageWidthInCharacters()
{
    ZEP::CritSectionLock hold(&sizeSection);
    double const width = charWidth > 0 ? (browserWidth - 100.0) * 0.9 / charWidth : 0;
    return width < 1 ? 1 : static_cast<int>(width);
}

void TessaryApp::ShowFormattedPage(String html, ZEP::WebFormHandler::StringMap const* values)
{
    if (values)
        html = ZEP::WebFormHandler::FillTemplate(html, *values, String());
    ZEP::HtmlParser parser(html);
    parser.FormatForCharactersWidth(PageWidthInCharacters());
    WriteAndShowTempPage(parser.GetAlteredHtml(), u"tmp", true);
}

void TessaryApp::ShowLocalTemplatePage(String page, ZEP::WebFormHandler::StringMap const* values)
{
    String text;
    if (ZEP::ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(
            localWebFolder + ZEP::BaseFile::GetDirSeparator() + page, text)) {
        ZEP::LogAndResetError(error);
        return;
    }
    ShowFormattedPage(text, values);
}

void TessaryApp::ShowUnwrappedPage(String html) { WriteAndShowTempPage(html, u"tmp", true); }

String TessaryApp::LocalTemplatePath(String page) const
{
    return localWebFolder + ZEP::BaseFile::GetDirSeparator() + page + u"_" + language + u".htm";
}

String TessaryApp::ReadToggle(char16_t const* entry, char16_t const* optionA, char16_t const* optionB,
                              char16_t const* defaultValue)
{
    if (!appConfig)
        return defaultValue;
    String value;
    if (ZEP::ErrorInfo* error =
            appConfig->TestProfileToggle(u"Application", entry, value, optionA, optionB, defaultValue)) {
        ZEP::LogAndResetError(error);
        return defaultValue;
    }
    return value;
}

bool TessaryApp::HasNoProductionOrJob() const
{
    return productionStore.productions.entries.Size() == 0 && productionStore.jobs.entries.Size() == 0;
}

void TessaryApp::ShowPleaseWaitPage()
{
    ZEP::PageWriter page = GetPageHeader(kAppName);
    page << u"\t\t\t<div class=\"content\">" << ZEP::newline << u"\t\t\t<p>Please wait . . .</p>"
         << ZEP::newline << u"\t\t\t</div>" << ZEP::newline << u"\t\t\t<div class=\"form\">" << ZEP::newline
         << u"\t\t\t<p><br /><br /><br /><br /></p>" << ZEP::newline << u"\t\t\t</div>" << ZEP::newline;
    page << GetPageFooter();
    String name;
    String path;
    if (ZEP::ErrorInfo* error = WriteTempPage(page.Html(), u"tmp", name, path)) {
        ZEP::LogAndResetError(error);
        return;
    }
    SendAppMessage(new ZEP::DisplayTempPageMessage(path));
}

void TessaryApp::ShowStartPage() { ShowLocalPage(u"start_" + language + u".htm"); }

void TessaryApp::ShowCustomisePage()
{
    DisableTab(tabStates[4]);
    bool const job = ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") == u"Job";
    ShowLocalPage(String(u"customise") + (job ? u"job_" : u"production_") + language + u".htm");
}

void TessaryApp::ShowWhatToDoPage(int role)
{
    DisableTab(HasNoProductionOrJob() ? tabStates[0] : tabStates[3]);
    char16_t const* word = role == 1 ? u"Director"
        : role == 2                  ? u"Actor"
        : role == 3                  ? u"Both"
        : role == 4                  ? u"Crew"
                                     : u"next";
    ShowLocalTemplatePage(String(u"whattodo") + word + u"_" + language + u".htm");
}

void TessaryApp::ShowProductionsPage()
{
    ShowListPage(*this, u"productions", productionStore.productions.entries, true);
}

void TessaryApp::ShowJobsPage() { ShowListPage(*this, u"jobs", productionStore.jobs.entries, false); }

void TessaryApp::AfterInstallLocalWeb()
{
    // The installed pages end with a footer that leads to the product's web address: it is a
    // setting, so it goes in here, after "Info and help at: " in the page's language.
    String const opening = u"<div class=\"footer\">";
    String const address = ZEP::HtmlEscape(addresses.productWebAddress);
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(ZEP::ToStdUTF8(localWebFolder), error)) {
        std::error_code typeError;
        // A link is not one of the installed pages: its file is neither read nor written.
        if (entry.path().extension() != ".htm" || !entry.is_regular_file(typeError) ||
            entry.is_symlink(typeError))
            continue;
        String const path = ZEP::FromStdUTF8(entry.path().string());
        String page;
        if (ZEP::ErrorInfo* unread = ZEP::ReadableFile::ReadWholeTextFile(path, page)) {
            ZEP::LogAndResetError(unread);
            continue;
        }
        String filled;
        size_t from = 0;
        for (int at; (at = page.Find(opening, from)) >= 0;) {
            int const close = page.Find(u"</div>", static_cast<size_t>(at));
            if (close < 0)
                break;
            size_t const end = static_cast<size_t>(close);
            filled << page.Mid(from, end - from);
            if (end >= 2 && page[end - 2] == u':' && page[end - 1] == u' ')
                filled << address;
            from = end;
        }
        if (from == 0)
            continue;
        filled << page.Mid(from);
        ZEP::ErrorInfo* written = ZEP::ReplaceTextFile(path, filled, false, ZEP::BaseFile::Utf8);
        ZEP::LogAndResetError(written);
    }
}
