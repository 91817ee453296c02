// The open job's playback description (the director's mix as received into its Playbacks
// folder): the characters that speak in it and the play lists of the rehearsal player.
#pragma once

#include <memory>

#include "store/ProductionRecord.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
} // namespace ZEP

class PlaybackScript {
public:
    // app gives the data folder; job is the store's open job (read at each call).
    PlaybackScript(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& job);
    ~PlaybackScript();
    PlaybackScript(PlaybackScript const&) = delete;
    PlaybackScript& operator=(PlaybackScript const&) = delete;

    // (character, wave) pairs in play order.
    using PlaybackList = ZEP::NonSortableVArray<ZEP::pair<ZEP::String, ZEP::String>>;
    // The distinct characters of the job's playback description but "Stage Manager", sorted.
    void ListPlaybackCharacters(ZEP::VArray<ZEP::String>& characters);
    // The scene's lines; with cueLines above 0 only the character's own lines, each after at
    // most cueLines others; mathetic plays the groups in backward-chaining order.
    void BuildPlaybackList(PlaybackList& list, ZEP::String scene, ZEP::String character, int cueLines,
                           bool mathetic);

    // The description as last read; null before one is read.
    std::unique_ptr<ZEP::XML> document;
    // The ProductionCode of the job whose playback description document holds.
    ZEP::String documentCode;

private:
    // Reads the open job's description unless document holds it; false when there is none.
    bool LoadPlaybackDocument();

    ZEP::BasicApplication& app;
    std::unique_ptr<ProductionRecord> const& job;
};
