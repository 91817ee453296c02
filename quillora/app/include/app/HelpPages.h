// The program's own help: one help section per screen from "help_<language>.txt", and the
// frequently asked questions from the "faq*.txt" files of the language, each shown in its page
// template wrapped to the browser's width.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

class TessaryApp;

class HelpPages {
public:
    explicit HelpPages(TessaryApp& app);

    // The help page of the current help screen; its first section when it has none of its own.
    void ShowHelp();
    // The help page of the section at index (screen number - 1), the first section for an index
    // without one; the template's forms are left out for the screens 7 to 11.
    void ShowHelpPage(int sectionIndex);
    // Appends the text of every block that follows a line holding "<div id=\"page": its lines up
    // to the one that closes the block's division, each ended by CR LF.
    static void SplitSections(ZEP::String const& text, ZEP::NonSortableVArray<ZEP::String>& sections);
    // Reads the FAQ files of the interface language anew.
    void LoadFaqPages();
    // Moves the current FAQ number by step and shows that FAQ; a number without a FAQ keeps the
    // number it had and shows the FAQ index page.
    void ShowFaq(int step);

    // Set from the "helpscreen" field of the pages; -1 until the first.
    int currentHelpScreen = -1;
    // Section n - 1 is the help of screen n; read on the first help request.
    ZEP::NonSortableVArray<ZEP::String> helpSections;
    // "faq<number>.txt" -> its text.
    ZEP::Map<ZEP::String, ZEP::String> faqPages{"faqPages"};
    int currentFaq = 1;

private:
    // The template's lines with before put in front of the line holding the template marker and
    // after behind it, written and shown as a temporary page of prefix that becomes the current
    // page; lines from a "<form" to the next "</form" are left out when withoutForms is set. A
    // template that cannot be read is logged and what was built is shown.
    void ShowInTemplate(ZEP::String templatePath, ZEP::String const& before, ZEP::String const& after,
                        bool withoutForms, char16_t const* prefix);
    // The text wrapped to the browser's width.
    ZEP::String Wrapped(ZEP::String const& text);

    TessaryApp& app;
};
