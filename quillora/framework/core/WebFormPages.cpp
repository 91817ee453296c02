// Form pages through the application proxy: showing a page and keeping it as the current page,
// the wait version of the current page while a submission is handled, and showing the current
// page again with the messages of rejected fields or of a failed handling.
#include "framework/WebFormHandler.h"

#include "framework/PageWriter.h"
#include "framework/ProxyApp.h"
#include "framework/WebFormText.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

ProxyApp* App() { return dynamic_cast<ProxyApp*>(GetApplication()); }

// Writes html as the next numbered page of prefix; fullPath gets its path, or "" when the page
// could not be written (the error is the caller's). written, when given, gets the text written.
[[nodiscard]] ErrorInfo* WriteTemp(String const& html, char16_t const* prefix, String& fullPath,
                                   String* written = nullptr)
{
    fullPath.SetEmpty();
    ProxyApp* app = App();
    if (!app)
        return MakeError(u"No application to write the page");
    String name;
    ErrorInfo* error = app->WriteTempPage(html, prefix, name, fullPath, written);
    if (error)
        fullPath.SetEmpty();
    return error;
}

void Show(String const& fullPath)
{
    if (ProxyApp* app = App())
        app->ShowTempPage(fullPath);
}

// Shows a page again without making it the current page.
[[nodiscard]] ErrorInfo* ShowAgain(String const& page)
{
    String path;
    if (ErrorInfo* error = WriteTemp(page, u"tmp", path))
        return error;
    Show(path);
    return nullptr;
}

// The page line by line without the marks of an earlier display (of the fields in values), each
// line ended with CR LF.
String CopyWithoutMarks(String const& text, WebFormHandler::StringMap const& values)
{
    // The copy is about the page's size (the edits only take text out): it is made in one piece.
    String copy;
    copy.SetBufferIncrementSize(text.Len() + webform::kPageGrowStep);
    ParsableText lines(text);
    lines.SetLineSeparated(true);
    lines.CountElements();
    char16_t const* const units = text;
    String line;
    String name;
    bool inSelect = false;
    String const selectField(webform::kSelectField);
    String const selected(u" selected");
    String const checked(u"CHECKED");
    // The line without the n units at at, and its line end.
    auto copyWithout = [&](int at, size_t n) {
        size_t const cut = static_cast<size_t>(at);
        copy.AppendUnits(line.c_str(), cut);
        copy.AppendUnits(line.c_str() + cut + n, line.Len() - cut - n);
        copy << newline;
    };
    for (size_t i = 0; i < lines.elements.Size(); ++i) {
        ParsableText::Element const e = lines.elements[i];
        line.SetEmpty();
        line.AppendUnits(units + e.start, e.end - e.start);
        if (inSelect && line.Find(webform::kSelectEnd) >= 0)
            inSelect = false;
        if (WebFormHandler::LineFieldName(line, name)) {
            if (values.Find(name) < 0) {
                copy << line << newline;
                continue;
            }
            if (line.Find(selectField + name) >= 0)
                inSelect = true;
        }
        int at = -1;
        if ((at = line.Find(webform::kDisabledAttribute)) >= 0) {
            copyWithout(at, String(webform::kDisabledAttribute).Len());
        } else if ((at = line.Find(selected)) >= 0 && (inSelect || line.Find(u"<option") < 0)) {
            copyWithout(at, selected.Len());
        } else if ((at = line.Find(checked)) >= 0) {
            copyWithout(at, checked.Len());
        } else if (line.Find(webform::kValueAttribute) < 0 && line.Find(webform::kErrorBlockLine) >= 0) {
            continue; // the error block of an earlier display
        } else {
            copy << line << newline;
        }
    }
    return copy;
}

} // namespace

String webform::FormErrorColour()
{
    ProxyApp* app = App();
    return app ? app->formErrorColour : String(u"red");
}

ErrorInfo* WebFormHandler::ShowPage(String& outPath, String prefix, String html)
{
    if (ErrorInfo* error = WriteTemp(html, prefix, outPath))
        return error;
    SetCurrentPagePath(outPath);
    Show(outPath);
    return nullptr;
}

ErrorInfo* WebFormHandler::ShowTemplatePage(String& outPath, String prefix, StringMap const& values,
                                            String templatePath, String languageMarker)
{
    String page;
    LoadTemplate(page, values, templatePath, languageMarker);
    return ShowPage(outPath, prefix, page);
}

