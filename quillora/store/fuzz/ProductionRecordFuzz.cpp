// Feeds arbitrary text through the XML reader to the production record reader: a refused file
// leaves the record as it was; an accepted one gives a record whose lists are in order and, when
// its texts hold nothing the file form cannot carry, which is written the same way after it is
// read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/ProductionStore.h"
#include "testsupport/FuzzCheck.h"
#include "zepxml/XML.h"

namespace {

std::string Written(ProductionRecord const& record)
{
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return ZEP::ToStdUTF8(document.GetText());
}

void CheckOrder(ProductionRecord const& record)
{
    for (size_t i = 1; i < record.Characters.Size(); ++i)
        Check(record.Characters[i - 1] < record.Characters[i]);
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        Check(record.Personnel.KeyAt(i) == person.Name);
        Check(i == 0 || record.Personnel.KeyAt(i - 1) < person.Name);
        for (size_t r = 0; r < person.Roles.Size(); ++r) {
            Check(person.Roles.KeyAt(r) == person.Roles.ValueAt(r).Character);
            Check(r == 0 || person.Roles.KeyAt(r - 1) < person.Roles.KeyAt(r));
        }
    }
    Check(record.OriginalName.Find(u"  ") < 0);
}

// The file form writes texts as they are: one holding markup or a line break cannot come back the
// same, and the program's own entry pages keep such characters out.
bool Carriable(ZEP::String const& text)
{
    for (size_t i = 0; i < text.Len(); ++i) {
        char16_t const c = text[i];
        if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'/')
            return false;
    }
    return true;
}

bool AllCarriable(ProductionRecord const& record)
{
    bool carriable = Carriable(record.Name) && Carriable(record.OriginalName) && Carriable(record.Writer) &&
        Carriable(record.Book) && Carriable(record.ProductionCode);
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        carriable = carriable && Carriable(record.Characters[i]);
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        carriable = carriable && Carriable(record.Scenes[i]);
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        carriable = carriable && Carriable(person.Name) && Carriable(person.Email);
        for (size_t r = 0; r < person.Roles.Size(); ++r)
            carriable = carriable && Carriable(person.Roles.KeyAt(r));
    }
    return carriable;
}

ProductionRecord Sentinel()
{
    ProductionRecord record(u"Kept", u"Kept", u"W", u"B");
    record.Characters.Add(u"Ghost");
    record.AddPerson(u"Ann", u"ann@example.org").SetActingRole(u"Ghost", true, false);
    record.AppendScene(u"Battlements");
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ZEP::XML document;
    delete document.ReadText(ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data), size)));

    static std::string const kSentinelText = Written(Sentinel());
    ProductionRecord record = Sentinel();
    if (ZEP::ErrorInfo* error = ReadProductionRecord(document, record)) {
        Check(!error->Text().IsEmpty());
        delete error;
        Check(Written(record) == kSentinelText);
        return 0;
    }
    CheckOrder(record);
    if (!AllCarriable(record))
        return 0;

    ZEP::XML again;
    std::string const text = Written(record);
    Check(again.ReadText(ZEP::FromStdUTF8(text)) == nullptr);
    ProductionRecord back;
    ZEP::ErrorInfo* error = ReadProductionRecord(again, back);
    Check(error == nullptr);
    Check(Written(back) == text);
    return 0;
}
