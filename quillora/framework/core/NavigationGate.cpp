// The navigation gate: the program's pages, blank pages and web addresses load; a submission
// that carries the program's page secret is taken away from the browser and queued for its
// handler; the ask box is answered here.
#include "framework/NavigationGate.h"

#include "framework/ProxyApp.h"
#include "framework/WebFormHandler.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

ProxyApp* App() { return dynamic_cast<ProxyApp*>(GetApplication()); }

void ShowWaitPage(ProxyApp& app)
{
    PageWriter page = app.GetPageHeader(app.appName);
    page << u"\t\t\t<div class=\"content\">" << newline;
    page << u"\t\t\t<p>" << NATIVE(u"Please wait") << u" . . .</p>" << newline;
    page << u"\t\t\t</div>" << newline;
    page << u"\t\t\t<div class=\"form\">" << newline;
    page << u"\t\t\t<p><br /><br /><br /><br /></p>" << newline;
    page << u"\t\t\t</div>" << newline;
    page << app.GetPageFooter();
    String name;
    String fullPath;
    if (ErrorInfo* error = app.WriteTempPage(page.Html(), u"tmp", name, fullPath))
        LogAndResetError(error);
    else
        app.ShowAnswerPage(fullPath);
}

} // namespace

NavigationGate::NavigationGate()
    : secret(MakePageSecret())
{
}

String NavigationGate::BeginQuestion()
{
    String question = MakePageSecret();
    CritSectionLock hold(&questionSection);
    pendingQuestion = question;
    return question;
}

void NavigationGate::EndQuestion()
{
    CritSectionLock hold(&questionSection);
    pendingQuestion.SetEmpty();
}

bool NavigationGate::TakeAnswer(String const& answerSecret)
{
    CritSectionLock hold(&questionSection);
    if (!SameSecret(answerSecret, pendingQuestion))
        return false;
    pendingQuestion.SetEmpty();
    return true;
}

bool NavigationGate::Decide(String url, ProxyApp& app)
{
    Navigation nav = ParseNavigation(url, app.localWebFolder);

    // The browser never goes back to a temporary page older than the newest one it was shown.
    if (nav.tempPage >= 0) {
        if (nav.tempPage < lastTempPage.load())
            return false;
        lastTempPage.store(nav.tempPage);
    }

    switch (nav.kind) {
    case Navigation::Kind::ProgramPage:
    case Navigation::Kind::OtherPage:
        return true;
    case Navigation::Kind::AskAnswer:
        if (TakeAnswer(nav.secret)) {
            int d = nav.fields.Find(String(u"Decision"));
            ShowWaitPage(app);
            app.askAnswer = d >= 0 && nav.fields.ValueAt(static_cast<size_t>(d)) != u"No";
            app.askEvent.Set();
        }
        return false;
    case Navigation::Kind::Popup:
        if (SameSecret(nav.secret, secret)) {
            int star = nav.key.Find(String(u"*"));
            app.ShowPopup(nav.key.Left(static_cast<size_t>(star)), nav.target);
        }
        return false;
    case Navigation::Kind::Submission:
        break;
    }

    int at = WebFormHandler::FindFormHandler(nav.key);
    if (at < 0)
        return true; // no form of the program: the browser may try the address
    if (!SameSecret(nav.secret, secret))
        return false; // not made by a page of the program
    {
        CritSectionLock hold(&WebFormHandler::queryQueueSection);
        WebFormHandler::queryQueue.Add(WebFormHandler::QueuedQuery{
            WebFormHandler::formHandlers.ValueAt(static_cast<size_t>(at)), nav.target});
        WebFormHandler::querySemaphore.Set();
    }
    return false;
}

bool WebFormHandler::FilterPageLoad(String url) { return DispatchFormUrl(url); }

bool WebFormHandler::DispatchFormUrl(String url)
{
    // Without an application there is no page of the program, and nothing to submit to.
    ProxyApp* app = App();
    if (!app) {
        Navigation::Kind kind = ParseNavigation(url, String()).kind;
        return kind == Navigation::Kind::ProgramPage || kind == Navigation::Kind::OtherPage;
    }
    return app->gate.Decide(url, *app);
}

void WebFormHandler::ParseQueryParameters(String url, StringMap& out) { ParseQueryFields(url, out); }

} // namespace ZEP
