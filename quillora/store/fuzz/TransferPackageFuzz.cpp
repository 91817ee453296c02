// Feeds arbitrary packages to the unpacking, from their Base64 text on. The first byte chooses
// what the rest is: 0 the Base64 text itself, 1 the zip archive, 2 the content of transfer.tmp
// (the fuzzer zips and encodes the last two). An unpacking that fails leaves the folder as it
// was; one that succeeds writes only the description and waves of the transfer name, and
// nothing lands outside the folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/ZipArchive.h"
#include "store/TransferPackage.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Encodings.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "P123456789_Hamlet";

std::string Zip(std::string const& layout)
{
    std::string archive;
    ZEP::zip::Writer writer([&](char const* bytes, size_t n) {
        archive.append(bytes, n);
        return true;
    });
    writer.Add(".\\transfer.tmp", ZEP::zip::MemoryInput(layout.data(), layout.size()),
               ZEP::zip::Method::Stored, 0);
    writer.Finish();
    return archive;
}

std::string Base64(std::string const& bytes)
{
    std::string text(ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(bytes.size())), '\0');
    ZEP::Base64EncodeBuffer(bytes.data(), static_cast<unsigned>(bytes.size()), text.data());
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

struct Folders {
    Folders()
    {
        fs::create_directories(folder);
        testsupport::WriteFile(dir.Path("outside.wav"), "keep");
        testsupport::WriteFile(folder + "/keep.txt", "keep");
    }

    bool Untouched() const
    {
        size_t files = 0; // Mixings, its code folder and the two files
        for (auto const& entry : fs::recursive_directory_iterator(dir.Root())) {
            (void)entry;
            ++files;
        }
        return files == 4 && testsupport::ReadFile(dir.Path("outside.wav")) == "keep" &&
            testsupport::ReadFile(folder + "/keep.txt") == "keep";
    }

    // Every new file is the transfer's; they are removed for the next run.
    bool OnlyTransferFiles()
    {
        std::string const prefix = std::string(kName) + "_";
        bool description = false;
        for (auto const& entry : fs::directory_iterator(folder)) {
            std::string const name = entry.path().filename().string();
            if (name == "keep.txt")
                continue;
            if (!entry.is_regular_file())
                return false;
            if (name == std::string(kName) + ".xml")
                description = true;
            else if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 5 ||
                     name.substr(name.size() - 4) != ".wav")
                return false;
            fs::remove(entry.path());
        }
        return description;
    }

    testsupport::TempFolder dir{"quillora-transfer-fuzz"};
    std::string const folder = dir.Path("Mixings/P123456789");
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Folders folders;
    if (size == 0 || size > (1 << 20))
        return 0;
    std::string const rest(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::string const text = data[0] == 0 ? rest : data[0] == 1 ? Base64(rest) : Base64(Zip(rest));
    ZEP::ErrorInfo* error =
        TransferPackage::UnpackText(text, testsupport::ZPath(folders.folder), ZEP::FromStdUTF8(kName));
    if (error) {
        delete error;
        Check(folders.Untouched());
    } else {
        Check(folders.OnlyTransferFiles());
        Check(folders.Untouched());
    }
    return 0;
}
