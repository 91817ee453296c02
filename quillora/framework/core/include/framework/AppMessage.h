// The application's messages to the user-interface thread. A message is handed to
// ProxyApp::SendAppMessage (which takes it over), posted to the GUI's queue and dispatched on the
// message thread by its exact class, then deleted there.
#pragma once

#include <cstdint>
#include <memory>

#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zeputil/AppMessage.h"

namespace ZEP {

class ProxyAppInterface;

// The GUI framework's quit: the message loop ends, and the program with the exit status.
class QuitAppMessage : public AppMessage {
public:
    // The status of a program that ends because it cannot go on.
    static constexpr int kCannotGoOn = 1;

    explicit QuitAppMessage(int exitStatus = 0)
        : AppMessage(u"QuitAppMessage")
        , exitStatus(exitStatus)
    {
    }
    int exitStatus;
};

class DisplayUrlMessage : public AppMessage {
public:
    explicit DisplayUrlMessage(String url)
        : AppMessage(u"DisplayUrlMessage")
        , url(url)
    {
    }
    String url;
};

// The browser goes to "file://" + fullPath.
class DisplayTempPageMessage : public AppMessage {
public:
    explicit DisplayTempPageMessage(String fullPath)
        : AppMessage(u"DisplayTempPageMessage")
        , fullPath(fullPath)
    {
    }
    String fullPath;
};

// The browser goes to a page of the "Local Web" folder.
class DisplayLocalPageMessage : public AppMessage {
public:
    explicit DisplayLocalPageMessage(String fileName)
        : AppMessage(u"DisplayLocalPageMessage")
        , fileName(fileName)
    {
    }
    String fileName;
};

class ShowCursorMessage : public AppMessage {
public:
    explicit ShowCursorMessage(bool show)
        : AppMessage(u"ShowCursorMessage")
        , show(show)
    {
    }
    bool show;
};

class RefreshBrowserMessage : public AppMessage {
public:
    RefreshBrowserMessage()
        : AppMessage(u"RefreshBrowserMessage")
    {
    }
};

// A request with an answer: the message thread stores height * 65536 + width in *result, then
// sets *done. keepAlive, when given, owns the storage of done and result, so that a sender that
// stops waiting (the application is shutting down) leaves nothing dangling behind.
class GetBrowserSizeMessage : public AppMessage {
public:
    GetBrowserSizeMessage(Event* done, uint32_t* result, std::shared_ptr<void> keepAlive = nullptr)
        : AppMessage(u"GetBrowserSizeMessage")
        , done(done)
        , result(result)
        , keepAlive(std::move(keepAlive))
    {
    }
    Event* done;
    uint32_t* result;
    std::shared_ptr<void> keepAlive;
};

// Enables and disables the tab buttons by state.
class DisableTabMessage : public AppMessage {
public:
    explicit DisableTabMessage(int state)
        : AppMessage(u"DisableTabMessage")
        , state(state)
    {
    }
    int state;
};

// Where a notification comes from: the identifier of the program's notification-area icon and
// the application whose name titles it.
struct NotificationSource {
    String iconId;
    ProxyAppInterface* application = nullptr;
};

class NotificationMessage : public AppMessage {
public:
    NotificationMessage(NotificationSource* source, String text)
        : AppMessage(u"NotificationMessage")
        , source(source)
        , text(text)
    {
    }
    NotificationSource* source; // not owned
    String text;
};

// The desktop opens the web address.
class HandoverToAppMessage : public AppMessage {
public:
    explicit HandoverToAppMessage(String target)
        : AppMessage(u"HandoverToAppMessage")
        , target(target)
    {
    }
    String target;
};

// The tab buttons take their captions from the application's tab names; captions is not read.
class TabButtonsUpdateMessage : public AppMessage {
public:
    explicit TabButtonsUpdateMessage(String captions)
        : AppMessage(u"TabButtonsUpdateMessage")
        , captions(captions)
    {
    }
    String captions;
};

} // namespace ZEP
