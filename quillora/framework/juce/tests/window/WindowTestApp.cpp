// A small program over the real main window, for the tests under a virtual X server: a test
// application with four tabs, one form page and a handler for it. It reports what happens, one
// line at a time, on standard output:
//   geometry <screen x> <screen y> <width> <height> <window id>
//   limits <min width> <max width> <min height> <max height>
//   tab <i> <x> <y> <width> <height>          (one line per tab button)
//   captions <caption>|<caption>|...
//   browser <x> <y> <width> <height>
//   navigate <0|1> <url>                      (the gate's answer)
//   loaded
//   handled Name=<value>
//   tab-selected <n> <enabled flags, 1 or 0 per button>  (tab 4 then shows "splashscreen.htm")
//   suspend | resume | front | prepare-to-quit | set-up-failed
//   quit-refused                              (with WINDOW_TEST_REFUSED_QUITS=n, the first n
//                                              quits find the application busy)
// With WINDOW_TEST_WEB set to a web server's address, tab 2 asks "Go on?" with the ask box; once
// the question is on screen the browser is sent to <address>/attack.htm (as a user leaving the
// page would), and a navigation to ".../finished.htm" brings the question back. Then:
//   answered <1|0|-1>                        (the form page is shown again afterwards)
// With WINDOW_TEST_BOX_AFTER_SEND set, the handler shows quick blue steps for a second (as a
// please-wait page does), then tells "Sent." in an ask box with one button, and after the answer
//   answered <1|0|-1>
// a task shows the form page again. Pages of the ask box (and the gate's please-wait page) are yellow.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <juce_gui_extra/juce_gui_extra.h>

#include "framework/JUCEApp.h"
#include "framework/JUCEMainWindow.h"
#include "framework/ProxyApp.h"
#include "framework/WebFormHandler.h"

namespace {

using namespace ZEP;

void Report(std::string const& line)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

String FormPage()
{
    String page = u"<!DOCTYPE html>";
    page << newline << u"<html><head><meta charset=\"utf-8\"><title>Form</title>" << newline
         << u"<style>body{margin:0;background:#ffffff}"
         << u" #go{position:absolute;left:20px;top:20px;width:300px;height:120px;background:#00c000;"
            u"border:none;font-size:28px}"
         << u" #name{position:absolute;left:20px;top:200px;width:300px}</style></head>" << newline
         << u"<body>" << newline << u"<form method=\"get\" action=\"http://testform_placeholder.htm\">"
         << newline << u"<input type=\"hidden\" name=\"src\" value=\"testform.htm\" />" << newline
         << u"<input id=\"name\" type=\"text\" name=\"Name\" value=\"Romeo &amp; Juliet\" />" << newline
         << u"<input id=\"go\" type=\"submit\" name=\"Go\" value=\"Send\" />" << newline << u"</form>"
         << newline << u"</body></html>" << newline;
    return page;
}

String DonePage()
{
    String page = u"<!DOCTYPE html>";
    page << newline << u"<html><head><meta charset=\"utf-8\"><title>Done</title>"
         << u"<style>body{margin:0;background:#0000ff;color:#ffffff;font-size:40px}</style></head>" << newline
         << u"<body><p>Handled</p></body></html>" << newline;
    return page;
}

class SubmitHandler : public WebFormHandler {
public:
    SubmitHandler()
        : WebFormHandler(u"testform_placeholder.htm", u"testform.htm")
    {
    }

