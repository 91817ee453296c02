// Every page the program writes, with a translation bundle whose every text is markup and script
// and a production, job, web service reply and settings whose every name is: the texts show,
// escaped, and nothing of them stands in a page as markup.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "AudioScreensFixture.h"
#include "testsupport/LoopbackServer.h"
#include "zeputil/Native.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace {

namespace fs = std::filesystem;
using apptest::Holds;
using ZEP::String;

// Markup for the text places and the attribute places of a page.
constexpr char16_t kHostile[] =
    u"<script>hostile()</script><img src=x onerror=hostile()>\" onmouseover=\"hostile() O'Brien";
std::string const kHostileU8 = ZEP::ToStdUTF8(kHostile);

// The markup as the web service's replies may carry it in a value: without a closing tag.
std::string const kHostileReply = "<script>hostile()<img src=x onerror=hostile()>\" onmouseover=\"hostile()";

// What stands in a page only when a text went in unescaped.
char const* const kRaw[] = {"<script>hostile", "<img src=x", "onmouseover=\"hostile"};

// Sets up every text a page can draw on: the translation bundle is turned into markup, and a
// loopback web service answers every /php/ request with markup in its role statuses. Settings, the
// current job, the current production and both lists are filled with markup names too. The fixture
// also records the web folder's files before any page is shown.
class HostilePagesTest : public apptest::AudioScreensFixture {
protected:
    void SetUp() override
    {
        AudioScreensFixture::SetUp();
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        // Only the FAQ text files are copied into the local web folder, so that ShowFaq has pages
        // to read; they then count as installed.
        for (auto const& entry : fs::directory_iterator(fs::path(source) / "web"))
            if (entry.path().extension() == ".txt" && Holds(entry.path().filename().string(), "faq"))
                fs::copy_file(entry.path(), t.LocalWeb() / entry.path().filename());
        // Names present before any page is shown; the final scan skips these and checks only files
        // written afterwards.
        for (auto const& entry : fs::directory_iterator(t.LocalWeb()))
            installed.push_back(entry.path().filename().string());

        // Every text of the translations becomes markup; "Begin Recording" keeps the text of the
        // installed page, so that the recording page's button is found and given "Pause".
        ZEP::ReadNativeStrings(ZEP::FromStdUTF8((fs::path(source) / "web/translations/German.txt").string()),
                               bundle);
        // Ensures the German bundle was really read; with few entries, most page texts would stay
        // untranslated and the test would prove little.
        ASSERT_GT(bundle.Size(), 400u);
        for (size_t i = 0; i < bundle.Size(); ++i)
            bundle.ValueAt(i) =
                bundle.KeyAt(i) == u"Begin Recording" ? String(u"Begin Recording") : String(kHostile);
        ZEP::UseNativeStrings(bundle);

        // Each reply carries three Role statuses (2, 1, 0). The values for statuses 1 and 0 start
        // with "x" and "y", so a check can pin one status's value, as the progress page check does
        // with "x".
        server.server.Post(R"(/php/.*)", [](httplib::Request const&, httplib::Response& res) {
            res.set_content("<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>0</Success>\r\n<Statuses>\r\n"
                            "<Role Status=\"2\">" +
                                kHostileReply + "</Role>\r\n<Role Status=\"1\">x" + kHostileReply +
                                "</Role>\r\n<Role Status=\"0\">y" + kHostileReply +
                                "</Role>\r\n</Statuses>\r\n</Reply>\r\n",
                            "text/xml");
        });
        server.Start();
        // The server runs on its own thread; waiting keeps the client's first request from
        // arriving before it listens.
        ASSERT_TRUE(testsupport::WaitUntil([this] { return server.server.is_running(); }));
        // HTTP initialisation runs once per process, although SetUp runs for every test; the
        // object it returns is deleted at once.
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        App().httpClient = App().CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(server.Host()), false);
        App().soapQueue = App().CreateSoapQueue();
        // An empty error text means the queue started on the client that points at the loopback
        // host.
        ASSERT_EQ(testsupport::ErrorText(App().soapQueue->StartRunning(App().httpClient)), "");

