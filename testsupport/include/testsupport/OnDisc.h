// What the program's durable writer puts on disc, for tests that files reach it whole before a
// power cut could take them: recorded while the object lives.
#pragma once

#include <platform/files/DurableWrite.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class OnDiscRecord {
public:
    OnDiscRecord()
    {
        platform::files::DurableWriteTestHook hook;
        hook.onDisc = &synced;
        platform::files::SetDurableWriteTestHook(hook);
    }
    ~OnDiscRecord() { platform::files::SetDurableWriteTestHook({}); }
    OnDiscRecord(OnDiscRecord const&) = delete;
    OnDiscRecord& operator=(OnDiscRecord const&) = delete;

    // Whether the file was put on disc and, after it, the folder that now holds its name.
    bool Placed(std::string const& path) const
    {
        size_t const slash = path.rfind('/');
        auto const file = Node(path);
        auto const folder = Node(slash == std::string::npos ? "." : path.substr(0, slash));
        auto const data = std::find(synced.begin(), synced.end(), file);
        return file.second && folder.second && data != synced.end() &&
            std::find(data, synced.end(), folder) != synced.end();
    }

private:
    static std::pair<uint64_t, uint64_t> Node(std::string const& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return {0, 0};
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }

    std::vector<std::pair<uint64_t, uint64_t>> synced;
};

} // namespace testsupport
