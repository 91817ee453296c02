// The files of a folder opened for reading while a watch is on.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace storetest {

// A watch on a folder; ReadBack gives the files that were opened to be read after being written
// since the watch began.
class FilesRead {
public:
    explicit FilesRead(std::string const& folder)
        : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch >= 0 &&
            inotify_add_watch(watch, folder.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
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
        std::set<std::string> written;
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; watch >= 0 && (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto const* event = reinterpret_cast<inotify_event const*>(p);
                if (event->len > 0 && (event->mask & IN_CLOSE_NOWRITE)) {
                    if (written.count(event->name))
                        names.emplace_back(event->name);
                } else if (event->len > 0) {
                    written.insert(event->name);
                }
                p += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int watch;
};

} // namespace storetest
