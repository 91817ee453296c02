// Device work that must run on the user-interface thread, as both audio engines post it.
#pragma once

#include <zeputil/AppMessage.h>

namespace ZEP {

class AudioMainThreadOperationMessage : public AppMessage {
public:
    explicit AudioMainThreadOperationMessage(String name)
        : AppMessage(name)
    {
    }
};

} // namespace ZEP
