// Form handlers, their registry, their parameter checks, and the process-wide objects of the
// web-form framework.
#include "framework/WebFormHandler.h"

#include "zeputil/Native.h"

namespace ZEP {

// Keys are "actionPage*srcPage", as built by AddFormKey. Each maps to the first handler registered
// for it.
Map<WebFormHandler*, String> WebFormHandler::formHandlers{"WebFormHandler :: formHandlers"};
CritSection WebFormHandler::queryQueueSection{"WebFormHandler :: queryQueueSection"};
// The count starts at 0, so the queue thread waits until a query is signalled.
CountingSemaphore WebFormHandler::querySemaphore{nullptr, 0};
NonSortableVArray<WebFormHandler::QueuedQuery> WebFormHandler::queryQueue;
WebFormHandler::QueueQueryThread* WebFormHandler::queueQueryThread = nullptr;

namespace {

// The queue is set up before any handler exists: grow step 80, used first in, first out.
struct QueueSetUp {
    QueueSetUp() { WebFormHandler::queryQueue.SetCapacityIncrease(80); }
} queueSetUp;

} // namespace

WebFormHandler::WebFormHandler(String actionPage, String srcPage)
{
    // Both maps grow in steps of 61 entries.
    parameterChecks.SetCapacityIncrease(61);
    storedParams.SetCapacityIncrease(61);
    AddFormKey(actionPage, srcPage);
}

WebFormHandler::~WebFormHandler()
{
    // Only this handler's key list and maps are emptied here. Keys in formHandlers are removed by
    // ClearFormHandlers.
    keys.DestroyAll();
    storedParams.RemoveAll();
    parameterChecks.RemoveAll();
}

// By default nothing is added to the messages. A handler that adds none lets every submission that
// passed its checks reach HandleForm.
void WebFormHandler::CheckParameters(StringMap const&, StringMap&) {}

void WebFormHandler::AddFormKey(String actionPage, String srcPage)
{
    String key = actionPage;
    // For actionPage "save" and srcPage "edit", the key is "save*edit".
    key << u"*" << srcPage;
    if (FindFormHandler(key) >= 0)
        return; // the first registration keeps the key
    InsertFormHandler(key, this);
    keys.Add(key);
}

int WebFormHandler::FindFormHandler(String key) { return formHandlers.Find(key); }

void WebFormHandler::InsertFormHandler(String key, WebFormHandler* handler)
{
    formHandlers.Add(key, handler);
}

void WebFormHandler::ClearFormHandlers() { formHandlers.RemoveAll(); }

// A parameter with a registered check goes through that check, which puts it in good_values or
// bad_values. A parameter with no check goes into good_values unchanged.
void WebFormHandler::RunParameterChecks(StringMap const& params, StringMap& good_values,
                                        BadValueMap& bad_values)
{
    for (size_t i = 0; i < params.Size(); ++i) {
        String const& name = params.KeyAt(i);
        int at = parameterChecks.Find(name);
        if (at >= 0)
            parameterChecks.ValueAt(static_cast<size_t>(at))
                ->Check(params.ValueAt(i), good_values, bad_values);
        else
            good_values.Add(name, params.ValueAt(i));
    }
}

// The check registers itself with the handler. If the field already has a check, or the handler is
// null, it stays unregistered and is never run.
WebFormHandler::EmptyCheck::EmptyCheck(WebFormHandler* handler, char16_t const* fieldName)
    : ParamCheck(fieldName)
{
    if (handler && handler->parameterChecks.Find(name) < 0)
        handler->parameterChecks.Add(name, this);
}

WebFormHandler::EmptyCheck::EmptyCheck(WebFormHandler* handler, wchar_t const* fieldName)
    : EmptyCheck(handler, String(fieldName).c_str())
{
}

void WebFormHandler::EmptyCheck::Check(String value, StringMap& good_values, BadValueMap& bad_values)
{
    // Trimming means a value of spaces alone counts as empty. An accepted value is stored trimmed.
    // A rejected one is recorded with an empty value, so the field comes back empty.
    value.TrimAll();
    if (value.IsEmpty())
        bad_values.Add(name,
                       BadValue{name, NATIVE(u"Box cannot be empty. Please enter information."), String()});
    else
        good_values.Add(name, value);
}

} // namespace ZEP
