// Requests from worker threads to the user-interface thread. A message is built by the sender,
// handed to whatever posts it to the GUI's queue (which takes it over), dispatched on the message
// thread by its exact class, then deleted there.
#pragma once

#include <zepgen/String.h>

namespace ZEP {

class AppMessage {
public:
    explicit AppMessage(String name)
        : name(name)
    {
    }
    virtual ~AppMessage() {}
    AppMessage(AppMessage const&) = delete;
    AppMessage& operator=(AppMessage const&) = delete;

    String name; // the class name, e.g. "DisableTabMessage"
};

} // namespace ZEP
