// The rehearsal player's mathetic play list of one scene, built by ProductionStore::
// BuildPlaybackList from the job's cached playback description, against a plain builder doing
// the same steps with std::vector and std::u16string on the same lines held in memory: each
// line's wave path made from the name as given (ours also looks on disc for the hashed file name
// first, as the program does), one cue line kept before each own line (moved into the list, not
// copied), the groups chained from the last back as positions in those lines, the list's length
// reserved once (ours keeps each entry as two shared strings, reserved once too). Both lists are
// built and freed inside the timing. Scenes of 300, 1,000 and 3,000 lines, cue and own lines in turn; the
// chained list holds about a quarter of the square of the lines. Prints ours ÷ peer, medians of 3 interleaved
// rounds, and our time a list entry, which must stay flat.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Encodings.h"

namespace {

namespace fs = std::filesystem;

std::string Character(size_t i) { return i % 2 ? "Zo\xc3\xab" : "O'Brien"; }

using Line = std::pair<std::u16string, std::u16string>;

std::u16string U16(std::string const& s)
{
    ZEP::String const z = ZEP::FromStdUTF8(s);
    return std::u16string(static_cast<char16_t const*>(z), z.Len());
}

// A play list as a plain program keeps it: the scene's kept lines once, and the play order as
// positions in them.
struct PeerPlayList {
    std::vector<Line> lines;
    std::vector<size_t> order;
};

// The same list with the standard library: one cue line before each own line, then the groups
// from the last one back, each followed by all the groups after it.
PeerPlayList PeerList(std::vector<Line> const& lines, std::u16string const& own, std::u16string const& folder)
{
    std::vector<Line> items;
    items.reserve(lines.size());
    for (Line const& l : lines)
        items.emplace_back(l.first, folder + u"/P1_" + l.first + u"_" + l.second + u".wav");
    std::vector<size_t> kept;
    bool ownSeen = false;
    int before = 0;
    for (size_t i = items.size(); i-- > 0;) {
        if (items[i].first == own) {
            ownSeen = true;
            before = 0;
            kept.push_back(i);
        } else if (ownSeen && before < 1) {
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
            lines.emplace_back(U16(Character(i)), U16(std::to_string(i + 1)));
        std::u16string const own = U16(Character(1));
        std::u16string const where(static_cast<char16_t const*>(playbacks), playbacks.Len());
        ProductionStore::PlaybackList list;
        store.BuildPlaybackList(list, scene, ZEP::FromStdUTF8(Character(1)), 0, true); // the description read
        size_t entries = list.Size(), peerEntries = 0;
        testsupport::RoundMedians const m = testsupport::InterleavedRounds(
            rounds,
            [&] {
                ProductionStore::PlaybackList fresh;
                store.BuildPlaybackList(fresh, scene, ZEP::FromStdUTF8(Character(1)), 0, true);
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
