// Application proxy: messages to the user-interface thread and their dispatch, temporary pages,
// the ask box, browser-size queries, tab captions, translations and the style sheet.
#include "framework/ProxyApp.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <vector>

#include "framework/WebFormHandler.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

std::atomic<ProxyAppInterface*> theApplication{nullptr};

template <class T> T* Exactly(AppMessage* message)
{
    return typeid(*message) == typeid(T) ? static_cast<T*>(message) : nullptr;
}

String Sep() { return BaseFile::GetDirSeparator(); }

// The answer of a browser-size query, kept alive by the sender and by the message.
struct SizeAnswer {
    Event done{true};
    uint32_t result = 0;
};

} // namespace

ProxyAppInterface* GetApplication() { return theApplication.load(); }

// ---------------------------------------------------------------- ProxyAppInterface

void ProxyAppInterface::Destroy() { delete this; }
bool ProxyAppInterface::OptionalFeatureQuery() { return false; }
void ProxyAppInterface::OnTabSelected(int) {}
bool ProxyAppInterface::CanExit() { return true; }

void ProxyAppInterface::SetTabNames(VArray<String, String> names)
{
    tabNames = names;
    tabNames.SetCapacityIncrease(4);
}

// ---------------------------------------------------------------- ProxyApp

ProxyApp::ProxyApp(String appName, String configName, String serverHost, ImpFactory const& makeImp)
    : ProxyAppInterface(appName, configName, serverHost)
{
    Publish(makeImp(*this));
}

void ProxyApp::Publish(ProxyAppImpInterface* implementation)
{
    pageShownEvent.Set();
    theApplication.store(this);
    imp = implementation;
}

ProxyApp::~ProxyApp()
{
    // No message reaches the interface from here on, and nobody keeps waiting for it.
    {
        CritSectionLock hold(&messageSection);
        quitting = true;
        quitEvent.Set();
        delete imp;
        imp = nullptr;
    }
    ProxyAppInterface* self = this;
    theApplication.compare_exchange_strong(self, nullptr);
    threadPool.AppCanExit();
    if (!asidePages.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(asidePages, ignored);
    }
}

void ProxyApp::CreateMainWindow() { imp->CreateMainWindow(); }
bool ProxyApp::IsAlreadyRunning() { return imp->IsAlreadyRunning(); }
bool ProxyApp::PlatformInstallsLocalWeb(String folder) { return imp->PlatformInstallsLocalWeb(folder); }
String ProxyApp::PageSecret() const { return gate.Secret(); }
ProxyAppImpInterface* ProxyApp::GetImp() { return imp; }
bool ProxyApp::IsFullScreen() { return imp->IsFullScreen(); }
void ProxyApp::OnSuspend() {}
void ProxyApp::OnResume() {}

void ProxyApp::Destroy()
{
    // Ask boxes and size queries end before the application's own destructors run (they may
    // wait for the very threads that are blocked in them).
    {
        CritSectionLock hold(&messageSection);
        quitting = true;
        quitEvent.Set();
    }
    delete this;
}

void ProxyApp::PrepareToQuit()
{
    CritSectionLock hold(&messageSection);
    quitting = true;
    quitEvent.Set();
}

void ProxyApp::OnWindowsResized()
{
    if (!setUpComplete)
        return;
    {
        CritSectionLock hold(&sizeSection);
        ++pendingResizes;
    }
    if (ErrorInfo* error =
            threadPool.RunTask(u"OnWindowsResized task", &ProxyApp::OnWindowsResizedTask, this, nullptr)) {
        LogAndResetError(error);
        CritSectionLock hold(&sizeSection);
        --pendingResizes;
    }
}

