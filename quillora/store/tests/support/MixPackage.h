// A director's mix as the service hands it to cast and crew: its description, the Base64 text of
// its package made as the director's program makes it, and the replies that carry it in pieces.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/TransferPackage.h"
#include "support/CannedService.h"
#include "support/Takes.h"

namespace storetest {

// A mix description of P123456789 whose scene "Act 1" holds the lines "character/file".
inline std::string MixText(std::vector<std::string> const& lines)
{
    std::string text =
        "<?xml version=\"1.0\"?>\r\n<P123456789_mix>\r\n<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
    for (auto const& line : lines) {
        size_t const slash = line.find('/');
        text +=
            "<Line Character=\"" + line.substr(0, slash) + "\" File=\"" + line.substr(slash + 1) + "\"/>\r\n";
    }
    return text + "</Scene>\r\n</Scenes>\r\n</P123456789_mix>\r\n";
}

class MixPackageFixture : public CannedServiceFixture {
protected:
    // The Base64 text of a mix package whose lines are "character/file", made in a folder of
    // the data folder's own.
    std::string PackedMix(std::vector<std::string> const& lines, unsigned seed)
    {
        std::filesystem::path const work = dir.Dir() / ("pack" + std::to_string(seed));
        std::filesystem::create_directories(work);
        testsupport::WriteFile((work / "mix.xml").string(), MixText(lines));
        TransferPackage package(Z(work.string()));
        for (auto const& line : lines) {
            size_t const slash = line.find('/');
            std::string const entry =
                U8(MakeFileSafeName(Z(line.substr(0, slash)))) + "_" + line.substr(slash + 1);
            EXPECT_EQ(WriteTake((work / (entry + ".wav")).string(), 0.2, seed++), "");
            package.AddLine(Z(entry), Z((work / (entry + ".wav")).string()));
        }
        EXPECT_EQ(testsupport::ErrorText(package.Pack(Z((work / "mix.xml").string()))), "");
        return testsupport::ReadFile((work / "transfer.dat").string());
    }

    // One of count replies of the mix download, carrying data under the file name.
    static std::string Piece(size_t count, std::string const& name, std::string const& data)
    {
        return ReplyText({"<Filecount>" + std::to_string(count) + "</Filecount>", "<MixInfo>",
                          "<Filesize>" + std::to_string(data.size()) + "</Filesize>",
                          "<Filename>" + name + "</Filename>", "<Data>" + data + "</Data>", "</MixInfo>"});
    }
};

} // namespace storetest