        // All scene and character settings of the audio, player and mixer screens are markup, so
        // any screen that shows the current choice shows it.
        for (char16_t const* entry : {u"AudioScene", u"AudioCharacter", u"PlayerScene", u"PlayerCharacter",
                                      u"MixerScene", u"MixerCharacter"})
            SetProfile(entry, kHostileU8);
        // Every name is markup. The prefixed copies ("Act 2 ", "Zoë ", "Bob ") keep two-entry
        // lists distinct, and the two people get different role flags, one being SM.
        auto record = [](char16_t const* code) {
            auto made = std::make_unique<ProductionRecord>(kHostile, kHostile, kHostile, kHostile);
            made->ProductionCode = code;
            made->AppendScene(kHostile);
            made->AppendScene(String(u"Act 2 ") + kHostile);
            made->Characters.Add(kHostile);
            made->Characters.Add(String(u"Zoë ") + kHostile);
            PersonnelEntry& person = made->AddPerson(kHostile, u"ann@example.com");
            person.SetActingRole(kHostile, true, false);
            person.SM = true;
            made->AddPerson(String(u"Bob ") + kHostile, u"bob@example.com")
                .SetActingRole(String(u"Zoë ") + kHostile, false, true);
            return made;
        };
        Store().currentJob = record(u"P1");
        Store().currentProduction = record(u"P2");
        // Two entries each, the second suffixed " 2", so list pages show more than one row.
        for (char16_t const* more : {u"", u" 2"}) {
            Store().productions.entries.Add({String(kHostile) + more, String(kHostile) + more, String()});
            Store().jobs.entries.Add({String(kHostile) + more, u"P1", u"C1"});
        }
    }

    void TearDown() override
    {
        // An empty bundle replaces the hostile one before HTTP and the server shut down.
        ZEP::UseNativeStrings(ZEP::Map<String, String>());
        App().ShutDownHttp();
        server.Stop();
        AudioScreensFixture::TearDown();
    }

    // The first page that show writes; show runs on a thread of its own, and a question it asks
    // is answered.
    std::string Shown(std::function<void()> const& show)
    {
        // Pages shown before this index are ignored, so an earlier page holding "hostile" is not
        // taken for this one.
        size_t const from = t.Ui().ShownTempPages().size();
        std::atomic<bool> done{false};
        // show may block on a question box, so it runs apart while this thread waits for its page
        // and answers.
        std::thread showing([&] {
            show();
            done = true;
        });
        std::string const path =
            t.Ui().WaitForTempPage([](std::string const& text) { return Holds(text, "hostile"); }, from);
        // Up to 20 answers of Yes, each waiting up to 500 ms, so show gets about ten seconds to
        // return.
        for (int i = 0; i < 20 && !done; ++i)
            t.Ui().AnswerAskBox(true, std::chrono::milliseconds(500));
        EXPECT_TRUE(done);
        if (!done)
            t.Destroy(); // releases the question
        showing.join();
        // An empty string when no page came; callers expect the text to be non-empty.
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    ZEP::Map<String, String> bundle{"hostile bundle"};
    std::vector<std::string> installed;
    LoopbackServer server;
};

