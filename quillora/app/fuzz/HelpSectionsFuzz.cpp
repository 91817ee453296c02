// Feeds arbitrary text to the splitting of help and FAQ texts into sections: there are never more
// sections than lines holding the page marker, and every section is made of whole lines of the
// text, each ended by CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/HelpPages.h"
#include "testsupport/FuzzCheck.h"

namespace {

size_t Count(std::string const& text, std::string const& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const input(reinterpret_cast<char const*>(data), size);
    ZEP::String const text = ZEP::FromStdUTF8(input);
    std::string const decoded = ZEP::ToStdUTF8(text);
    ZEP::NonSortableVArray<ZEP::String> sections;
    HelpPages::SplitSections(text, sections);
    Check(sections.Size() <= Count(decoded, "<div id=\"page"));
    size_t lines = 0;
    for (size_t i = 0; i < sections.Size(); ++i) {
        std::string const section = ZEP::ToStdUTF8(sections[i]);
        Check(section.empty() || section.size() >= 2);
        Check(section.empty() || section.compare(section.size() - 2, 2, "\r\n") == 0);
        lines += Count(section, "\r\n");
    }
    // Each line of the text goes into one section at most, the marker lines into none.
    Check(lines <= Count(decoded, "\n") + 1);
    return 0;
}
