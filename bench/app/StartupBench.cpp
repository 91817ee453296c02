// Start of the program without a screen: from the construction of the application object
// through the start-up steps (speech engine started and its voices listed, folders,
// configuration, purge, web files) to the first page shown, the please-wait page. Beside it, as
// a fair peer, the framework's test application started the same way, which also starts
// libespeak-ng and lists its voices (as the program's speech layer does when it starts) and
// shows a page of the same size once its start-up has finished. Both start with 0, 300 and 3,000
// old temporary pages left in the local web folder, which both purge. Prints ours ÷ peer,
// medians of 15 interleaved rounds; the goal is a median under 300 ms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "framework/testing/TestApp.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "zepgen/Encodings.h"

#include "../speech/EspeakPeer.h"

namespace {

namespace fs = std::filesystem;

bool PageShown(ZEP::testing::HeadlessImp& ui)
{
    return ui.WaitForCalls([](std::vector<std::string> const& calls) {
        for (auto const& call : calls)
            if (call.rfind("DisplayTempPage", 0) == 0)
                return true;
        return false;
    });
}

// Leaves count old temporary pages in folder, as a run that ended without purging would.
void LeaveOldPages(std::string const& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::ofstream(folder + "/tmp" + std::to_string(100000 + i) + ".htm") << "<html></html>\n";
}

std::string programWeb, peerWeb;

bool StartProgram()
{
    auto* app = new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); });
    auto& ui = dynamic_cast<ZEP::testing::HeadlessImp&>(*app->imp);
    app->Initialise();
    bool const shown = PageShown(ui);
    programWeb = ZEP::ToStdUTF8(app->localWebFolder);
    app->Destroy();
    return shown;
}

bool StartPeer()
{
    benchpeer::EspeakLibrary speech(nullptr);
    size_t const voices = speech.CountVoices();
    auto* app = new ZEP::testing::TestApp(u"Quillora");
    app->Initialise();
    bool const ready = app->WaitForSetUp();
    ZEP::String page = u"<!DOCTYPE html>\r\n<html><body>";
    while (page.Len() < 3000)
        page << u"<p>&nbsp;</p>\r\n";
    page << u"</body></html>\r\n";
    ZEP::String name, path;
    delete app->WriteTempPage(page, u"displaywait", name, path);
    app->ShowTempPage(path);
    bool const shown = PageShown(app->Ui());
    peerWeb = ZEP::ToStdUTF8(app->localWebFolder);
    app->Destroy();
    return ready && shown && voices > 0;
}

} // namespace

int main()
{
    testsupport::TempFolder home("startupbench");
    ::setenv("HOME", home.Root().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // A first start of each makes the folders; the rounds are later starts.
    if (!StartProgram() || !StartPeer()) {
        std::printf("the program or the peer did not start\n");
        return 1;
    }
    int const rounds = 15;
    std::printf("program start to first page, ours / peer, medians of %d interleaved rounds\n", rounds);
    for (int pages : {0, 300, 3000}) {
        bool ok = true;
        // The old pages are left before each start, outside its timing.
        std::vector<double> ours, peer;
        auto program = [&] {
            LeaveOldPages(programWeb, pages);
            ours.push_back(testsupport::WallSeconds([&] { ok = StartProgram() && ok; }));
        };
        auto other = [&] {
            LeaveOldPages(peerWeb, pages);
            peer.push_back(testsupport::WallSeconds([&] { ok = StartPeer() && ok; }));
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                program();
                other();
            } else {
                other();
                program();
            }
        }
        testsupport::RoundMedians const m{testsupport::Median(ours), testsupport::Median(peer)};
        char size[40];
        std::snprintf(size, sizeof size, "%d old pages", pages);
        testsupport::PrintRatio("start to first page (goal under 300 ms)", size, m, rounds);
        if (!ok)
            std::printf("a start failed\n");
    }
    return 0;
}
