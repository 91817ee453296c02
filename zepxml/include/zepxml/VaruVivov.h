// A trace file in which a program follows its own function calls, and its upload.
#pragma once

#include "zepgen/ErrorInfo.h"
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
    // Remembers the client and uploads the trace file when there is one; then the file is made
    // empty as ReplaceFile writes (a link in its place set aside, never followed). Gives the
    // error of the upload, which leaves the file as it was, or of the write; nullptr when done.
    [[nodiscard]] static ErrorInfo* SetTraceClient(HttpClient* client);

private:
    String className;
};

} // namespace ZEP
