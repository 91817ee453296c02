// The open job's playback description (the director's mix as received into its Playbacks
// folder): the characters that speak in it and the play lists of the rehearsal player.
#include "store/PlaybackScript.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/DamagedFiles.h"
#include "store/ExchangeFolder.h"
#include "store/FileSafeName.h"
#include "zepgen/Containers.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

char16_t const kStageManager[] = u"Stage Manager";

using Item = ZEP::pair<String, String>;

} // namespace

PlaybackScript::PlaybackScript(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& job)
    : app(app)
    , job(job)
{
}

PlaybackScript::~PlaybackScript() = default;

bool PlaybackScript::LoadPlaybackDocument()
{
    if (!job)
        return false;
    String const code = job->ProductionCode;
    if (document && documentCode == code)
        return true;
    document.reset();
    String const folder = ExchangeFolder(app.dataFolder, u"Playbacks", job.get());
    if (folder.IsEmpty())
        return false;
    auto read = std::make_unique<ZEP::XML>();
    if (ErrorInfo* error = read->ReadFile(folder + ZEP::BaseFile::GetDirSeparator() + code + u".xml")) {
        ZEP::LogAndResetError(error);
        return false;
    }
    document = std::move(read);
    documentCode = code;
    return true;
}

void PlaybackScript::ListPlaybackCharacters(ZEP::VArray<String>& characters)
{
    characters.DestroyAll();
    if (!LoadPlaybackDocument())
        return;
    XMLTag const* scenes = document->TopTag()->FindNestedTag(u"Scenes");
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

void PlaybackScript::BuildPlaybackList(PlaybackList& list, String scene, String character, int cueLines,
                                       bool mathetic)
{
    list.DestroyAll();
    if (!LoadPlaybackDocument())
        return;
    XMLTag const* scenes = document->TopTag()->FindNestedTag(u"Scenes");
    XMLTag const* sceneTag = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
    if (!sceneTag)
        return;
    if (mathetic && cueLines == 0)
        cueLines = 1;
    String const folder = ExchangeFolder(app.dataFolder, u"Playbacks", job.get());
    std::vector<Item> items;
    items.reserve(sceneTag->NoOfNestedTags());
    // Each character's file names, made once a scene.
    ZEP::Map<std::vector<String>, String> namesOf("playbackNames");
    for (size_t l = 0; l < sceneTag->NoOfNestedTags(); ++l) {
        XMLTag const* line = sceneTag->GetNestedTag(l);
        // A line whose file would lead out of the folder is not played.
        if (line->NoOfAttributes() < 2)
            continue;
        String const file = line->GetAttrVal(1);
        if (!IsFileSafeName(file))
            continue;
        // The director's files name the character as they do: its own hashed name, else its
        // file-safe name.
        String const speaker = line->GetAttrVal(0);
        int at = namesOf.Find(speaker);
        if (at < 0)
            at = static_cast<int>(namesOf.Add(speaker, CharacterFiles::PossibleNames(speaker)));
        String wave;
        for (String const& name : namesOf.ValueAt(static_cast<size_t>(at)))
            if (wave.IsEmpty() || !PathExists(wave))
                wave = ExchangeWavePath(folder, job->ProductionCode, name, file);
        items.push_back({namesOf.KeyAt(static_cast<size_t>(at)), wave});
    }
    if (cueLines > 0) {
        // Backwards: each own line keeps at most cueLines others before it; the lines after
        // the last own line and stage business go. The kept lines close up in place.
        std::vector<bool> keep(items.size(), false);
        bool ownSeen = false;
        int before = 0;
        for (size_t i = items.size(); i-- > 0;) {
            String const& speaker = items[i].first;
            if (speaker == character) {
                ownSeen = true;
                before = 0;
                keep[i] = true;
            } else if (ownSeen && before < cueLines && speaker != kStageManager) {
                ++before;
                keep[i] = true;
            }
        }
        size_t kept = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (keep[i])
                items[kept++] = items[i];
        items.resize(kept);
    }
    // The play order as runs of the kept lines: the whole list, or when mathetic the groups
    // (each ending with an own line or a run of them) from the last one back, each followed by
    // all the groups after it.
    std::vector<size_t> runStarts;
    if (mathetic) {
        for (size_t i = 0; i < items.size(); ++i)
            if (i == 0 || (items[i - 1].first == character && items[i].first != character))
                runStarts.push_back(i);
        std::reverse(runStarts.begin(), runStarts.end());
    } else if (!items.empty()) {
        runStarts.push_back(0);
    }
    size_t length = 0;
    for (size_t start : runStarts)
        length += items.size() - start;
    // Every slot and entry of the list in one step each.
    list.Reserve(length);
    for (size_t start : runStarts)
        for (size_t i = start; i < items.size(); ++i)
            list.Add(items[i]);
}
