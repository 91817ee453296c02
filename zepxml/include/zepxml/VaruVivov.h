// A trace file in which a program follows its own function calls, and its upload.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

class HttpClient;

class VaruVivov {
public:
    explicit VaruVivov(char const* className);

    // Writes "Entering Class::Function" when made and "Leaving Class::Function" when destroyed.
    class FuncTrace {
    public:
        FuncTrace(char const* functionName, VaruVivov const& owner);
        ~FuncTrace();
        FuncTrace(FuncTrace const&) = delete;
        FuncTrace& operator=(FuncTrace const&) = delete;

        void Trace(String text) const;

    private:
        String function;
        VaruVivov const& owner;
    };

    // Appends one line to the trace file; nothing before a path is set.
    static void Trace(String text);
    static void SetTracePath(String path);
    // Remembers the client, uploads the trace file when there is one, then empties the file
    // (throws std::runtime_error when it cannot be opened).
    static void SetTraceClient(HttpClient* client);

private:
    String className;
};

} // namespace ZEP
