// The files of a folder read and written while a watch is on.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A watch on a folder: the files opened to be read after being written, and the times each
// name was written, since the watch began.
class FilesRead {
public:
    explicit FilesRead(std::string const& folder)
        : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch >= 0 &&
            inotify_add_watch(watch, folder.c_str(),
                              IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            close(watch);
            watch = -1;
        }
    }
    ~FilesRead()
    {
        if (watch >= 0)
            close(watch);
    }
    FilesRead(FilesRead const&) = delete;
    FilesRead& operator=(FilesRead const&) = delete;

    bool Watching() const { return watch >= 0; }

    std::vector<std::string> ReadBack()
    {
        Take();
        std::set<std::string> written;
        std::vector<std::string> names;
        for (auto const& [mask, name] : events) {
            if (mask & IN_CLOSE_NOWRITE) {
                if (written.count(name))
                    names.push_back(name);
            } else if (!(mask & IN_MOVED_FROM)) {
                written.insert(name);
            }
        }
        return names;
    }

    // For each name, the files put there: written in place, or written beside and renamed to it
    // (the new file beside, renamed away, is not counted under its own name).
    std::map<std::string, int> Written()
    {
        Take();
        std::map<std::string, int> counts, inPlace;
        for (auto const& [mask, name] : events) {
            if (mask & IN_CLOSE_WRITE)
                ++inPlace[name];
            else if (mask & IN_MOVED_FROM)
                inPlace.erase(name);
            else if (mask & IN_MOVED_TO)
                ++counts[name];
        }
        for (auto const& [name, n] : inPlace)
            counts[name] += n;
        return counts;
    }

private:
    // The events that came since the last call.
    void Take()
    {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; watch >= 0 && (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto const* event = reinterpret_cast<inotify_event const*>(p);
                if (event->len > 0)
                    events.emplace_back(event->mask, event->name);
                p += sizeof(inotify_event) + event->len;
            }
    }

    int watch;
    std::vector<std::pair<uint32_t, std::string>> events;
};

} // namespace testsupport
