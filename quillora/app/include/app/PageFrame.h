// The head and the foot that every page the program builds itself is framed in.
#pragma once

#include "framework/PageWriter.h"

class PageFrame {
public:
    // The document's head in the language of code (its "lang"), the style sheet, and a subtitle box
    // with the title.
    static ZEP::PageWriter Header(ZEP::String const& title, ZEP::String const& code);
    // The footer "Info and help at: " and the product's web address, the page's end. Before the
    // translations are there (a box at the start), in the words of the language table (tableText).
    static ZEP::PageWriter Footer(ZEP::String const& tableText, ZEP::String const& productWebAddress);
};
