/*
 * Plays both the screen and the message thread for a ProxyApp in tests. Posted messages wait in a
 * queue under one lock and go, one at a time and in order, to the owner's HandleAppMessage on the
 * ui thread. The lock is released during each dispatch so that the dispatch may post again or make
 * GUI calls. Each GUI call is appended to calls, and every change notifies the one condition
 * variable that WaitForCalls, Drain and WaitForTempPage wait on. Quit stops dispatch and drops
 * what is queued, and Stop ends the thread.
 */
#include "framework/testing/HeadlessImp.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "framework/Navigation.h"
#include "framework/ProxyApp.h"

namespace ZEP::testing {

namespace {

std::string Utf8(String const& s) { return ToStdUTF8(s); }

// Reads a shown page's file whole; a file that cannot be opened gives an empty string, so the
// predicate just sees no text.
std::string PageText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsAskPage(std::string const& text) { return text.find("value=\"askbox.htm\"") != std::string::npos; }

// The action of the first form of a page, as the page carries it.
std::string FormAction(std::string const& text)
{
    std::string const attribute = "action=\"";
    size_t at = text.find(attribute);
    if (at == std::string::npos)
        return std::string();
    at += attribute.size();
    // Example: for <form action="go.htm" method="get"> this gives go.htm; without a closing quote,
    // find gives npos and substr takes the rest of the text.
    return text.substr(at, text.find('"', at) - at);
}

} // namespace

// ui is declared after every other member, so the lock, queue and flags exist before Run starts on
// the new thread.
HeadlessImp::HeadlessImp(ProxyApp& owner)
    : owner(owner)
    , ui([this] { Run(); })
{
}

HeadlessImp::~HeadlessImp()
{
    // Stop joins the dispatch thread first, so no other thread touches the queue or held queries
    // while their messages are deleted here.
    Stop();
    for (AppMessage* m : queue)
        delete m;
    for (AppMessage* m : heldQueries)
        delete m;
}

void HeadlessImp::Stop()
{
    {
        MutexLock hold(lock);
        stopping = true;
    }
    changed.notify_all();
    // A thread cannot join itself, so a Stop reached from inside a dispatch only sets the flag,
    // and Run returns when that dispatch ends.
    if (ui.joinable() && !OnUiThread())
        ui.join();
}

void HeadlessImp::Run()
{
    MutexLock hold(lock);
    for (;;) {
        // After Quit the queue stays empty, so this wait ends only for stopping.
        changed.wait(hold.Native(),
                     [this]() ZEP_REQUIRES(lock) { return stopping || (!quit && !queue.empty()); });
        if (stopping)
            return;
        AppMessage* message = queue.front();
        queue.pop_front();
        // dispatching tells Drain that a message is still in flight although the queue is already
        // empty.
        dispatching = true;
        hold.Unlock();
        owner.HandleAppMessage(message);
        delete message;
        hold.Lock();
        dispatching = false;
        changed.notify_all();
    }
}

void HeadlessImp::Record(std::string call)
{
    {
        MutexLock hold(lock);
        calls.push_back(std::move(call));
    }
    changed.notify_all();
}

// ---------------------------------------------------------------- settings and observation

void HeadlessImp::SetBrowserSize(int width, int height)
{
    MutexLock hold(lock);
    browserWidth = width;
    browserHeight = height;
}

void HeadlessImp::SetAutoLoad(bool on)
{
    MutexLock hold(lock);
    autoLoad = on;
}

void HeadlessImp::HoldSizeQueries(bool on)
{
    MutexLock hold(lock);
    holdQueries = on;
}

void HeadlessImp::SetAlreadyRunning(bool running)
{
    MutexLock hold(lock);
    alreadyRunning = running;
}

std::vector<std::string> HeadlessImp::Posted() const
{
    MutexLock hold(lock);
    return posted;
}

std::vector<std::string> HeadlessImp::Calls() const
{
    MutexLock hold(lock);
    return calls;
}

std::vector<std::string> HeadlessImp::ShownTempPages() const
{
    MutexLock hold(lock);
    return tempPages;
}

bool HeadlessImp::WaitForCalls(std::function<bool(std::vector<std::string> const&)> pred,
                               std::chrono::milliseconds timeout)
{
    MutexLock hold(lock);
    // pred runs with the lock held, on the recorded calls themselves; wait_for returns its last
    // value, so a match right at the deadline still gives true.
    return changed.wait_for(hold.Native(), timeout, [&]() ZEP_REQUIRES(lock) { return pred(calls); });
}

bool HeadlessImp::Drain(std::chrono::milliseconds timeout)
{
    MutexLock hold(lock);
    // Held size queries do not count, so with HoldSizeQueries(true) this can succeed while some
    // still wait for AnswerSizeQueries.
    return changed.wait_for(hold.Native(), timeout,
                            [&]() ZEP_REQUIRES(lock) { return (queue.empty() || quit) && !dispatching; });
}

bool HeadlessImp::OnUiThread() const { return std::this_thread::get_id() == ui.get_id(); }

size_t HeadlessImp::HeldSizeQueries() const
{
    MutexLock hold(lock);
    return heldQueries.size();
}

int HeadlessImp::QuitStatus() const
{
    MutexLock hold(lock);
    return quitStatus;
}

// ---------------------------------------------------------------- acting as the user

std::string HeadlessImp::WaitForTempPage(std::function<bool(std::string const& text)> const& isPage,
                                         size_t from, std::chrono::milliseconds timeout)
{
    // The deadline is fixed once, so wake-ups for unrelated changes do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock hold(lock);
    for (size_t next = from;;) {
        for (; next < tempPages.size(); ++next) {
            // next resumes where the previous scan stopped, so each page file is read once, under
            // the lock.
            if (isPage(PageText(tempPages[next])))
                return tempPages[next];
        }
        // On a time-out, pages that arrived during the last wait are still scanned; the search
        // gives up only when none is left unchecked.
        if (changed.wait_until(hold.Native(), deadline) == std::cv_status::timeout &&
            next == tempPages.size())
            return std::string();
    }
}

bool HeadlessImp::Navigate(String url) { return owner.OnPageAboutToLoad(url); }

bool HeadlessImp::Submit(String address) { return Navigate(StampPageSecret(address, owner.gate.Secret())); }

bool HeadlessImp::AnswerAskBox(bool yes, std::chrono::milliseconds timeout)
{
    size_t from;
    {
        MutexLock hold(lock);
        // Only pages after the last one answered are searched, so two calls answer two successive
        // ask boxes.
        from = askPagesAnswered;
    }
    std::string page = WaitForTempPage(IsAskPage, from, timeout);
    if (page.empty())
        return false;
    {
        MutexLock hold(lock);
        auto shown = std::find(tempPages.begin(), tempPages.end(), page);
        askPagesAnswered = static_cast<size_t>(shown - tempPages.begin()) + 1;
    }
    String answer = FromStdUTF8(FormAction(PageText(page)));
    // Example: with form action a.htm and yes, the address is a.htm?src=askbox.htm&Decision=Yes;
    // the gate's answer is not checked.
    answer << u"?src=askbox.htm&Decision=" << (yes ? u"Yes" : u"No");
    Navigate(answer);
    return true;
}

void HeadlessImp::AnswerSizeQueries()
{
    {
        MutexLock hold(lock);
        for (AppMessage* m : heldQueries)
            queue.push_back(m);
        heldQueries.clear();
    }
    changed.notify_all();
}

void HeadlessImp::ReportPageLoaded() { owner.OnPageLoaded(); }

// ---------------------------------------------------------------- the interface

bool HeadlessImp::PostAppMessage(AppMessage* message)
{
    {
        MutexLock hold(lock);
        // The name is recorded even for a message refused below, which is why Posted lists those
        // too.
        posted.push_back(Utf8(message->name));
        if (!quit && !stopping) {
            // Ownership passes here: a queued or held message is deleted after dispatch or by the
            // destructor, and a refused one just below.
            if (holdQueries && typeid(*message) == typeid(GetBrowserSizeMessage))
                heldQueries.push_back(message);
            else
                queue.push_back(message);
            message = nullptr;
        }
    }
    if (message) {
        delete message;
        return false;
    }
    changed.notify_all();
    return true;
}

void HeadlessImp::Quit(int exitStatus)
{
    {
        MutexLock hold(lock);
        quit = true;
        quitStatus = exitStatus;
        calls.push_back("Quit");
        // Queued messages are deleted unsent; held size queries stay until the destructor.
        for (AppMessage* m : queue)
            delete m;
        queue.clear();
    }
    changed.notify_all();
}

void HeadlessImp::DisplayTempPage(String fullPath)
{
    bool load;
    {
        MutexLock hold(lock);
        tempPages.push_back(Utf8(fullPath));
        calls.push_back("DisplayTempPage " + Utf8(fullPath));
        load = autoLoad;
    }
    changed.notify_all();
    // OnPageLoaded runs outside the lock, on the calling thread, because the owner may call back
    // into this object.
    if (load)
        owner.OnPageLoaded();
}

void HeadlessImp::DisplayLocalPage(String fileName)
{
    bool load;
    {
        MutexLock hold(lock);
        calls.push_back("DisplayLocalPage " + Utf8(fileName));
        load = autoLoad;
    }
    changed.notify_all();
    if (load)
        owner.OnPageLoaded();
}

void HeadlessImp::GetBrowserSize(int& width, int& height)
{
    MutexLock hold(lock);
    width = browserWidth;
    height = browserHeight;
    // The lock is already held, so the call is appended directly and not through Record.
    calls.push_back("GetBrowserSize");
}

void HeadlessImp::CreateMainWindow() { Record("CreateMainWindow"); }
void HeadlessImp::UpdateTabButtonTexts() { Record("UpdateTabButtonTexts"); }

bool HeadlessImp::IsAlreadyRunning()
{
    MutexLock hold(lock);
    return alreadyRunning;
}

void HeadlessImp::RefreshBrowser() { Record("RefreshBrowser"); }
void HeadlessImp::DisplayUrl(String url) { Record("DisplayUrl " + Utf8(url)); }

void HeadlessImp::BrowseForFileToOpen(String& path, String, String&, String)
{
    path.SetEmpty();
    Record("BrowseForFileToOpen");
}

void HeadlessImp::ShowWaitCursor(bool show) { Record(show ? "ShowWaitCursor 1" : "ShowWaitCursor 0"); }

void HeadlessImp::SetWindowSize(int width, int height)
{
    MutexLock hold(lock);
    windowSize[0] = width;
    windowSize[1] = height;
}

void HeadlessImp::GetWindowSize(int& width, int& height)
{
    MutexLock hold(lock);
    width = windowSize[0];
    height = windowSize[1];
}

void HeadlessImp::SetWindowBounds(int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    MutexLock hold(lock);
    windowBounds[0] = minWidth;
    windowBounds[1] = maxWidth;
    windowBounds[2] = minHeight;
    windowBounds[3] = maxHeight;
}

void HeadlessImp::GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight)
{
    MutexLock hold(lock);
    minWidth = windowBounds[0];
    maxWidth = windowBounds[1];
    minHeight = windowBounds[2];
    maxHeight = windowBounds[3];
}

void HeadlessImp::RelayoutWindow() { Record("RelayoutWindow"); }
bool HeadlessImp::IsFullScreen() { return false; }
bool HeadlessImp::PlatformInstallsLocalWeb(String) { return false; }
void HeadlessImp::OpenExternal(String target) { Record("OpenExternal " + Utf8(target)); }
void HeadlessImp::OpenSpeechSettings() { Record("OpenSpeechSettings"); }
void HeadlessImp::SetTabButtonStates(int state) { Record("SetTabButtonStates " + std::to_string(state)); }

} // namespace ZEP::testing
