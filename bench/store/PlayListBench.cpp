// The rehearsal player's mathetic play list of one scene, built by ProductionStore::
// BuildPlaybackList from the job's cached playback description, against a plain builder doing
// the same steps with std::vector and std::string (UTF-8) on the same lines held in memory: each
// line's file name checked, its wave path made as the program makes it (the hashed file name
// when that file is on disc, else the safe name: one look on disc a line on both sides), one
// cue line kept before each own line (moved into the list, not copied), the groups chained from
// the last back as positions in those lines, the list's length reserved once. Ours keeps each
// entry as a pair of shared strings, its length taken in one step. Both lists are built and freed
// inside the timing, and compared entry by entry before it. Scenes of 300, 1,000 and 3,000 lines,
// cue and own lines in turn; the chained list holds about a quarter of the square of the lines.
// Prints ours ÷ peer, medians of 3 interleaved rounds, and our time a list entry, which must
// stay flat.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Encodings.h"

namespace {

namespace fs = std::filesystem;

std::string Character(size_t i) { return i % 2 ? "Zo\xc3\xab" : "O'Brien"; }

// A scene line: character and file, as UTF-8.
using Line = std::pair<std::string, std::string>;

// The ASCII letters and digits of text: a name that is safe in a file name.
std::string SafeName(std::string const& text)
{
    std::string safe;
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            safe += c;
    return safe;
}

// The character's hashed file name: its safe name, "x" and the FNV-1a hash of its text.
std::string HashedName(std::string const& character)
{
    uint32_t hash = 2166136261u;
    for (unsigned char const byte : character)
        hash = (hash ^ byte) * 16777619u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return SafeName(character) + "x" + digits;
}

// A play list as a plain program keeps it: the scene's kept lines once, and the play order as
// positions in them.
struct PeerPlayList {
    std::vector<Line> lines;
    std::vector<size_t> order;
};

// The same list with the standard library: each line's wave (the hashed file name when it is on
// disc, else the safe name), one cue line before each own line, then the groups from the last
// one back, each followed by all the groups after it.
PeerPlayList PeerList(std::vector<Line> const& lines, std::string const& own, std::string const& folder)
{
    std::vector<Line> items;
    items.reserve(lines.size());
    for (Line const& l : lines) {
        if (l.second.empty() || SafeName(l.second) != l.second)
            continue;
        std::string wave = folder + "/P1_" + HashedName(l.first) + "_" + l.second + ".wav";
        if (::access(wave.c_str(), F_OK) != 0)
            wave = folder + "/P1_" + SafeName(l.first) + "_" + l.second + ".wav";
        items.emplace_back(l.first, std::move(wave));
    }
    std::vector<size_t> kept;
    bool ownSeen = false;
    int before = 0;
    for (size_t i = items.size(); i-- > 0;) {
        if (items[i].first == own) {
            ownSeen = true;
            before = 0;
            kept.push_back(i);
        } else if (ownSeen && items[i].first != "Stage Manager" && before < 1) {
            ++before;
            kept.push_back(i);
        }
    }
    PeerPlayList list;
    list.lines.reserve(kept.size());
    for (size_t k = kept.size(); k-- > 0;)
        list.lines.push_back(std::move(items[kept[k]]));
    std::vector<size_t> starts;
    size_t length = 0;
    for (size_t i = 0; i < list.lines.size(); ++i)
        if (i == 0 || (list.lines[i - 1].first == own && list.lines[i].first != own)) {
            starts.push_back(i);
            length += list.lines.size() - i;
        }
    list.order.reserve(length);
    for (size_t g = starts.size(); g-- > 0;)
        for (size_t i = starts[g]; i < list.lines.size(); ++i)
            list.order.push_back(i);
    return list;
}

} // namespace

int main()
{
    testsupport::TempFolder folder("playlistbench");
    ZEP::testing::TestApp app;
    app.dataFolder = ZEP::FromStdUTF8(folder.Root());
    ZEP::String email, code;
    ProductionStore store{app, email, code};
    store.currentJob = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
    store.currentJob->ProductionCode = u"P1";
    ZEP::String playbacks;
    store.GetPlaybacksFolder(playbacks);
    fs::create_directories(ZEP::ToStdUTF8(playbacks));

    std::vector<size_t> const sizes = {300, 1000, 3000};
    std::string text = "<?xml version=\"1.0\"?>\r\n<P1_mix>\r\n<Scenes>\r\n";
    for (size_t n : sizes) {
        text += "<Scene Name=\"Scene " + std::to_string(n) + "\">\r\n";
        for (size_t i = 0; i < n; ++i)
            text += "<Line Character=\"" + Character(i) + "\" File=\"" + std::to_string(i + 1) + "\"/>\r\n";
        text += "</Scene>\r\n";
    }
    testsupport::WriteFile(ZEP::ToStdUTF8(playbacks) + "/P1.xml", text + "</Scenes>\r\n</P1_mix>\r\n");

    int const rounds = 3;
    std::printf("mathetic play list, one cue line; ours / peer, medians of %d interleaved rounds\n", rounds);
    for (size_t n : sizes) {
        ZEP::String const scene = ZEP::FromStdUTF8("Scene " + std::to_string(n));
        std::vector<Line> lines;
        for (size_t i = 0; i < n; ++i)
            lines.emplace_back(Character(i), std::to_string(i + 1));
        std::string const own = Character(1);
        std::string const where = ZEP::ToStdUTF8(playbacks);
        PlaybackScript::PlaybackList list;
        store.playback.BuildPlaybackList(list, scene, ZEP::FromStdUTF8(own), 0, true); // the description read
        PeerPlayList const peerList = PeerList(lines, own, where);
        bool same = list.Size() == peerList.order.size();
        for (size_t k = 0; same && k < list.Size(); ++k) {
            Line const& line = peerList.lines[peerList.order[k]];
            same =
                ZEP::ToStdUTF8(list[k].first) == line.first && ZEP::ToStdUTF8(list[k].second) == line.second;
        }
        if (!same) {
            std::fprintf(stderr, "the two lists differ at %zu lines\n", n);
            return 1;
        }
        size_t entries = list.Size(), peerEntries = 0;
        testsupport::RoundMedians const m = testsupport::InterleavedRounds(
            rounds,
            [&] {
                PlaybackScript::PlaybackList fresh;
                store.playback.BuildPlaybackList(fresh, scene, ZEP::FromStdUTF8(own), 0, true);
                entries = fresh.Size();
            },
            [&] { peerEntries = PeerList(lines, own, where).order.size(); });
        char size[40];
        std::snprintf(size, sizeof size, "%zu lines", n);
        testsupport::PrintRatio("play list vs plain builder", size, m, rounds);
        std::printf("%-40s %-14s %zu entries (peer %zu), ours %.1f ns an entry\n", "", "", entries,
                    peerEntries, m.ours * 1e9 / double(entries ? entries : 1));
    }
    return 0;
}