ErrorInfo* WebFormHandler::DisableFormButtons(StringMap const& values, String pressedLabel,
                                              String languageMarker, String waitText)
{
    String path = GetCurrentPagePath();
    String copy;
    String page;
    if (ClearFormState(path, values, &copy))
        page = FillTemplate(copy, values, languageMarker);
    else
        LoadTemplate(page, values, path, languageMarker);

    PageWriter waitLine;
    if (waitText.IsEmpty())
        waitLine << NATIVE(u"Please wait") << u" . . .";
    else
        waitLine << waitText;
    String const wait = waitLine.Html();

    String submit(webform::kSubmitButton);
    String other(webform::kOtherButton);
    bool replaced = false;
    String waitPage = webform::EditLines(page, [&](String& line, ParsableText&) {
        int t = line.Find(submit);
        String const* type = &submit;
        if (t < 0) {
            t = line.Find(other);
            type = &other;
        }
        if (t >= 0) {
            if (pressedLabel.IsEmpty()) {
                line = replaced ? String(webform::kRemovedButton) : wait;
                replaced = true;
            } else {
                String label;
                String valueAttr(webform::kValueAttribute);
                int v = line.Find(valueAttr);
                if (v >= 0) {
                    size_t start = static_cast<size_t>(v) + valueAttr.Len();
                    int q = line.Find(String(u"\""), start);
                    label = line.Mid(start, (q < 0 ? line.Len() : static_cast<size_t>(q)) - start);
                }
                if (!replaced && v >= 0 && label == pressedLabel) {
                    line = wait;
                    replaced = true;
                } else {
                    size_t at = static_cast<size_t>(t) + type->Len();
                    String out = line.Left(at);
                    out << (type == &submit ? webform::kDisabledSubmit : webform::kDisabledButton)
                        << line.Mid(at);
                    line = out;
                }
            }
        }
    });

    // Both pages are written before either counts: the live one becomes current, the wait one is shown.
    String livePath;
    String waitPath;
    if (ErrorInfo* error = WriteTemp(page, u"tmp", livePath))
        return error;
    if (ErrorInfo* error = WriteTemp(waitPage, u"tmp", waitPath))
        return error;
    SetCurrentPagePath(livePath);
    Show(waitPath);
    return nullptr;
}

bool WebFormHandler::ClearFormState(String& path, StringMap const& values, String* copyText)
{
    String copy;
    {
        // The page's text is let go before the copy is stamped and written, which take its room.
        ReadableFile file(path, nullptr);
        String text;
        ErrorInfo* error = file.Open();
        if (!error)
            error = file.ReadTextFile(text);
        if (error) {
            error = error->PrependNewLine(MakeError(u"Couldn't read the page", path));
            LogAndResetError(error);
            return false;
        }
        copy = CopyWithoutMarks(text, values);
    }
    String copyPath;
    if (ErrorInfo* writeError = WriteTemp(copy, u"tmp", copyPath, copyText)) {
        LogAndResetError(writeError);
        return false;
    }
    path = copyPath;
    return copyText != nullptr;
}

ErrorInfo* WebFormHandler::RedisplayWithBadValues(StringMap const& good_values, BadValueMap const& bad_values,
                                                  StringMap& bad_messages)
{
    String page = ReadTemplateFile(GetCurrentPagePath());
    String result = webform::EditLines(page, [&](String& line, ParsableText& lines) {
        if (!(bad_values.Size() > 0 && MarkBadValue(bad_values, line))) {
            FillFormLine(good_values, line, lines);
            if (bad_messages.Size() > 0)
                MarkFieldMessage(bad_messages, line);
        }
    });
    return ShowAgain(result);
}

ErrorInfo* WebFormHandler::RedisplayWithError(StringMap const& good_values, ErrorInfo* error)
{
    String page = ReadTemplateFile(GetCurrentPagePath());
    String text = error ? error->Text() : String();
    delete error;

    // "Field:message" goes beside that field; a message alone, or one naming a field that the
    // page does not have, goes after the form.
    String marker(u"form>");
    String message = text;
    int c = text.Find(String(u":"));
    if (c >= 0) {
        String fieldMarker(webform::kFieldName);
        fieldMarker << text.Left(static_cast<size_t>(c)) << u"\"";
        if (page.Find(fieldMarker) >= 0) {
            marker = fieldMarker;
            message = text.Mid(static_cast<size_t>(c) + 1);
        }
    }
    String block = webform::ErrorBlock(message);

    String result = webform::EditLines(page, [&](String& line, ParsableText& lines) {
        // The field named by the error keeps its value too.
        bool marked = line.Find(marker) >= 0;
        FillFormLine(good_values, line, lines);
        if (marked)
            line << newline << block;
    });
    return ShowAgain(result);
}

} // namespace ZEP
