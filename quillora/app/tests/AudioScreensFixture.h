// The headless application with the program's templates, a profile and an error log of the
// test's own, simulated audio devices and the form queue running: the audio screens' forms go in
// through the navigation gate as the browser sends them and the pages that come out are read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTessary.h"
#include "SimulatedAudio.h"
#include "testsupport/QueryText.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/ZepText.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

namespace apptest {

using FormFields = std::initializer_list<std::pair<char const*, std::string>>;

using testsupport::QueryValue;

inline bool Holds(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

class AudioScreensFixture : public ::testing::Test {
protected:
    static constexpr int kMicRuns = 12;

    explicit AudioScreensFixture(double speed = 20.0)
        : audio(kMicRuns, speed)
    {
    }
    // The devices of a device file of the test's own (see SimulatedAudio).
    explicit AudioScreensFixture(std::function<std::string(testsupport::TempFolder&)> const& devices)
        : audio(devices)
    {
    }

    void SetUp() override
    {
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "QUILLORA_SOURCE_DIR names the source tree";
        for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "web")) {
            std::string const name = entry.path().filename().string();
            if (Holds(name, "_English.htm") || name == "help_English.txt" ||
                entry.path().extension() == ".wav")
                std::filesystem::copy_file(entry.path(), t.LocalWeb() / name);
        }
        std::filesystem::create_directories(t.folder.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(testsupport::ZPath(t.folder.Path("ErrLogs")));
        App().appConfig =
            new ZEP::AppConfig(u"QuilloraAudioScreens", ZEP::FromStdUTF8(t.folder.Dir().filename().string()),
                               testsupport::ZPath(t.folder.Root()), false);
        ASSERT_EQ(testsupport::ErrorText(App().appConfig->CheckExists(false)), "");
        // The forms served without the start's loading task, which would rest on the first run's
        // language choice behind its wait page.
        if (App().language.IsEmpty())
            App().language = u"English";
        App().StartFormQueue();
        App().audio.OpenAudioDevices(u"Mic", u"Speakers");
    }

    void TearDown() override
    {
        t.Destroy();
        ZEP::SetErrLogPath(ZEP::String());
    }

    TessaryApp& App() { return *t.app; }
    ProductionStore& Store() { return t.app->productionStore; }
    std::string Profile(char16_t const* entry)
    {
        return ZEP::ToStdUTF8(App().appConfig->GetReadOnlyString(u"Application", entry));
    }
    void SetProfile(char16_t const* entry, std::string const& value)
    {
        delete App().appConfig->WriteProfileStr(u"Application", entry, ZEP::FromStdUTF8(value));
    }

    // The open job "Play" (code P1) with the scenes Act 1 and Act 2 and its member, principal of
    // Romeo.
    void OpenJob()
    {
        auto job = std::make_unique<ProductionRecord>(u"Play", u"Play", u"W", u"B");
        job->ProductionCode = u"P1";
        job->AppendScene(u"Act 1");
        job->AppendScene(u"Act 2");
        job->AddPerson(u"Ann", u"ann@example.com").SetActingRole(u"Romeo", true, false);
        Store().currentJob = std::move(job);
        std::filesystem::create_directories(t.folder.Dir() / "Recordings" / "P1");
    }

    // The scene's recorded lines of the character: a short tone each, named 101, 102, ...
    std::vector<std::string> RecordLines(char16_t const* scene, char16_t const* character, int count)
    {
        SetProfile(u"AudioScene", ZEP::ToStdUTF8(scene));
        SetProfile(u"AudioCharacter", ZEP::ToStdUTF8(character));
        Store().recordings.OpenRoleRecording(character);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            std::string const name = std::to_string(101 + i);
            std::string const path = (t.folder.Dir() / "Recordings" / "P1" / (name + ".wav")).string();
            WriteMonoWav(path, 16000, Tone(440.0 + 110.0 * i, 0.3, 0.5, 16000));
            Store().recordings.AddRecordedLine(ZEP::FromStdUTF8(name));
            paths.push_back(path);
        }
        return paths;
    }

    // The button of the page shown (by its label or id) clicked after the user set the fields of
    // its form, as the browser sends it: the position of the pages shown before it. A button or a
    // field that the page shown does not hold fails the test.
    size_t Press(std::string const& button,
                 std::vector<std::pair<std::string, std::string>> const& fields = {})
    {
        return t.Press(button, fields).value_or(t.Ui().ShownTempPages().size());
    }
    // The choice of the group with that value made on the page shown: it sends its form.
    size_t Choose(std::string const& group, std::string const& value)
    {
        return t.Choose(group, value).value_or(t.Ui().ShownTempPages().size());
    }
    // A form that no page shows, as a hostile caller sends it: the position of the pages shown
    // before it.
    size_t SendForged(std::string const& action, std::string const& src, FormFields fields)
    {
        std::string url = "http://" + action + "?src=" + src;
        for (auto const& field : fields)
            url += std::string("&") + field.first + "=" + QueryValue(field.second);
        size_t const from = t.Ui().ShownTempPages().size();
        t.Ui().Submit(ZEP::FromStdUTF8(url));
        return from;
    }

    // The text of the first page after from that holds marker and is no wait page or question.
    std::string PageWith(std::string const& marker, size_t from)
    {
        std::string const path = t.Ui().WaitForTempPage(
            [&](std::string const& text) {
                return Holds(text, marker) && !Holds(text, "Please wait . . .") &&
                    !Holds(text, "askbox_placeholder");
            },
            from, std::chrono::seconds(30));
        if (path.empty())
            ADD_FAILURE() << "no page with " << marker;
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    // Waits for the question that holds text and clicks Yes (OK) or No; the question's page.
    std::string Answer(std::string const& text, bool yes, size_t from)
    {
        std::string const asked = t.Ui().WaitForTempPage(
            [&](std::string const& page) { return Holds(page, "askbox_placeholder") && Holds(page, text); },
            from, std::chrono::seconds(30));
        if (asked.empty() || !t.Ui().AnswerAskBox(yes))
            return std::string();
        return testsupport::ReadFile(asked);
    }

    // The interface language with the installed pages of the build and its texts.
    void UseLanguage(std::string const& language, std::initializer_list<char const*> pages)
    {
        t.UseLanguage(language, pages);
    }

    // Waits until the form queue has handled everything sent before (a form that only writes
    // the take playback entry goes through the same queue) and the window has shown the pages
    // it posted. No user step: it waits.
    bool Barrier()
    {
        SetProfile(u"RecordingPlayback", "pending");
        SendForged("audioactions_placeholder.htm", "line_record.htm", {{"RecordingPlayback", "Auto"}});
        return testsupport::WaitUntil([&] { return Profile(u"RecordingPlayback") == "Auto"; },
                                      std::chrono::seconds(30)) &&
            t.Ui().Drain(std::chrono::seconds(30));
    }

    bool WaitForLoopEnd()
    {
        return testsupport::WaitUntil([&] { return !App().audio.LoopRunning(); }, std::chrono::seconds(30));
    }

    SimulatedAudio audio;
    HeadlessTessary t;
};

} // namespace apptest
