// Feeds arbitrary text through the XML reader to the readers of the commit's replies: the crew
// codes come out one per name, each from an element of "CrewCodes" with two attributes, and a
// production code is either empty or only letters and digits; a refusal's reason is told without
// its field and outer blanks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "testsupport/FuzzCheck.h"
#include "zepxml/XML.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ZEP::XML reply;
    delete reply.ReadText(ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data), size)));

    ZEP::Map<ZEP::String, ZEP::String> const codes = ProductionCommit::ReadCrewCodes(reply);
    ZEP::XMLTag const* list = reply.TopTag()->FindNestedTag(u"CrewCodes");
    Check(list || codes.Size() == 0);
    Check(!list || codes.Size() <= list->NoOfNestedTags());
    for (size_t i = 0; i < codes.Size(); ++i) {
        Check(i == 0 || codes.KeyAt(i - 1) < codes.KeyAt(i));
        ZEP::String value = codes.ValueAt(i);
        Check(value.TrimAll() == codes.ValueAt(i));
    }

    ZEP::String const code = ProductionCommit::ReadProductionCode(reply);
    Check(MakeFileSafeName(code) == code);
    if (!code.IsEmpty())
        Check(SplitCode(code).Len() >= code.Len());

    ZEP::String const reason = ServiceRefusal(reply);
    ZEP::XMLTag const* prefix = reply.TopTag() ? reply.TopTag()->FindNestedTag(u"ErrorPrefix") : nullptr;
    Check(prefix || reason.IsEmpty());
    Check(!prefix || reason.Len() <= prefix->GetValue().Len());
    ZEP::String trimmed = reason;
    Check(trimmed.TrimAll() == reason);
    return 0;
}
