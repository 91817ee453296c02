// Direct access to one subtree of the settings registry: a root key and a path of keys below it.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

class RealRegistryTree {
public:
    // The predefined roots, to hand to the constructor.
    static void* CurrentUserRoot();
    static void* LocalMachineRoot();

    // rootName is used in messages only; path is split at each "\". Opens nothing.
    RealRegistryTree(void* rootKey, String rootName, String path);
    ~RealRegistryTree();
    RealRegistryTree(RealRegistryTree const&) = delete;
    RealRegistryTree& operator=(RealRegistryTree const&) = delete;

    // Opens the pieces not yet open (read access when readOnly, else full access).
    [[nodiscard]] ErrorInfo* CheckExists(bool readOnly);
    // As CheckExists, creating missing pieces.
    [[nodiscard]] ErrorInfo* EnsureExists(bool readOnly);

    // A value of the subtree key as text; empty when missing or the path is not open.
    String GetData(String name);
    // Opens or creates the key section below the subtree key and reads its value entry.
    String GetStringNoDefault(String section, String entry);
    // Appends the texts of the named values of the key subkey, in the order of names.
    [[nodiscard]] ErrorInfo* ReadMultipleValues(String subkey, VArray<String> names, VArray<String>& values);
    [[nodiscard]] ErrorInfo* WriteProfileStr(String name, String data);
    [[nodiscard]] ErrorInfo* WriteProfileDWORD(String name, unsigned long value);
    [[nodiscard]] ErrorInfo* EnumSubKeys(VArray<String>& names);
    [[nodiscard]] ErrorInfo* EnumValueNames(VArray<String>& names);
    // The sub-key must have no sub-keys of its own.
    [[nodiscard]] ErrorInfo* DeleteSubKey(String name);
    [[nodiscard]] ErrorInfo* DeleteValue(String name);
    // Replaces file by the subtree in the settings store's text format.
    [[nodiscard]] ErrorInfo* Export(String file);
    // Does nothing.
    [[nodiscard]] ErrorInfo* Import(String file);

private:
    struct Piece {
        String name;
        void* key = nullptr;
        bool open = false;
        bool writable = false; // opened with full access
    };
    void* SubtreeKey() const;
    void* ParentKey(size_t index) const;
    [[nodiscard]] ErrorInfo* OpenPieces(bool readOnly, bool create);
    bool ReopenForWriting(size_t index);

    void* root;
    String rootName;
    VArray<Piece> path;
};

} // namespace ZEP
