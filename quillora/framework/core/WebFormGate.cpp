// The navigation gate: the browser asks before every navigation. The program's own pages, blank
// pages and web addresses load; a form submission from the program's own pages is taken away
// from the browser and queued for its handler; the ask box is answered here.
#include "framework/WebFormHandler.h"

#include "framework/ProxyApp.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

// What the gate knows of the browser; used only on the message thread.
struct BrowserView {
    String shownPage; // the local path of the last file page let load, "" for others
    bool onWebPage = false; // the last page let load came from the web
};

BrowserView& View()
{
    static BrowserView view;
    return view;
}

CritSection& AskSection()
{
    static CritSection section("WebFormHandler :: askSection");
    return section;
}

String& PendingAskPage()
{
    static String path;
    return path;
}

ProxyApp* App() { return dynamic_cast<ProxyApp*>(GetApplication()); }

bool BeginsWith(String const& text, char16_t const* start)
{
    String s(start);
    return text.Len() >= s.Len() && text.Left(s.Len()) == s;
}

// The part before the first "?" and the query behind it (without the "?").
void SplitQuery(String const& url, String& page, String& query)
{
    int q = url.Find(String(u"?"));
    page = q < 0 ? url : url.Left(static_cast<size_t>(q));
    query = q < 0 ? String() : url.Mid(static_cast<size_t>(q) + 1);
}

// The local path of a file URL: scheme and host dropped, percent escapes decoded.
String FileUrlPath(String const& url)
{
    String page;
    String query;
    SplitQuery(url, page, query);
    int hash = page.Find(String(u"#"));
    if (hash >= 0)
        page.Truncate(static_cast<size_t>(hash));
    String path = page.Mid(5); // behind "file:"
    if (BeginsWith(path, u"//")) {
        int slash = path.Find(String(u"/"), 2);
        path = slash < 0 ? String() : path.Mid(static_cast<size_t>(slash));
    }
    return HtmlDecode(path);
}

// The number of a temporary page "tmp<n>.htm".
bool TempPageNumber(String const& name, int& n)
{
    if (!BeginsWith(name, u"tmp") || name.Len() < 8 || name.Right(4) != u".htm")
        return false;
    String digits = name.Mid(3, name.Len() - 7);
    for (size_t i = 0; i < digits.Len(); ++i) {
        if (digits[i] < u'0' || digits[i] > u'9')
            return false;
    }
    if (digits.Len() > 9)
        return false;
    digits >> n;
    return true;
}

// The page the browser now shows is one of the program's own.
bool Loads(String const& localPath)
{
    View().shownPage = localPath;
    View().onWebPage = false;
    return true;
}

bool LoadsFromWeb()
{
    View().shownPage.SetEmpty();
    View().onWebPage = true;
    return true;
}

void AnswerAskBox(ProxyApp& app, bool yes)
{
    String tabs3 = u"\t\t\t";
    String page = app.GetPageHeader(app.appName);
    page << tabs3 << u"<div class=\"content\">" << newline;
    page << tabs3 << u"<p>" << NATIVE(u"Please wait") << u" . . .</p>" << newline;
    page << tabs3 << u"</div>" << newline;
    page << tabs3 << u"<div class=\"form\">" << newline;
    page << tabs3 << u"<p><br /><br /><br /><br /></p>" << newline;
    page << tabs3 << u"</div>" << newline;
    page << app.GetPageFooter();
    String name;
    String fullPath;
    if (ErrorInfo* error = app.WriteTempPage(page, u"tmp", name, fullPath))
        LogAndResetError(error);
    else
        app.ShowTempPage(fullPath);
    app.askAnswer = yes;
    app.askEvent.Set();
}

} // namespace

void WebFormHandler::SetPendingAskPage(String fullPath)
{
    fullPath.Detach();
    CritSectionLock hold(&AskSection());
    PendingAskPage() = fullPath;
}

void WebFormHandler::ResetGate()
{
    lastTempPageNumber = -1;
    View() = BrowserView();
    SetPendingAskPage(String());
}

bool WebFormHandler::FilterPageLoad(String url) { return DispatchFormUrl(url); }