void ProxyApp::OnWindowsResizedTask(void* argument, Event* stop)
{
    auto* app = static_cast<ProxyApp*>(argument);
    // Waits 300 ms for further notices; a closing pool ends the wait.
    SVArray<Event*, Event*> events;
    if (stop)
        events.Add(stop);
    if (stop && WaitOnEvents(events, 300) == 0)
        return;
    if (!stop)
        MS_Sleep(300);
    {
        CritSectionLock hold(&app->sizeSection);
        if (app->pendingResizes <= 0 || --app->pendingResizes > 0)
            return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    app->QueryBrowserSize(width, height);
    if (EventSignalled(app->quitEvent))
        return;
    CritSectionLock hold(&app->sizeSection);
    app->browserWidth = static_cast<int>(width);
}

void ProxyApp::HandoverToApp(String target) { SendAppMessage(new HandoverToAppMessage(target)); }
void ProxyApp::OpenSpeechSettings() { imp->OpenSpeechSettings(); }

void ProxyApp::GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight)
{
    imp->GetWindowBounds(minWidth, maxWidth, minHeight, maxHeight);
}

void ProxyApp::DisableTab(int state)
{
    disabledTab = state;
    SendAppMessage(new DisableTabMessage(state));
}

int ProxyApp::GetDisabledTab() { return disabledTab; }

void ProxyApp::SendAppMessage(AppMessage* message)
{
    CritSectionLock hold(&messageSection);
    if (quitting || !imp)
        delete message;
    else
        imp->PostAppMessage(message);
}

void ProxyApp::HandleAppMessage(AppMessage* message)
{
    if (!message)
        return;
    if (auto* quit = Exactly<QuitAppMessage>(message)) {
        imp->Quit(quit->exitStatus);
    } else if (auto* url = Exactly<DisplayUrlMessage>(message)) {
        imp->DisplayUrl(url->url);
    } else if (auto* temp = Exactly<DisplayTempPageMessage>(message)) {
        imp->DisplayTempPage(temp->fullPath);
    } else if (auto* local = Exactly<DisplayLocalPageMessage>(message)) {
        imp->DisplayLocalPage(local->fileName);
    } else if (auto* cursor = Exactly<ShowCursorMessage>(message)) {
        imp->ShowWaitCursor(cursor->show);
    } else if (Exactly<RefreshBrowserMessage>(message)) {
        imp->RefreshBrowser();
    } else if (auto* size = Exactly<GetBrowserSizeMessage>(message)) {
        int width = 0;
        int height = 0;
        imp->GetBrowserSize(width, height);
        if (size->result)
            *size->result = static_cast<uint32_t>(height) * 65536u + static_cast<uint32_t>(width);
        if (size->done)
            size->done->Set();
    } else if (auto* tab = Exactly<DisableTabMessage>(message)) {
        imp->SetTabButtonStates(tab->state);
    } else if (auto* note = Exactly<NotificationMessage>(message)) {
        // The desktop has no notification-area icon of the program: the note goes to the
        // debugger output, with the balloon's limits of 63 and 255 characters.
        String title =
            note->source && note->source->application ? note->source->application->appName : String();
        String line = title.Left(63);
        line << u": " << note->text.Left(255);
        LogToIDE(line);
    } else if (auto* handover = Exactly<HandoverToAppMessage>(message)) {
        imp->OpenExternal(handover->target);
    } else if (Exactly<TabButtonsUpdateMessage>(message)) {
        imp->UpdateTabButtonTexts();
    } else if (!(messageHook && messageHook(message))) {
        HandleOtherMessage(message);
    }
}

bool ProxyApp::OnPageAboutToLoad(String url) { return WebFormHandler::FilterPageLoad(url); }

void ProxyApp::OnPageLoaded() { pageShownEvent.Set(); }
void ProxyApp::ShowPopup(String, String) {}

void ProxyApp::GetWaitEvents(SVArray<Event*, Event*>& events)
{
    events.Add(&askEvent);
    events.Add(&quitEvent);
}

void ProxyApp::HandleOtherMessage(AppMessage*) {}

// ---------------------------------------------------------------- pages

void ProxyApp::NextTempFileName(String prefix, String& name, String suffix)
{
    CritSectionLock hold(&mapSection);
    int n = 1;
    int at = tempFilesCountMap.Find(prefix);
    if (at >= 0) {
        n = tempFilesCountMap.ValueAt(static_cast<size_t>(at)) + 1;
        tempFilesCountMap.ValueAt(static_cast<size_t>(at)) = n;
        if (n % 90 == 0)
            PurgeNumberedFiles(prefix, suffix, 30);
    } else {
        tempFilesCountMap.Add(prefix, n);
    }
    name << prefix << n << suffix;
}

