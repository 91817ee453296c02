// Reading documents from files: UTF-8 goes to the reader as it is; any other encoding, or bytes
// that decoders might read differently, are decoded as every text file is first.
#include <memory>

#include "XMLStore.h"
#include "zepgen/Files.h"
#include "zepxml/XML.h"

namespace ZEP {

ErrorInfo* XML::ReadFile(String path)
{
    top->Remove();
    store.reset();
    std::shared_ptr<XMLStore> bytes;
    String text;
    {
        ReadableFile file(path, nullptr);
        ErrorInfo* error = file.Open();
        if (!error) {
            try {
                bytes = std::make_shared<XMLStore>(static_cast<size_t>(file.GetFileSize()));
            } catch (...) {
                error = MakeError(u"Unknown exception reading xml");
            }
        }
        if (!error)
            error = file.ReadFile(bytes->Bytes(), bytes->Size());
        if (!error && !IsPlainUTF8(bytes->Bytes(), bytes->Size())) {
            bytes.reset();
            error = file.SetFilePtr(0);
            if (!error)
                error = file.ReadTextFile(text);
        }
        DiscardError(file.Close()); // only read: closing loses nothing
        if (error)
            return error;
    }
    return bytes ? Read(std::move(bytes)) : ReadText(text);
}

} // namespace ZEP
