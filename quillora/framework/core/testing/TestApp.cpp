/*
 * Fills in ProxyApp's application operations for tests. Each constructor picks the GUI
 * implementation. The set-up outcome is stored and signalled for WaitForSetUp. Factory and purge
 * calls are counted in public fields.
 */
#include "framework/testing/TestApp.h"

#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace ZEP::testing {

TestApp::TestApp(String appName, String serverHost)
    : ProxyApp(appName, appName, serverHost, [](ProxyApp& owner) { return new HeadlessImp(owner); })
{
}

TestApp::TestApp(ImpFactory const& makeImp, String appName)
    : ProxyApp(appName, appName, String(), makeImp)
{
}

// dynamic_cast yields null for any other implementation, which is then left as it is.
TestApp::~TestApp()
{
    // The dispatch must not reach this object while it is being destroyed.
    if (auto* headless = dynamic_cast<HeadlessImp*>(imp))
        headless->Stop();
}

// Throws std::bad_cast when the app was built over another implementation.
HeadlessImp& TestApp::Ui() { return dynamic_cast<HeadlessImp&>(*imp); }

bool TestApp::WaitForSetUp(std::chrono::milliseconds timeout)
{
    SVArray<Event*, Event*> events;
    events.Add(&setUpDone);
    // Any result other than 0 from WaitOnEvents is taken as the time-out.
    if (WaitOnEvents(events, static_cast<int>(timeout.count())) != 0)
        return false;
    MutexLock hold(lock);
    return setUpOk.value_or(false);
}

std::optional<bool> TestApp::SetUpOutcome() const
{
    MutexLock hold(lock);
    return setUpOk;
}

std::vector<std::string> TestApp::OtherMessages() const
{
    MutexLock hold(lock);
    return others;
}

void TestApp::OnSetUpCompleted(bool ok)
{
    // The quit message is posted under messageSection, and only when the app is not already
    // quitting.
    if (!ok) {
        // As the program does: a failed start-up ends the program.
        CritSectionLock hold(&messageSection);
        if (!quitting)
            imp->PostAppMessage(new QuitAppMessage);
    }
    {
        // The outcome is stored before the event is set, so a waiter woken by setUpDone finds it.
        MutexLock hold(lock);
        setUpOk = ok;
    }
    setUpDone.Set();
}

void TestApp::PurgeTempPages()
{
    ++purges;
    PurgeNumberedFiles(u"tmp", u".htm", 0);
}

HttpClient* TestApp::CreateHttpClient(String appName, String host, bool useHttps)
{
    // Each factory call is counted, so a test can tell whether a client or a queue was made.
    ++httpClientsMade;
    return new HttpClient(appName, host, useHttps, 30, 15);
}

SoapQueue* TestApp::CreateSoapQueue()
{
    ++soapQueuesMade;
    return new SoapQueue;
}

PageWriter TestApp::GetPageHeader(String title)
{
    PageWriter head;
    head << u"<!DOCTYPE html>";
    head << newline << u"<html>" << newline << u"<head><title>" << title << u"</title></head>" << newline
         << u"<body>" << newline;
    return head;
}

PageWriter TestApp::GetPageFooter()
{
    PageWriter foot;
    foot << u"</body>";
    foot << newline << u"</html>" << newline;
    return foot;
}

void TestApp::HandleOtherMessage(AppMessage* message)
{
    MutexLock hold(lock);
    others.push_back(ToStdUTF8(message->name));
}

} // namespace ZEP::testing