ErrorInfo* ProxyApp::WriteTempPage(String html, String prefix, String name, String& fullPath, String* written)
{
    return WritePage(html, prefix, name, fullPath, gate.Secret(), written);
}

ErrorInfo* ProxyApp::WritePage(String html, String prefix, String& name, String& fullPath,
                               String const& secret, String* written)
{
    if (name.IsEmpty())
        NextTempFileName(prefix, name, u".htm");
    fullPath = localWebFolder + Sep() + name;
    return WritePageFile(fullPath, html, secret, written);
}

ErrorInfo* ProxyApp::WritePageFile(String const& fullPath, String const& html, String const& secret,
                                   String* written)
{
    // UTF-8 without a mark and without a closing zero. Written in place, not through the safe
    // write: a temporary page under a new name is read back at once and never needed after a
    // crash, and the file layer never opens a link to write.
    WriteableFile page(fullPath, nullptr);
    ErrorInfo* error = page.Open(false);
    if (error)
        return error;
    // Cut after </html> in the stamped copy, which is this function's own: the caller's page is
    // not copied for the cut. (The stamp neither makes nor breaks an </html>.)
    String stamped = StampPageSecret(html, secret);
    int end = stamped.Find(u"</html>");
    if (end >= 0)
        stamped.Truncate(static_cast<size_t>(end) + 7);
    error = page.WriteTextFile(stamped, false, BaseFile::Utf8);
    error = SafeConcat(error, page.Close());
    if (error || !written)
        return error;
    // UTF-8 gives every unit back but a zero (the end of the text read) and a surrogate without
    // its partner (U+FFFD): a text with either is read back.
    bool same = true;
    for (char16_t const *u = stamped.c_str(), *end = u + stamped.Len(); u < end; ++u)
        same &= *u != 0 && (*u < 0xD800 || *u > 0xDFFF);
    *written = same ? stamped : WebFormHandler::ReadTemplateFile(fullPath);
    return nullptr;
}

ErrorInfo* ProxyApp::WritePageAside(String const& html, String const& name, String& fullPath,
                                    String const& secret)
{
    {
        CritSectionLock hold(&mapSection);
        if (asidePages.empty()) {
            // The runtime folder is the user's own; /tmp gets a private folder of a new name.
            char const* runtime = std::getenv("XDG_RUNTIME_DIR");
            std::error_code ec;
            std::string const base =
                runtime && *runtime && std::filesystem::is_directory(runtime, ec) ? runtime : "/tmp";
            std::string made = base + "/" + ToStdUTF8(appName) + "-start-XXXXXX";
            if (!mkdtemp(made.data()))
                return MakeError(String(u"This folder cannot be made:"), FromStdUTF8(made),
                                 FromStdUTF8(std::strerror(errno)));
            std::filesystem::copy_file(ToStdUTF8(InstalledWebFolder() + Sep() + u"styles.css"),
                                       made + "/styles.css", ec); // the box is plain without it
            asidePages = made;
        }
        fullPath = FromStdUTF8(asidePages) + Sep() + name;
    }
    return WritePageFile(fullPath, html, secret, nullptr);
}

void ProxyApp::WaitForPageShown()
{
    SVArray<Event*, Event*> events;
    events.Add(&pageShownEvent);
    WaitOnEvents(events, 500);
    pageShownEvent.Reset();
}

void ProxyApp::ShowTempPage(String fullPath) { ShowPage(fullPath, false); }

void ProxyApp::ShowLocalPage(String fileName) { ShowPage(fileName, true); }

void ProxyApp::ShowPage(String const& page, bool local)
{
    {
        CritSectionLock hold(&pageSection);
        if (HoldBehindQuestion(page, local))
            return;
    }
    WaitForPageShown();
    CritSectionLock hold(&pageSection);
    if (HoldBehindQuestion(page, local)) {
        pageShownEvent.Set(); // nothing went to the browser
        return;
    }
    PostPage(page, local);
}

