// Feeds arbitrary text to the XML reader, as a String, a reply's bytes or a file, then changes,
// copies and writes whatever it read. ASCII replies are also read with every tag line taken past
// the one-pass reading of plain lines, which must read them alike.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/FuzzCheck.h"
#include "testsupport/XmlReadOutcome.h"
#include "zepxml/XML.h"

namespace {

// The bytes as a file that only this process sees; "" when none can be made.
std::string InMemoryFile(uint8_t const* data, size_t size)
{
    static int fd = memfd_create("xml-fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return std::string();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    ZEP::XML doc(u"Old");
    doc.TopTag()->NestTag(u"Kept", u"1");
    std::unique_ptr<ZEP::ErrorInfo> error;
    if (data[0] & 2) {
        std::string const path = InMemoryFile(data + 1, size - 1);
        if (path.empty())
            return 0;
        error.reset(doc.ReadFile(ZEP::FromStdUTF8(path)));
    } else if (data[0] & 1) {
        // The rest as UTF-16 units, so that any code unit (lone surrogates too) reaches the reader.
        std::u16string units;
        for (size_t i = 1; i + 1 < size; i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (c)
                units.push_back(c);
        }
        error.reset(doc.ReadText(ZEP::String(units.c_str())));
    } else if (data[0] & 4) {
        // The bytes of a service reply as they came.
        error.reset(doc.ReadUTF8(reinterpret_cast<char const*>(data) + 1, size - 1));
        std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
        if (std::all_of(text.begin(), text.end(), [](char c) { return c > 0; }))
            Check(testsupport::XmlReadOutcome(text) ==
                  testsupport::XmlReadOutcome(testsupport::ThroughTheFullLineReader(text)));
    } else {
        error.reset(
            doc.ReadText(ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data) + 1, size - 1))));
    }

    // Read tags changed, searched and copied into another document that outlives this one.
    auto copy = std::make_unique<ZEP::XML>(doc);
    ZEP::XMLTag* top = doc.TopTag();
    if (ZEP::XMLTag* first = top->GetNestedTag(0)) {
        copy->TopTag()->NestTag(first);
        top->FindNestedTag(first->GetName());
        if (first->NoOfAttributes())
            first->SetAttrValue(0, first->GetValue());
        first->NestTag(u"Added");
        top->MoveNestedTag(0, top->NoOfNestedTags());
    }
    ZEP::String const written = doc.GetText();
    std::unique_ptr<ZEP::ErrorInfo> again(doc.ReadText(written));
    ZEP::String const copied = copy->GetText();
    copy.reset();
    return 0;
}
