// Feeds arbitrary text as a translation bundle: the split writes only the native-strings files
// of its language in "ResStrings", and nothing at all when it refuses the bundle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/TranslationBundle.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static testsupport::TempFolder dir{"quillora-bundle-fuzz"};
    fs::path const target = dir.Dir() / "target";
    fs::remove_all(target);
    fs::create_directories(target);
    testsupport::WriteFile(dir.Path("bundle.txt"), std::string(reinterpret_cast<char const*>(data), size));

    ZEP::ErrorInfo* error = SplitTranslationBundle(testsupport::ZPath(dir.Path("bundle.txt")),
                                                   testsupport::ZPath(target.string()), u"Dutch");
    bool const refused = error != nullptr;
    delete error;

    size_t files = 0;
    for (auto const& entry : fs::recursive_directory_iterator(target)) {
        if (entry.is_directory()) {
            Check(fs::relative(entry.path(), target) == "ResStrings");
            continue;
        }
        ++files;
        std::string const name = fs::relative(entry.path(), target).string();
        Check(name == "ResStrings/Dutch.txt" || name == "ResStrings/Dutch_html.txt");
    }
    Check(!refused || files == 0);
    // Nothing beside the bundle and the target.
    size_t beside = 0;
    for (auto const& entry : fs::directory_iterator(dir.Dir()))
        beside += entry.path().filename() != "bundle.txt" && entry.path().filename() != "target";
    Check(beside == 0);
    return 0;
}