    ErrorInfo* HandleForm(StringMap& good_values) override
    {
        int at = good_values.Find(String(u"Name"));
        Report("handled Name=" +
               (at < 0 ? std::string("?") : ToStdUTF8(good_values.ValueAt(static_cast<size_t>(at)))));
        String shown;
        auto* app = dynamic_cast<ProxyApp*>(GetApplication());
        if (!std::getenv("WINDOW_TEST_BOX_AFTER_SEND") || !app)
            return ShowPage(shown, u"tmp", DonePage());
        // Steps of a please-wait page from a thread of their own while the work goes on.
        std::atomic<bool> working{true};
        std::thread steps([app, &working] {
            while (working.load()) {
                app->WriteAndShowTempPage(DonePage(), u"displaywait", false);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        working.store(false);
        steps.join();
        Report("answered " + std::to_string(app->AskBox(u"Sent.", true)));
        // The next screen comes from a task of the pool, as the program's screens do.
        if (ErrorInfo* error = app->threadPool.RunTask(u"form", &SubmitHandler::ShowFormTask, this, nullptr))
            return error;
        return nullptr;
    }

    static void ShowFormTask(void* handler, Event*)
    {
        String shown;
        if (ErrorInfo* error = static_cast<SubmitHandler*>(handler)->ShowPage(shown, u"tmp", FormPage()))
            delete error;
    }
};

class WindowTestApp : public ProxyApp {
public:
    WindowTestApp()
        : ProxyApp(u"QuilloraWindowTest", u"QuilloraWindowTest", String(),
                   [](ProxyApp& owner) { return new JUCEProxyApp(&owner); })
    {
        handler = new SubmitHandler;
        // Blank captions until the start-up has finished, as the program does.
        VArray<String, String> names;
        for (int i = 0; i < 4; ++i)
            names.Add(String(u" "));
        SetTabNames(names);
        GetImp()->SetWindowSize(640, 950);
        GetImp()->SetWindowBounds(480, 900, 700, 1200);
    }

    ~WindowTestApp() override
    {
        if (WebFormHandler::queueQueryThread) {
            WebFormHandler::queueQueryThread->BlockingStopRunning();
            delete WebFormHandler::queueQueryThread;
            WebFormHandler::queueQueryThread = nullptr;
        }
        WebFormHandler::ClearFormHandlers();
        delete handler;
    }

    void OnSetUpCompleted(bool ok) override
    {
        if (!ok) {
            Report("set-up-failed");
            CritSectionLock hold(&messageSection);
            if (!quitting)
                imp->PostAppMessage(new QuitAppMessage);
            return;
        }
        if (!WebFormHandler::queueQueryThread) {
            WebFormHandler::queueQueryThread = new WebFormHandler::QueueQueryThread;
            if (ErrorInfo* error = WebFormHandler::queueQueryThread->StartRunning())
                delete error;
        }
        setUpComplete = true;
        VArray<String, String> names;
        for (char16_t const* name : {u"Audio", u"Help", u"Office", u"More"})
            names.Add(String(name));
        SetTabNames(names);
        UpdateTabButtons();
        juce::MessageManager::callAsync(&ReportGeometry);
        String name;
        String fullPath;
        if (ErrorInfo* error = WriteTempPage(FormPage(), u"tmp", name, fullPath))
            delete error;
        WebFormHandler::SetCurrentPagePath(fullPath);
        ShowTempPage(fullPath);
    }

    void PurgeTempPages() override { PurgeNumberedFiles(u"tmp", u".htm", 0); }

    PageWriter GetPageHeader(String title) override
    {
        // The ask box's buttons where the test clicks them: "Yes" (or "OK") at the top, "No" below.
        PageWriter head;
        head << u"<!DOCTYPE html>";
        head << newline << u"<html><head><meta charset=\"utf-8\"><title>" << title << u"</title>" << newline
             << u"<style>body{margin:0;background:#ffff80} .standardbutton{position:absolute;left:20px;"
                u"width:300px;height:120px;border:none;font-size:28px;background:#00c000;top:20px}"
                u" .standardbutton[value=\"No\"]{top:200px;background:#c00000}</style></head>"
             << newline << u"<body>" << newline;
        return head;
    }

    PageWriter GetPageFooter() override
    {
        PageWriter foot;
        foot << u"</body></html>";
        foot << newline;
        return foot;
    }

    bool OnPageAboutToLoad(String url) override
    {
        std::string address = ToStdUTF8(url);
        if (!web.empty() && address.size() > 13 &&
            address.compare(address.size() - 13, 13, "/finished.htm") == 0) {
            // The web page is done: the user comes back to the question.
            Report("navigate 0 " + address);
            SendAppMessage(new DisplayUrlMessage(questionPage));
            return false;
        }
        bool load = ProxyApp::OnPageAboutToLoad(url);
        Report(std::string("navigate ") + (load ? "1 " : "0 ") + address);
        if (load && awaitingQuestion && address.rfind("file://", 0) == 0)
            questionPage = url;
        return load;
    }

    void OnPageLoaded() override
    {
        ProxyApp::OnPageLoaded();
        Report("loaded");
        if (awaitingQuestion && !questionPage.IsEmpty()) {
            // The question is on screen: the user leaves it for a web page.
            awaitingQuestion = false;
            SendAppMessage(new DisplayUrlMessage(FromStdUTF8(web + "/attack.htm")));
        }
    }

    void OnTabSelected(int tab) override
    {
        std::string flags;
        if (auto* gui = JUCEApp::GetCurrent())
            if (auto* window = gui->GetMainWindow())
                for (auto& button : window->tabButtons)
                    flags += button->isEnabled() ? '1' : '0';
        Report("tab-selected " + std::to_string(tab) + " " + flags);
        if (tab == 2 && !web.empty()) {
            awaitingQuestion = true;
            questionPage.SetEmpty();
            if (ErrorInfo* error = threadPool.RunTask(u"ask", &WindowTestApp::AskTask, this, nullptr))
                delete error;
        }
        if (tab == 4) {
            // A splash page: the browser loads it without asking the gate.
            std::ofstream(ToStdUTF8(localWebFolder) + "/splashscreen.htm")
                << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                   "<body style=\"margin:0;background:#ff0000\"><p>Splash</p></body></html>\n";
            GetImp()->DisplayLocalPage(u"splashscreen.htm");
        }
    }

    bool CanExit() override
    {
        if (refusedQuits > 0) {
            --refusedQuits;
            Report("quit-refused");
            return false;
        }
        return ProxyApp::CanExit();
    }

    void OnSuspend() override { Report("suspend"); }
    void OnResume() override { Report("resume"); }

    void PrepareToQuit() override
    {
        Report("prepare-to-quit");
        ProxyApp::PrepareToQuit();
    }

private:
    static void AskTask(void* argument, Event*)
    {
        auto* app = static_cast<WindowTestApp*>(argument);
        int answer = app->AskBox(u"Go on?", false);
        Report("answered " + std::to_string(answer));
        String shown;
        if (ErrorInfo* error = app->handler->ShowPage(shown, u"tmp", FormPage()))
            delete error;
    }

    static void ReportGeometry()
    {
        auto* gui = JUCEApp::GetCurrent();
        auto* window = gui ? gui->GetMainWindow() : nullptr;
        if (!window || !window->getPeer())
            return;
        auto* content = window->getContentComponent();
        auto origin = content->getScreenPosition();
        auto id = reinterpret_cast<std::uintptr_t>(window->getPeer()->getNativeHandle());
        Report("geometry " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
               std::to_string(content->getWidth()) + " " + std::to_string(content->getHeight()) + " " +
               std::to_string(id));
        if (auto* limits = window->getConstrainer())
            Report("limits " + std::to_string(limits->getMinimumWidth()) + " " +
                   std::to_string(limits->getMaximumWidth()) + " " +
                   std::to_string(limits->getMinimumHeight()) + " " +
                   std::to_string(limits->getMaximumHeight()));
        for (size_t i = 0; i < window->tabButtons.size(); ++i) {
            auto b = window->tabButtons[i]->getBounds();
            Report("tab " + std::to_string(i) + " " + std::to_string(b.getX()) + " " +
                   std::to_string(b.getY()) + " " + std::to_string(b.getWidth()) + " " +
                   std::to_string(b.getHeight()));
        }
        std::string captions;
        for (auto& button : window->tabButtons)
            captions += (captions.empty() ? "" : "|") + button->getButtonText().toStdString();
        Report("captions " + captions);
        auto b = window->browserWindow->getBounds();
        Report("browser " + std::to_string(b.getX()) + " " + std::to_string(b.getY()) + " " +
               std::to_string(b.getWidth()) + " " + std::to_string(b.getHeight()));
    }

    SubmitHandler* handler = nullptr;
    // The web server of the hostile pages, "" without one.
    std::string const web = std::getenv("WINDOW_TEST_WEB") ? std::getenv("WINDOW_TEST_WEB") : "";
    // Quits still to be refused (message thread only).
    int refusedQuits =
        std::getenv("WINDOW_TEST_REFUSED_QUITS") ? std::atoi(std::getenv("WINDOW_TEST_REFUSED_QUITS")) : 0;
    // Message thread only: the ask-box page, while the question waits to be shown and answered.
    bool awaitingQuestion = false;
    String questionPage;
};

class WindowTestGuiApp : public JUCEApp {
public:
    WindowTestGuiApp()
        : JUCEApp([]() -> ProxyAppInterface* { return new WindowTestApp; })
    {
    }

    void BringToFront() override
    {
        Report("front");
        JUCEApp::BringToFront();
    }
};

juce::JUCEApplicationBase* CreateGuiApp() { return new WindowTestGuiApp; }

} // namespace

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &CreateGuiApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<char const**>(argv));
}
