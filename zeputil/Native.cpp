// Interface translation from native-strings files.
//
// NATIVE answers from a published, never-changed copy of the table; ReadNativeStringFiles fills
// the caller's map from all its files and then publishes a new copy, so a lookup on another
// thread sees the old table or the new one, never one being filled. An owner that changes the map itself
// (empties it to go back to English) publishes it with UseNativeStrings.
#include "zeputil/Native.h"

#include "zepgen/Files.h"
#include "zepgen/ParsableText.h"
#include "zepgen/Sync.h"
#include "zeputil/ErrorLog.h"

#include <memory>

namespace ZEP {

namespace {

using Table = Map<String, String>;

struct Published {
    CritSection section{"native strings"};
    std::shared_ptr<Table const> table ZEP_GUARDED_BY(section);
    // The caller's map last filled; only compared, never read.
    Table const* remembered ZEP_GUARDED_BY(section) = nullptr;
};

Published& State()
{
    static Published* state = new Published; // lives to the end of the process
    return *state;
}

std::shared_ptr<Table const> CurrentTable()
{
    Published& st = State();
    CritSectionLock lock(&st.section);
    return st.table;
}

void Publish(Table const& map)
{
    auto copy = std::make_shared<Table const>(map);
    Published& st = State();
    CritSectionLock lock(&st.section);
    st.table = copy;
    st.remembered = &map;
}

bool IsRemembered(Table const& map)
{
    Published& st = State();
    CritSectionLock lock(&st.section);
    return st.remembered == &map;
}

// Adds the pairs of one file to map; false when the file cannot be opened (logged).
bool AddNativeStrings(String const& path, Map<String, String>& map)
{
    LineParsableFile file(path, nullptr);
    ErrorInfo* error = file.Open();
    if (error) {
        LogAndResetError(error);
        return false;
    }
    String line;
    while (file.NextLine(line, error, 0) > 0) {
        ParsableText parser(line);
        parser.SetQuoteSeparated();
        int count = parser.CountElements();
        if (count == 0)
            continue;
        String english, native;
        parser.GetNextElem(&english, 0);
        if (count == 2)
            parser.GetNextElem(&native, 0);
        else
            native = english;
        if (map.Find(english) < 0)
            map.Add(english, native);
    }
    if (error)
        LogAndResetError(error);
    return true;
}

} // namespace

void ReadNativeStringFiles(std::initializer_list<String> paths, Map<String, String>& map)
{
    ReadNativeStringFiles(std::vector<String>(paths), map);
}

void ReadNativeStringFiles(std::vector<String> const& paths, Map<String, String>& map)
{
    bool added = false;
    for (String const& path : paths)
        added = AddNativeStrings(path, map) || added;
    // With no file read, the remembered map stays the table, with whatever its owner has made of
    // it since.
    if (added || IsRemembered(map))
        Publish(map);
}

void ReadNativeStrings(String path, Map<String, String>& map) { ReadNativeStringFiles({path}, map); }

void UseNativeStrings(Map<String, String> const& map) { Publish(map); }

String NATIVE(String english)
{
    String result = english;
    std::shared_ptr<Table const> table = CurrentTable();
    if (table) {
        int index = table->Find(english);
        if (index >= 0)
            result = table->ValueAt(static_cast<size_t>(index));
    }
    return result;
}

} // namespace ZEP
