// The help and FAQ pages.
#include "app/HelpPages.h"

#include <limits>

#include "app/TessaryApp.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Html.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

// A prefix with no closing quote, so any div whose id begins with "page" opens a section.
constexpr char16_t kPageMarker[] = u"<div id=\"page";
// The template line that ShowInTemplate puts the "before" text above and the "after" text below.
constexpr char16_t kTemplateMarker[] = u"<div id=\"marker\">";
constexpr char16_t kDivOpening[] = u"<div";
constexpr char16_t kDivClosing[] = u"</div>";
constexpr char16_t kFormOpening[] = u"<form";
// Has no ">", so "</form >" is matched as well.
constexpr char16_t kFormClosing[] = u"</form";

bool Has(String const& line, char16_t const* part) { return line.Find(part) >= 0; }

// The lines of a text, without their line ends.
ZEP::NonSortableVArray<String> Lines(String const& text)
{
    ZEP::NonSortableVArray<String> lines;
    size_t start = 0;
    while (start < text.Len()) {
        // A text ending in "\n" gives no empty last line, because the loop stops once start
        // reaches the length; empty lines inside the text are kept.
        int end = text.Find(u"\n", start);
        size_t const stop = end < 0 ? text.Len() : static_cast<size_t>(end);
        String line = text.Mid(start, stop - start);
        if (line.Len() > 0 && line[line.Len() - 1] == u'\r')
            line = line.Left(line.Len() - 1);
        lines.Add(line);
        start = stop + 1;
    }
    return lines;
}

String FaqName(int number)
{
    String name;
    name << u"faq" << number << u".txt";
    return name;
}

} // namespace

HelpPages::HelpPages(TessaryApp& app)
    : app(app)
{
}

// Counts per line, not per tag: a line holding "<div" raises the depth even if it also closes one.
// The marker line and the line closing it are left out of the section. For example, a marker
// (depth 1), then "<div class=x>" (2), then "</div>" (1), then "</div>" (0) gives a section of the
// two inner lines. Sections are appended, and the caller's array is not cleared.
void HelpPages::SplitSections(String const& text, ZEP::NonSortableVArray<String>& sections)
{
    ZEP::NonSortableVArray<String> const lines = Lines(text);
    bool inBlock = false;
    int depth = 0;
    String block;
    for (size_t i = 0; i < lines.Size(); ++i) {
        String const& line = lines[i];
        if (!inBlock) {
            if (Has(line, kPageMarker)) {
                inBlock = true;
                depth = 1;
                block.SetEmpty();
            }
            continue;
        }
        if (Has(line, kDivOpening)) {
            ++depth;
        } else if (Has(line, kDivClosing) && --depth == 0) {
            sections.Add(block);
            inBlock = false;
            continue;
        }
        block << line << ZEP::newline;
    }
    // A block that the file does not close still holds its text.
    if (inBlock)
        sections.Add(block);
}

String HelpPages::Wrapped(String const& text)
{
    ZEP::HtmlParser parser(text);
    // Reflows the section's HTML to the app's page width in characters.
    parser.FormatForCharactersWidth(app.PageWidthInCharacters());
    return parser.GetAlteredHtml();
}

void HelpPages::ShowInTemplate(String templatePath, String const& before, String const& after,
                               bool withoutForms, char16_t const* prefix)
{
    String page;
    String templateText;
    if (ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(templatePath, templateText)) {
        ZEP::LogAndResetError(error);
    } else {
        ZEP::NonSortableVArray<String> const lines = Lines(templateText);
        bool inForm = false;
        for (size_t i = 0; i < lines.Size(); ++i) {
            String const& line = lines[i];
            // With withoutForms, skips every line from one holding "<form" through the one holding
            // "</form". A form opened and closed on one line drops only that line.
            if (withoutForms && (inForm || Has(line, kFormOpening))) {
                inForm = !Has(line, kFormClosing);
                continue;
            }
            if (Has(line, kTemplateMarker))
                page << before << line << ZEP::newline << after;
            else
                page << line << ZEP::newline;
        }
    }
    // A template that cannot be read still writes and shows a page, an empty one.
    app.WriteAndShowTempPage(page, prefix, true);
}

void HelpPages::ShowHelp()
{
    app.DisableTab(app.tabStates[2]);
    // The help text is read only on the first call; later calls reuse helpSections even if
    // app.language has changed.
    if (helpSections.Size() == 0) {
        String text;
        if (ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(
                app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + u"help_" + app.language + u".txt",
                text)) {
            ZEP::LogAndResetError(error);
            return;
        }
        SplitSections(text, helpSections);
    }
    // currentHelpScreen counts from 1, and screens set it through MixerScreens::ShowAudioPage. An
    // index outside the sections falls back to the first section below.
    ShowHelpPage(currentHelpScreen - 1);
}

