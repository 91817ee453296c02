// A build step run as a program of its own: its status and everything it printed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "testsupport/ChildProcess.h"

namespace buildrun {

struct Outcome {
    std::optional<int> status;
    std::string output;
};

// Runs the program with its arguments, standard error with standard output, for at most limit.
inline Outcome Run(std::vector<std::string> const& command, std::chrono::seconds limit)
{
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    args.insert(args.end(), command.begin(), command.end());
    testsupport::ChildProcess step(args, {}, testsupport::ChildProcess::Group::Own,
                                   testsupport::ChildProcess::Stdout::Pipe);
    Outcome outcome;
    if (!step.Started())
        return outcome;
    ::fcntl(step.OutputFd(), F_SETFL, O_NONBLOCK);
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(step.OutputFd(), buffer, sizeof buffer)) > 0;)
            outcome.output.append(buffer, static_cast<size_t>(n));
    };
    outcome.status = step.WaitForExit(limit, drain);
    drain();
    return outcome;
}

// The text with each run of blanks and line ends made one blank, as CMake wraps its messages.
inline std::string Flat(std::string const& text)
{
    std::string flat;
    for (char c : text) {
        bool const blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank)
            flat += c;
        else if (!flat.empty() && flat.back() != ' ')
            flat += ' ';
    }
    return flat;
}

} // namespace buildrun
