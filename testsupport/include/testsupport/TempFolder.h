// A fresh folder of its own for one test, removed with everything in it afterwards,
// and reading and writing whole files as bytes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// Removes a file or a whole tree, making folders writable on the way; errors are ignored.
inline void RemoveTree(std::filesystem::path const& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            RemoveTree(it->path());
    }
    fs::remove(path, ec);
}

class TempFolder {
public:
    // A new folder <base>/<prefix>-XXXXXX, in the system's temporary folder when base is empty;
    // throws when none can be made.
    explicit TempFolder(std::string const& prefix = "quillora-test", std::string const& base = "")
    {
        std::filesystem::path const in =
            base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
        std::string pattern = (in / (prefix + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        root = buffer.data();
    }
    ~TempFolder() { RemoveTree(root); }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::string const& Root() const { return root; }
    std::string Path(std::string const& name) const { return root + "/" + name; }
    std::string operator/(std::string const& name) const { return Path(name); }
    std::filesystem::path Dir() const { return root; }

    // Writes a file in the folder and gives its path.
    std::string Write(std::string const& name, std::string const& bytes) const;
    std::string Read(std::string const& name) const;
    // True when anything, a dangling link included, stands at the name.
    bool Exists(std::string const& name) const
    {
        std::error_code ec;
        return std::filesystem::symlink_status(Path(name), ec).type() !=
            std::filesystem::file_type::not_found &&
            !ec;
    }

private:
    std::string root;
};

inline std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's contents, making the folders it goes in when missing.
inline void WriteFile(std::string const& path, std::string const& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string TempFolder::Write(std::string const& name, std::string const& bytes) const
{
    WriteFile(Path(name), bytes);
    return Path(name);
}

inline std::string TempFolder::Read(std::string const& name) const { return ReadFile(Path(name)); }

} // namespace testsupport