void HelpPages::ShowHelpPage(int sectionIndex)
{
    if (helpSections.Size() == 0) {
        ErrorInfo* error = ZEP::MakeError(String(u"The help text has no sections"));
        ZEP::LogAndResetError(error);
        return;
    }
    if (sectionIndex < 0 || static_cast<size_t>(sectionIndex) >= helpSections.Size())
        sectionIndex = 0;
    // Zero-based sections 6 to 10, that is help screens 7 to 11, are shown without the template's
    // forms.
    bool const withoutForms = sectionIndex >= 6 && sectionIndex <= 10;
    String after;
    after << ZEP::newline << ZEP::newline << Wrapped(helpSections[static_cast<size_t>(sectionIndex)]);
    ShowInTemplate(app.LocalTemplatePath(u"help"), String(), after, withoutForms, u"apphelp");
}

void HelpPages::LoadFaqPages()
{
    faqPages.RemoveAll();
    String folder = app.localWebFolder;
    // English FAQs lie in localWebFolder itself; any other language's FAQs lie in a subfolder of
    // that name.
    if (app.language != u"English")
        folder << ZEP::BaseFile::GetDirSeparator() << app.language;
    ZEP::DiscDirectory directory(folder, ZEP::Directory::ListFiles, u"faq*.txt");
    String name;
    ZEP::DirectoryFileTime time;
    ZEP::ULARGE_INTEGER size{};
    ErrorInfo* error = nullptr;
    // The first listing or read error ends the loop; pages loaded before it stay in faqPages.
    for (bool found = directory.FirstFile(name, time, size, error); found && !error;
         found = directory.NextFile(name, time, size, error)) {
        String text;
        if ((error = ZEP::ReadableFile::ReadWholeTextFile(folder + ZEP::BaseFile::GetDirSeparator() + name,
                                                          text)) != nullptr)
            break;
        ZEP::NonSortableVArray<String> pages;
        SplitSections(text, pages);
        for (size_t i = 0; i < pages.Size(); ++i)
            faqPages.Add(name, pages[i]);
    }
    ZEP::LogAndResetError(error);
}

void HelpPages::ShowFaq(int step)
{
    // The start-up load reads them; a page asked for before that reads them here.
    if (faqPages.Size() == 0)
        LoadFaqPages();
    int const previous = currentFaq;
    // Summed in long long so that a large step cannot overflow int. A result below 1 or above the
    // int maximum keeps the old number, e.g. currentFaq 1 with step -1 gives 0, which is out of
    // range.
    long long const moved = static_cast<long long>(currentFaq) + step;
    bool const inRange = moved >= 1 && moved <= std::numeric_limits<int>::max();
    currentFaq = inRange ? static_cast<int>(moved) : currentFaq;
    app.DisableTab(app.tabStates[2]);
    // FAQ number N is looked up as the file "faqN.txt", not as a position in faqPages.
    int const found = inRange ? faqPages.Find(FaqName(currentFaq)) : -1;
    if (found < 0) {
        // A missing FAQ restores the number shown before and opens the FAQ index page instead.
        currentFaq = previous;
        app.ShowLocalPage(u"faqindex_" + app.language + u".htm");
        return;
    }
    ZEP::PageWriter before;
    before << u"<div class=\"button-block\">" << ZEP::newline
           << u"<form method=\"get\" action=\"http://action_placeholder.htm\" >" << ZEP::newline
           << u"<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />" << ZEP::newline;
    auto button = [&](char16_t const* label) {
        before << u"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
               << ZEP::NATIVE(label) << u"\" />" << ZEP::newline;
    };
    if (currentFaq > 1)
        button(u"Previous FAQ");
    // "Next FAQ" is offered while the number is below the count of loaded pages; whether the next
    // file exists is not checked.
    if (static_cast<size_t>(currentFaq) < faqPages.Size())
        button(u"Next FAQ");
    button(u"FAQs");
    before << u"</form>" << ZEP::newline << u"</div>" << ZEP::newline << ZEP::newline << ZEP::newline;
    // The FAQ texts are installed pages of the program.
    ShowInTemplate(app.LocalTemplatePath(u"quillorafaq"),
                   before.Html() + Wrapped(faqPages.ValueAt(static_cast<size_t>(found))), String(), false,
                   u"faqhelp");
}
