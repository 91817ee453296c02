// Feeds arbitrary bytes as course scripts to every reading of the script reader: the input is
// the script, then, after a line "=====", the include file a.txt, then b.txt. Whatever the
// files hold, reading ends with an error or a module, and each topic read translates once.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "zepspeech/course/Module.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/PurchasableCombo.h"
#include "zepspeech/course/ScriptParser.h"
#include "zepspeech/course/Topic.h"

namespace {

namespace fs = std::filesystem;

// The folders of one input, removed with everything in them when it is done.
class ScratchTree {
public:
    ScratchTree()
    {
        char const* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("coursescript_fuzz." + std::to_string(::getpid()));
        fs::create_directories(root / "Modules" / "Module1005");
        fs::create_directories(root / "Modules" / "FrenchIncludes");
    }
    ~ScratchTree()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ScratchTree(ScratchTree const&) = delete;
    ScratchTree& operator=(ScratchTree const&) = delete;

    fs::path root;
};

void WriteFile(fs::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The part of the input before the next separator line, the input moving past it.
std::string NextPart(std::string& rest)
{
    static std::string const separator = "\n=====\n";
    size_t at = rest.find(separator);
    std::string part = rest.substr(0, at);
    rest = at == std::string::npos ? std::string() : rest.substr(at + separator.size());
    return part;
}

ZEP::ErrorInfo* Echo(ZEP::String, ZEP::String english, ZEP::String& translation)
{
    translation = english;
    return nullptr;
}

void TranslateEachTopic(ZEP::Module& module)
{
    for (size_t i = 0; i < module.GetTopics().Size(); ++i) {
        ZEP::NonSortableVArray<ZEP::String> learning;
        ZEP::NonSortableVArray<ZEP::String> native;
        try {
            module.GetTopics()[i]->Translation(learning, native, nullptr);
        } catch (ZEP::ErrorInfo* error) {
            delete error;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ScratchTree const scratch;
    static bool const maps = (ZEP::PresetChoiceElement::CreateStaticMaps(), true);
    (void)maps;

    std::string rest(reinterpret_cast<char const*>(data), size);
    fs::path const script = scratch.root / "Modules" / "Module1005" / "script.txt";
    WriteFile(script, NextPart(rest));
    WriteFile(scratch.root / "Modules" / "FrenchIncludes" / "a.txt", NextPart(rest));
    WriteFile(scratch.root / "Modules" / "FrenchIncludes" / "b.txt", NextPart(rest));
    ZEP::String const path = ZEP::FromStdUTF8(script.string());

    delete ZEP::ScriptParser().CheckingParse(path);
    delete ZEP::ScriptParser().TranslatingParse(path, ZEP::FromStdUTF8((scratch.root / "copy.txt").string()),
                                                u"German", Echo);
    ZEP::PurchasableCombo combo(u"French", u"English");
    delete ZEP::ScriptParser().CatalogueParse(path, combo, ZEP::String(), 1005);

    ZEP::Module module(nullptr, 1005);
    delete ZEP::ScriptParser().FullParse(path, &module);
    TranslateEachTopic(module);
    return 0;
}
