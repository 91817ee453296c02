// The open job's playback description (the director's mix as received into its Playbacks
// folder): the characters that speak in it and the play lists of the rehearsal player.
#include <memory>
#include <vector>

#include "store/CharacterFiles.h"
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

char16_t const kStageManager[] = u"Stage Manager";

using Item = ZEP::pair<String, String>;

// The groups of a trimmed list, each ending with an own line or a run of them, from the last
// group back, each followed by all the groups after it.
std::vector<Item> BackwardChained(std::vector<Item> const& items, String const& character)
{
    // A group starts at the first line and at every line that follows an own line without
    // being one.
    std::vector<size_t> groupStarts;
    for (size_t i = 0; i < items.size(); ++i)
        if (i == 0 || (items[i - 1].first == character && items[i].first != character))
            groupStarts.push_back(i);
    std::vector<Item> chained;
    size_t length = 0;
    for (size_t start : groupStarts)
        length += items.size() - start;
    chained.reserve(length);
    for (size_t g = groupStarts.size(); g-- > 0;)
        chained.insert(chained.end(), items.begin() + static_cast<std::ptrdiff_t>(groupStarts[g]),
                       items.end());
    return chained;
}

} // namespace

bool ProductionStore::LoadPlaybackDocument()
{
    if (!currentJob)
        return false;
    String const code = currentJob->ProductionCode;
    if (playbackDocument && playbackPath == code)
        return true;
    playbackDocument.reset();
    String folder;
    GetPlaybacksFolder(folder);
    if (folder.IsEmpty())
        return false;
    auto document = std::make_unique<ZEP::XML>();
    if (ErrorInfo* error = document->ReadFile(folder + ZEP::BaseFile::GetDirSeparator() + code + u".xml")) {
        ZEP::LogAndResetError(error);
        return false;
    }
    playbackDocument = std::move(document);
    playbackPath = code;
    return true;
}

void ProductionStore::ListPlaybackCharacters(ZEP::VArray<String>& characters)
{
    characters.DestroyAll();
    if (!LoadPlaybackDocument())
        return;
    XMLTag const* scenes = playbackDocument->TopTag()->FindNestedTag(u"Scenes");
    for (size_t s = 0; scenes && s < scenes->NoOfNestedTags(); ++s) {
        XMLTag const* scene = scenes->GetNestedTag(s);
        for (size_t l = 0; l < scene->NoOfNestedTags(); ++l) {
            XMLTag const* line = scene->GetNestedTag(l);
            if (line->NoOfAttributes() == 0)
                continue;
            String const character = line->GetAttrVal(0);
            if (character != kStageManager && characters.Find(character) < 0)
                characters.AddWithSort(character);
        }
    }
}

void ProductionStore::BuildPlaybackList(PlaybackList& list, String scene, String character, int cueLines,
                                        bool mathetic)
{
    list.DestroyAll();
    if (!LoadPlaybackDocument())
        return;
    XMLTag const* scenes = playbackDocument->TopTag()->FindNestedTag(u"Scenes");
    XMLTag const* sceneTag = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
    if (!sceneTag)
        return;
    if (mathetic && cueLines == 0)
        cueLines = 1;
    String folder;
    GetPlaybacksFolder(folder);
    std::vector<Item> items;
    for (size_t l = 0; l < sceneTag->NoOfNestedTags(); ++l) {
        XMLTag const* line = sceneTag->GetNestedTag(l);
        // A line whose file would lead out of the folder is not played.
        if (line->NoOfAttributes() < 2 || !IsFileSafeName(line->GetAttrVal(1)))
            continue;
        // The director's files name the character as they do: its own hashed name, else its
        // file-safe name.
        String wave;
        for (String const& name : CharacterFiles::PossibleNames(line->GetAttrVal(0)))
            if (wave.IsEmpty() || !PathExists(wave))
                wave = ExchangeWavePath(folder, currentJob->ProductionCode, name, line->GetAttrVal(1));
        items.push_back({line->GetAttrVal(0), wave});
    }
    if (cueLines > 0) {
        // Backwards: each own line keeps at most cueLines others before it; the lines after
        // the last own line and stage business go.
        std::vector<Item> kept;
        bool ownSeen = false;
        int before = 0;
        for (size_t i = items.size(); i-- > 0;) {
            Item const& item = items[i];
            if (item.first == character) {
                ownSeen = true;
                before = 0;
                kept.push_back(item);
            } else if (ownSeen && item.first != kStageManager && before < cueLines) {
                ++before;
                kept.push_back(item);
            }
        }
        items.assign(kept.rbegin(), kept.rend());
    }
    if (mathetic)
        items = BackwardChained(items, character);
    // The list takes its whole length in one step, then grows by its usual step again.
    size_t const step = list.CapacityIncrease();
    list.SetCapacityIncrease(items.size());
    for (Item const& item : items)
        list.Add(item);
    list.SetCapacityIncrease(step);
}
