// Form handlers: every HTML form the program shows is answered by an object of a class derived
// from WebFormHandler, registered under one or more keys ("<action page>*<source page>").
// The navigation gate takes submissions away from the browser and queues them; the one form
// queue thread parses their fields, runs the checks and the handler, and shows the page again
// with messages when something is rejected. The page side fills templates from field values.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/ParsableText.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"

namespace ZEP {

class WebFormHandler {
public:
    using StringMap = Map<String, String>;

    // A rejected field: the text shown beside it and the value put back into it.
    struct BadValue {
        String name;
        String message;
        String value;
    };
    using BadValueMap = Map<BadValue, String>;

    // One check of one form field.
    class ParamCheck {
    public:
        explicit ParamCheck(String fieldName)
            : name(fieldName)
        {
        }
        virtual ~ParamCheck() {}
        ParamCheck(ParamCheck const&) = delete;
        ParamCheck& operator=(ParamCheck const&) = delete;
        // Adds the field either to good_values (name -> value) or to bad_values, never both.
        virtual void Check(String value, StringMap& good_values, BadValueMap& bad_values) = 0;

        String name;
    };

    // The field must hold more than blanks; a good value is stored trimmed.
    class EmptyCheck : public ParamCheck {
    public:
        // Registers this check with the handler; the creator deletes it after the handler.
        EmptyCheck(WebFormHandler* handler, char16_t const* fieldName);
        EmptyCheck(WebFormHandler* handler, wchar_t const* fieldName);
        void Check(String value, StringMap& good_values, BadValueMap& bad_values) override;
    };

    // One submission waiting for the form queue thread.
    struct QueuedQuery {
        WebFormHandler* handler;
        String url;
    };

    // The form queue thread, "WebFormHandler :: QueueQueryThread".
    class QueueQueryThread : public Thread {
    public:
        QueueQueryThread();

    protected:
        // Handles submissions until asked to stop; an exception is logged and the thread goes on.
        [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override;
    };

    WebFormHandler(String actionPage, String srcPage);
    // Leaves the registry alone: the application empties it at shutdown.
    virtual ~WebFormHandler();
    WebFormHandler(WebFormHandler const&) = delete;
    WebFormHandler& operator=(WebFormHandler const&) = delete;

    // The handler's own validation of the whole submission: an entry field -> message in
    // bad_messages for each rejected field.
    virtual void CheckParameters(StringMap const& params, StringMap& bad_messages);
    // Null when done; else an error "Field:message" (shown beside the field) or a message alone
    // (shown after the form). The framework deletes it.
    [[nodiscard]] virtual ErrorInfo* HandleForm(StringMap& good_values) = 0;

    // One more registry key; a key already held by any handler is left to that handler.
    void AddFormKey(String actionPage, String srcPage);
    VArray<String, String> const& Keys() const { return keys; }

    // Each field of params goes to its check, or unchanged to good_values when it has none.
    void RunParameterChecks(StringMap const& params, StringMap& good_values, BadValueMap& bad_values);

    // ---- the registry
    static int FindFormHandler(String key);
    static void InsertFormHandler(String key, WebFormHandler* handler);
    // Empties the registry (the handlers are not deleted); for the application's shutdown.
    static void ClearFormHandlers();

    // ---- the navigation gate (message thread): the application's NavigationGate decides
    // True lets the browser load url; false cancels the navigation.
    static bool FilterPageLoad(String url);
    static bool DispatchFormUrl(String url);
    // Adds the fields of url's query to out (ParseQueryFields).
    static void ParseQueryParameters(String url, StringMap& out);

    // ---- the form queue (form queue thread)
    // Waits for one submission and handles it; false when stopEvent came first.
    static bool ProcessNextQuery(Event* stopEvent);

