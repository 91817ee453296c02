// The e-mails of the local web service (LocalService), as it files them in <state>/outbox: one
// file per message, "To:", "Subject:", "Kind:" and "Area:" lines, an empty line and the body.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"

namespace testsupport {

struct OutboxMail {
    std::string to;
    std::string subject;
    std::string body;
};

// The messages filed so far, oldest first.
inline std::vector<OutboxMail> ReadOutbox(std::string const& stateFolder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(stateFolder) / "outbox", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().extension() == ".txt")
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    std::vector<OutboxMail> mails;
    for (auto const& file : files) {
        std::string const text = ReadFile(file);
        auto header = [&](std::string const& name) {
            size_t const at = text.find(name + ": ");
            if (at == std::string::npos)
                return std::string();
            size_t const start = at + name.size() + 2;
            return text.substr(start, text.find("\r\n", start) - start);
        };
        size_t const body = text.find("\r\n\r\n");
        mails.push_back(
            {header("To"), header("Subject"), body == std::string::npos ? "" : text.substr(body + 4)});
    }
    return mails;
}

} // namespace testsupport