void ProxyApp::ShowAnswerPage(String fullPath)
{
    CritSectionLock hold(&pageSection);
    PostPage(fullPath, false);
}

bool ProxyApp::HoldBehindQuestion(String const& page, bool local)
{
    if (openQuestions == 0)
        return false;
    heldPage = page;
    heldPageLocal = local;
    return true;
}

void ProxyApp::PostPage(String const& page, bool local)
{
    if (local) {
        WebFormHandler::SetCurrentPagePath(localWebFolder + Sep() + page);
        SendAppMessage(new DisplayLocalPageMessage(page));
    } else {
        SendAppMessage(new DisplayTempPageMessage(page));
    }
}

int ProxyApp::AskBox(String text, bool okOnly, String okLabel)
{
    int previous = disabledTab;
    DisableTab(0);

    PageWriter html = GetPageHeader(u"Quillora");
    html << u"\t\t\t<div class=\"content\">" << newline;
    html << u"\t\t\t<p><br />" << Lines{text} << u"</p>" << newline;
    html << u"\t\t\t</div>" << newline;
    html << u"\t\t\t<div class=\"form\">" << newline;
    html << u"\t\t\t<form  method=\"get\" action=\"http://askbox_placeholder.htm\" >" << newline;
    html << u"\t\t\t\t<input type=\"hidden\" name=\"src\" value=\"askbox.htm\" />" << newline;
    // The answer sent is the English word, whatever the label in the user's language.
    auto button = [&html](String const& answer, String const& label) {
        html << u"\t\t\t\t<button class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
             << answer << u"\">" << label << u"</button>" << newline;
    };
    if (okOnly) {
        button(u"OK", okLabel.IsEmpty() ? NATIVE(u"OK") : okLabel);
    } else {
        button(u"Yes", NATIVE(u"Yes"));
        html << u"\t\t\t\t<br /><br />" << newline;
        button(u"No", NATIVE(u"No"));
    }
    html << u"\t\t\t</form>" << newline;
    html << u"\t\t\t</div>" << newline;
    html << GetPageFooter();

    // Only an answer from this page, which carries the question's own secret, answers it.
    String question = gate.BeginQuestion();
    String name;
    String fullPath;
    ErrorInfo* error = localWebFolder.IsEmpty() || boxesAside
        ? MakeError(String(u"No folder for pages, or one without the web files"))
        : WritePage(html.Html(), u"tmp", name, fullPath, question);
    if (error) {
        LogAndResetError(error);
        if (name.IsEmpty())
            NextTempFileName(u"tmp", name, u".htm");
        error = WritePageAside(html.Html(), name, fullPath, question);
    }
    if (error) {
        // Nothing to answer: the question cannot be shown. Standard error has it at least.
        gate.EndQuestion();
        std::fprintf(stderr, "%s: %s\n", ToStdUTF8(appName).c_str(), ToStdUTF8(text).c_str());
        LogAndResetError(error);
        DisableTab(previous);
        return -1;
    }
    // From here the question stays in front until it is answered.
    {
        CritSectionLock hold(&pageSection);
        ++openQuestions;
    }
    WaitForPageShown();
    {
        CritSectionLock hold(&pageSection);
        PostPage(fullPath, false);
    }

    SVArray<Event*, Event*> events;
    GetWaitEvents(events);
    int first = WaitOnEvents(events, -1);
    gate.EndQuestion();
    String held;
    bool heldLocal = false;
    {
        CritSectionLock hold(&pageSection);
        if (--openQuestions == 0) {
            held = heldPage;
            heldPage.SetEmpty();
            heldLocal = heldPageLocal;
        }
    }
    if (first < 0 || events[static_cast<size_t>(first)] == &quitEvent)
        return -1;
    DisableTab(previous);
    askEvent.Reset();
    if (!held.IsEmpty())
        ShowPage(held, heldLocal);
    return askAnswer ? 1 : 0;
}

void ProxyApp::UpdateTabButtons()
{
    String text;
    for (size_t i = 0; i < tabNames.Size(); ++i) {
        tabNames[i] = NATIVE(tabNames[i]);
        if (i > 0)
            text << u"+";
        text << tabNames[i];
    }
    SendAppMessage(new TabButtonsUpdateMessage(text));
}