TEST_F(HostilePagesTest, NoTextOfTheBundleOrOfANameStandsInAnyPageAsMarkup)
{
    // The recording page puts the translated text into an input's value, where quotes and angle
    // brackets must be entities.
    std::string const recording = Shown([&] { App().audioScreens.ShowLineRecordPage(true); });
    EXPECT_TRUE(Holds(recording, "value=\"&lt;script&gt;hostile()&lt;/script&gt;")) << recording;
    // The value for status 1 is the "x"-prefixed reply, escaped.
    std::string const progress = Shown([&] { App().ShowRecordingsProgressPage(); });
    EXPECT_TRUE(Holds(progress, "value=\"x&lt;script&gt;hostile()")) << progress;

    std::function<void()> const pages[] = {
        [&] { App().audioScreens.ShowLineEditPage(); },
        [&] { App().audioScreens.ShowAudioSelectionPage(); },
        [&] { App().audioScreens.ShowPlayerSelectionPage(); },
        [&] { App().audioScreens.ShowLinePlayerPage(); },
        [&] { App().audioScreens.ShowGetMissingMixPage(); },
        [&] { App().mixerScreens.ShowMixAudioSelectionPage(); },
        [&] { App().mixerScreens.ShowMixCharacterSelectionPage(false); },
        [&] { App().mixerScreens.ShowMixSpokenLinePage(true); },
        [&] { App().mixerScreens.ShowMixPlayLinesPage(); },
        [&] { App().ShowOfficeReportPage(); },
        [&] {
            // LastViewed "Job" makes the office report write its job version as well.
            SetProfile(u"LastViewed", "Job");
            App().ShowOfficeReportPage();
        },
        [&] { App().ShowProductionsPage(); },
        [&] { App().ShowJobsPage(); },
        [&] { App().editingPages.ShowEditProductionPage(); },
        [&] { App().editingPages.ShowAddCharacterPage(nullptr); },
        [&] { App().editingPages.ShowAddCastAndCrewPage(nullptr); },
        [&] { App().editingPages.ShowAssignRolesPage(0); },
        [&] { App().editingPages.ShowAssignPrincipalsPage(0, 0); },
        [&] { App().editingPages.ShowAddScenesPage(0, nullptr); },
        [&] { App().editingPages.ShowPersonnelEmailPage(kHostile); },
        [&] { App().helpPages.ShowFaq(1); },
        [&] { App().speakers.ShowVoicesPage(kHostile); },
    };
    // Each page must appear holding "hostile"; Shown's wait requires it.
    for (auto const& page : pages)
        EXPECT_FALSE(Shown(page).empty());

    // The wait page with its progress text, whose line end breaks the line.
    size_t from = t.Ui().ShownTempPages().size();
    // Begin's returned object is deleted at once; the wait page remains until End. The check
    // requires the line end to become <br /> and the apostrophe to become &#39;.
    delete App().displayWait.Begin(String(kHostile) + u"\n" + kHostile);
    std::string const waiting = t.Ui().WaitForTempPage(
        [](std::string const& text) { return Holds(text, "O&#39;Brien<br />&lt;script&gt;"); }, from);
    App().displayWait.End();
    EXPECT_FALSE(waiting.empty());

    // The question, and the gate's wait page once it is answered.
    from = t.Ui().ShownTempPages().size();
    std::string const question = Shown([&] { App().AskBox(String(kHostile) + u"\n" + kHostile, false); });
    EXPECT_TRUE(Holds(question, "O&#39;Brien<br />&lt;script&gt;")) << question;
    EXPECT_FALSE(t.Ui()
                     .WaitForTempPage(
                         [](std::string const& text) {
                             // After the answer, the gate's wait page: the text ends with " . .
                             // .</p>" and the question box is gone.
                             return Holds(text, "hostile() O&#39;Brien . . .</p>") && !Holds(text, "askbox");
                         },
                         from)
                     .empty());
    App().helpPages.ShowHelp();

    // Pending pages must be written before the folder is scanned.
    ASSERT_TRUE(t.Ui().Drain());
    size_t written = 0;
    for (auto const& entry : fs::directory_iterator(t.LocalWeb())) {
        std::string const name = entry.path().filename().string();
        if (std::find(installed.begin(), installed.end(), name) != installed.end() ||
            !entry.is_regular_file())
            continue;
        ++written;
        std::string const page = testsupport::ReadFile(entry.path().string());
        // Each marker appears only if some text went into the page unescaped.
        for (char const* raw : kRaw)
            EXPECT_FALSE(Holds(page, raw)) << name << " holds " << raw << "\n" << page;
    }
    // At least one written file per listed page, so a run whose pages wrote nothing cannot pass by
    // finding nothing to check.
    EXPECT_GE(written, std::size(pages));
}

} // namespace