    // ---- pages
    static void SetCurrentPagePath(String path);
    static String GetCurrentPagePath();
    // The whole file decoded from UTF-8; a file that cannot be read is logged and gives "".
    static String ReadTemplateFile(String path);
    // The country options of the interface language (escaped) behind the first line holding
    // languageMarker. Nothing for an empty or missing marker, nor when that line is followed by
    // an option already (a page shown before and read again).
    static String InsertLanguageOptions(String text, String languageMarker);
    // Every line refilled from values, after the language options went in.
    static String FillTemplate(String text, StringMap const& values, String languageMarker);
    static String& LoadTemplate(String& out, StringMap const& values, String templatePath,
                                String languageMarker);
    // Refills the field of one line (values HTML-escaped); a select consumes its option lines.
    static void FillFormLine(StringMap const& values, String& line, ParsableText& lines);
    // The options (escaped) in front of the first "</select>" behind marker; the one at
    // *selectedIndex, or without an index the first when selectFirst, is selected. A non-empty id
    // sets the size of the list carrying that id to the number of options, or else is given to the
    // list behind the marker when it has no id.
    static String InsertSelectOptions(String html, String marker, VArray<String, String> const& options,
                                      bool selectFirst, String id, int const* selectedIndex);
    // Writes html as the next numbered page of prefix, stores it as current and shows it. A page
    // that cannot be written is neither stored nor shown: its error is returned (the caller's).
    [[nodiscard]] ErrorInfo* ShowPage(String& outPath, String prefix, String html);
    // ShowPage of the template filled from values, the language options behind languageMarker.
    [[nodiscard]] ErrorInfo* ShowTemplatePage(String& outPath, String prefix, StringMap const& values,
                                              String templatePath, String languageMarker);
    // Shows the current page with the submitted values, a wait text (escaped; the translated
    // "Please wait . . ." when empty) in place of the pressed button (the first one when pressedLabel is
    // empty) and the other buttons disabled; the refilled page (FillTemplate with languageMarker) becomes
    // current. When a page cannot be written nothing changes and the error is returned.
    [[nodiscard]] ErrorInfo* DisableFormButtons(StringMap const& values, String pressedLabel,
                                                String languageMarker, String waitText);
    // Writes a copy of the page at path without the marks of an earlier display; path then
    // names the copy. An unreadable page, or a copy that cannot be written, is logged and path
    // left unchanged. With copyText given, true when it got the copy's text as a read of the
    // written copy would give it.
    bool ClearFormState(String& path, StringMap const& values, String* copyText = nullptr);
    // The current page shown again with the marks of the rejected fields, or with the handler's
    // error (which is deleted). A page that cannot be written is not shown: its error is returned.
    [[nodiscard]] static ErrorInfo* RedisplayWithBadValues(StringMap const& good_values,
                                                           BadValueMap const& bad_values,
                                                           StringMap& bad_messages);
    [[nodiscard]] static ErrorInfo* RedisplayWithError(StringMap const& good_values, ErrorInfo* error);
    static bool MarkBadValue(BadValueMap const& bad_values, String& line);
    static void MarkFieldMessage(StringMap& bad_messages, String& line);

    // The field name of a line: the text between its first name=" and the next quote.
    static bool LineFieldName(String const& line, String& name);
    // The index in fields of the field named on line; -1 when the line names none or fields lacks it.
    template <typename Fields> static int LineFieldIndex(Fields const& fields, String const& line)
    {
        // Most lines name no field: no name is made for them.
        if (line.Find(u"name=\"") < 0)
            return -1;
        String name;
        return LineFieldName(line, name) ? fields.Find(name) : -1;
    }

    Map<ParamCheck*, String> parameterChecks{"parameterChecks"};
    StringMap storedParams{"storedParams"};

    // ---- the process-wide objects of the web-form framework
    static Map<WebFormHandler*, String> formHandlers;
    static CritSection queryQueueSection;
    static CountingSemaphore querySemaphore;
    static NonSortableVArray<QueuedQuery> queryQueue ZEP_GUARDED_BY(queryQueueSection);
    static QueueQueryThread* queueQueryThread;

private:
    VArray<String, String> keys;
};

} // namespace ZEP