void ProxyApp::QueryBrowserSize(uint32_t& width, uint32_t& height)
{
    auto answer = std::make_shared<SizeAnswer>();
    SendAppMessage(new GetBrowserSizeMessage(&answer->done, &answer->result, answer));
    SVArray<Event*, Event*> events;
    events.Add(&answer->done);
    events.Add(&quitEvent);
    if (WaitOnEvents(events, -1) != 0) {
        width = 0;
        height = 0;
        return;
    }
    width = answer->result % 65536u;
    height = answer->result / 65536u;
}

bool ProxyApp::InsertSelectOptions(String& page, String line, String marker,
                                   VArray<String, String> const& names, String selected)
{
    if (line.Find(marker) < 0)
        return false;
    PageWriter options;
    for (size_t i = 0; i < names.Size(); ++i) {
        options << u"<option";
        if ((selected.IsEmpty() && i == 0) || (!selected.IsEmpty() && selected == names[i]))
            options << u" selected";
        options << u">" << names[i] << u"</option>" << newline;
    }
    // Behind the last copy of the line and its line end; at the end when the page lacks it.
    String lineEnd(u"\r\n");
    int at = line.IsEmpty() ? -1 : page.FindLast(line);
    size_t insertAt = page.Len();
    if (at >= 0) {
        int end = page.Find(lineEnd, static_cast<size_t>(at) + line.Len());
        insertAt = end < 0 ? page.Len() : static_cast<size_t>(end) + lineEnd.Len();
    }
    if (insertAt == page.Len() && page.Len() > 0 && page.Right(lineEnd.Len()) != lineEnd) {
        page << newline;
        insertAt = page.Len();
    }
    InsertMarkup(page, insertAt, options);
    return true;
}

void ProxyApp::LoadNativeStrings(String language)
{
    nativeStringsMap.RemoveAll();
    if (language == u"English") {
        UseNativeStrings(nativeStringsMap); // every text is English again at once
        return;
    }
    String folder = dataFolder + Sep() + u"ResStrings" + Sep();
    // One new table, published once all files are read. The page texts are optional: a bundle
    // may carry every text in the general file. The table installed with the program serves
    // before a bundle is downloaded, and fills in what an older bundle lacks.
    std::vector<String> files;
    std::error_code missing;
    for (String const& file : {folder + language + u"_html.txt", folder + language + u".txt",
                               localWebFolder + Sep() + language + Sep() + u"strings.txt"})
        if (std::filesystem::exists(std::filesystem::path(ToStdUTF8(file)), missing))
            files.push_back(file);
    if (files.empty())
        files.push_back(folder + language + u".txt"); // logged as missing
    ReadNativeStringFiles(files, nativeStringsMap);
}

void ProxyApp::PatchStyleSheet()
{
    String path = localWebFolder + Sep() + u"styles.css";
    String text;
    if (ErrorInfo* error = ReadableFile::ReadWholeTextFile(path, text)) {
        LogAndResetError(error);
        return;
    }
    String from = u"background: hsla(0, 0%, 0%, 1)";
    String to = u"background: #000000";
    if (text.Find(from) < 0)
        return; // the file stays as it is
    String patched;
    int start = 0;
    for (int at; (at = text.Find(from, static_cast<size_t>(start))) >= 0;
         start = at + static_cast<int>(from.Len()))
        patched << text.Mid(static_cast<size_t>(start), static_cast<size_t>(at - start)) << to;
    patched << text.Mid(static_cast<size_t>(start));
    ErrorInfo* error = ReplaceTextFile(path, patched, false, BaseFile::Utf8);
    LogAndResetError(error);
}

void ProxyApp::WriteAndShowTempPage(String const& html, char16_t const* prefix, bool makeCurrent)
{
    String name;
    String path;
    if (ErrorInfo* error = WriteTempPage(html, prefix, name, path)) {
        LogAndResetError(error);
        return;
    }
    if (makeCurrent)
        WebFormHandler::SetCurrentPagePath(path);
    ShowTempPage(path);
}

} // namespace ZEP
