/*
 * Builds the opening and closing markup shared by the generated pages. Header writes the document
 * head with the given language code and title, opens the body and repeats the title in a small
 * subtitle box. Footer writes the help line followed by the product web address, then closes the
 * body and the document. Header leaves the body open, so each page built with it needs a Footer
 * after its content.
 */
#include "app/PageFrame.h"

#include "zeputil/Native.h"

using ZEP::newline;
using ZEP::String;

ZEP::PageWriter PageFrame::Header(String const& title, String const& code)
{
    ZEP::PageWriter head;
    head << u"<!DOCTYPE html>" << newline;
    // The code goes into the html element's lang attribute exactly as given.
    head << u"<html lang=\"" << code << u"\">" << newline;
    head << u"<head>" << newline;
    head << u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />" << newline;
    head << u"<meta name=\"viewport\" content=\"width=414, initial-scale=1.0, maximum-scale=1.0, "
            u"user-scalable=no\">"
         << newline;
    head << u"<title>" << title << u"</title>" << newline;
    head << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\" media=\"all\" />" << newline;
    head << u"</head>" << newline;
    head << u"\t<body>" << newline;
    head << u"\t\t\t<div class=\"small-subtitle-box\">" << newline;
    head << u"\t\t\t\t<p class=\"subtitle-text\"><br />" << title << u"</p>" << newline;
    head << u"\t\t\t</div>" << newline;
    return head;
}

ZEP::PageWriter PageFrame::Footer(String const& tableText, String const& productWebAddress)
{
    ZEP::PageWriter foot;
    // When NATIVE hands back the English text unchanged, no translation is loaded; a non-empty
    // tableText then takes its place.
    String helpAt = ZEP::NATIVE(u"Info and help at: ");
    if (helpAt == u"Info and help at: " && !tableText.IsEmpty())
        helpAt = tableText;
    // The address is written straight after the help text, so that text is expected to end in ":
    // ".
    foot << u"\t\t<div class=\"footer\">" << helpAt << productWebAddress << u"</div>" << newline;
    foot << u"\t</body>" << newline;
    foot << u"</html>" << newline;
    return foot;
}