bool WebFormHandler::DispatchFormUrl(String url)
{
    ProxyApp* app = App();
    String page;
    String query;
    SplitQuery(url, page, query);

    // The order of the program's own temporary pages: the browser never goes back to an older one.
    bool isFile = BeginsWith(url, u"file:");
    String localPath;
    if (isFile) {
        localPath = FileUrlPath(url);
        String name = RemoveLeadPath(localPath);
        int n = 0;
        if (app && !app->localWebFolder.IsEmpty() && RemoveTrailName(localPath) == app->localWebFolder &&
            TempPageNumber(name, n)) {
            if (n < lastTempPageNumber)
                return false;
            lastTempPageNumber = n;
        }
        // A local form is read as if its page were the action placeholder.
        String asHttp = u"http://";
        asHttp << RemoveLeadPath(page);
        page = asHttp;
    }
    // Only the page part is decoded here; the fields are decoded one by one when parsed.
    page = HtmlDecode(page);
    String decoded = page;
    if (url.Find(String(u"?")) >= 0)
        decoded << u"?" << query;
    url = decoded;

    if (url.Find(String(u"about:blank")) >= 0)
        return BeginsWith(url, u"about:blank") ? Loads(String()) : LoadsFromWeb();
    // Web addresses load as they are, before any rule could turn them into submissions.
    if (BeginsWith(url, u"https://") || BeginsWith(url, u"http://www."))
        return LoadsFromWeb();
    if (!isFile && !BeginsWith(url, u"http://"))
        return LoadsFromWeb();
    if (!isFile) {
        // A submission names no host but its action page: http://<action page>[/]?...
        String host = page.Mid(7);
        host.TrimAll();
        if (host.Len() > 0 && (host[host.Len() - 1] == u'/' || host[host.Len() - 1] == u'\\'))
            host.Truncate(host.Len() - 1);
        if (host.Find(String(u"/")) >= 0 || host.Find(String(u"\\")) >= 0)
            return LoadsFromWeb();
    }

    // A local form's action page: the rule looks at the page, never at what was typed.
    int local = page.Find(String(u"local_"));
    if (local >= 0)
        url = url.Mid(static_cast<size_t>(local) + 6);
    if (BeginsWith(url, u"http://"))
        url = url.Mid(7);

    StringMap params2("params2");
    ParseQueryParameters(url, params2);
    int srcAt = params2.Find(String(u"src"));
    if (srcAt < 0)
        return isFile ? Loads(localPath) : LoadsFromWeb();

    String action;
    String unusedQuery;
    SplitQuery(url, action, unusedQuery);
    action.TrimAll();
    if (action.Len() > 0 && (action[action.Len() - 1] == u'/' || action[action.Len() - 1] == u'\\'))
        action.Truncate(action.Len() - 1);
    for (size_t i = action.Len(); i > 1; --i) {
        if (action[i - 1] == u'/' || action[i - 1] == u'\\') {
            action = action.Mid(i);
            break;
        }
    }

    String src = params2.ValueAt(static_cast<size_t>(srcAt));
    String popupArgument;
    String popup(u"mypopup.htm");
    int p = src.Find(popup);
    if (p >= 0) {
        popupArgument = src.Mid(static_cast<size_t>(p) + popup.Len());
        src = popup;
    }
    bool isPopup = false;
    String key = action;
    key << u"*" << src;
    if (BeginsWith(key, u"local_"))
        key = key.Mid(6);

    bool ask = key == u"askbox_placeholder.htm*askbox.htm";
    isPopup = !ask && key.Find(popup) >= 0;
    if (!ask && !isPopup && FindFormHandler(key) < 0)
        return isFile ? Loads(localPath) : LoadsFromWeb();

    // Submissions are taken only from the program's own pages.
    if (View().onWebPage)
        return false;

    if (ask) {
        bool fromPendingPage = false;
        {
            CritSectionLock hold(&AskSection());
            fromPendingPage = !PendingAskPage().IsEmpty() && PendingAskPage() == View().shownPage;
            if (fromPendingPage)
                PendingAskPage().SetEmpty();
        }
        if (fromPendingPage && app) {
            int d = params2.Find(String(u"Decision"));
            bool yes = d >= 0 && params2.ValueAt(static_cast<size_t>(d)) != u"No";
            AnswerAskBox(*app, yes);
        }
        return false;
    }
    if (isPopup) {
        if (app) {
            int star = key.Find(String(u"*"));
            app->ShowPopup(key.Left(static_cast<size_t>(star)), popupArgument);
        }
        return false;
    }

    int at = FindFormHandler(key);
    {
        CritSectionLock hold(&queryQueueSection);
        queryQueue.Add(QueuedQuery{formHandlers.ValueAt(static_cast<size_t>(at)), url});
        querySemaphore.Set();
    }
    return false;
}

} // namespace ZEP
