// The form handlers of the application object: the keys they are registered under, their
// parameter checks, and a submission through the navigation gate and the form queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <typeinfo>

#include "HeadlessTessary.h"
#include "testsupport/LoopbackServer.h"
#include "testsupport/WaitUntil.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;
using ZEP::WebFormHandler;

namespace {

// One registration row: the pair that forms a registry key, and the class name expected under it,
// which is compared with the result of ClassOf.
struct Key {
    char const* action;
    char const* source;
    char const* handler;
};

// Every key of the program, in the order of registration: each handler's first key, then the
// further keys.
Key const kKeys[] = {
    {"title.htm", "native.htm", "NativeFormHandler"},
    {"register1.htm", "title.htm", "TitleFormHandler"},
    {"devicecode.htm", "register1.htm", "RegisterFormHandler"},
    {"personal.htm", "devicecode.htm", "DeviceCodeFormHandler"},
    {"audiodevices.htm", "personal.htm", "PersonalFormHandler"},
    {"home.htm", "tandc.htm", "TandCFormHandler"},
    {"action_placeholder.htm", "anysource_placeholder.htm", "ActionFormHandler"},
    {"tandc.htm", "voices.htm", "VoiceChoiceFormHandler"},
    {"faqhandler_placeholder.htm", "usagefaq.htm", "FaqHandler"},
    {"home.htm", "startlearning.htm", "StartFormHandler"},
    {"action_placeholder.htm", "problem.htm", "ProblemFormHandler"},
    {"anysource_placeholder.htm", "voicesneeded.htm", "InstallVoicesFormHandler"},
    {"voices.htm", "audiodevices.htm", "AudioDevicesFormHandler"},
    {"addcharacter.htm", "createproduction.htm", "ProductionCreationFormHandler"},
    {"rolechange_placeholder.htm", "assignroles.htm", "RoleChangeFormHandler"},
    {"audioactions_placeholder.htm", "recordingselection.htm", "RecordingActionsFormHandler"},
    {"audioactions_placeholder.htm", "mixaudioselection.htm", "MixerActionsFormHandler"},
    {"officereporthandler_placeholder.htm", "personnelemail.htm", "PersonnelEmailFormHandler"},
    {"player_placeholder.htm", "lineplayer.htm", "PlayerActionsFormHandler"},
    {"audioactions_placeholder.htm", "line_record.htm", "RecordingActionsFormHandler"},
    {"addcastandcrew.htm", "addcharacter.htm", "ProductionCreationFormHandler"},
    {"assignroles.htm", "addcastandcrew.htm", "ProductionCreationFormHandler"},
    {"assignprincipals.htm", "assignroles.htm", "ProductionCreationFormHandler"},
    {"addscenes.htm", "assignprincipals.htm", "ProductionCreationFormHandler"},
    {"officereport.htm", "addscenes.htm", "ProductionCreationFormHandler"},
    {"addcharacter.htm", "editproduction.htm", "ProductionCreationFormHandler"},
    {"audioactions_placeholder.htm", "mixcharacterselection.htm", "MixerActionsFormHandler"},
    {"audioactions_placeholder.htm", "mixspokenline.htm", "MixerActionsFormHandler"},
    {"audioactions_placeholder.htm", "mixplaylines.htm", "MixerActionsFormHandler"},
    {"player_placeholder.htm", "playerselection.htm", "PlayerActionsFormHandler"},
    {"audiodevices.htm", "personalretry.htm", "PersonalFormHandler"},
};

// Joins a row's action and source with "*" into the text form of a registry key, e.g.
// {"title.htm", "native.htm"} gives "title.htm*native.htm". Both comparisons in the first test use
// keys in this form.
std::string KeyText(Key const& key) { return std::string(key.action) + "*" + key.source; }

// The class name of a handler, without the compiler's decoration.
std::string ClassOf(WebFormHandler* handler)
{
    // The dynamic type is read through the pointer, so the derived handler's name is found, not
    // WebFormHandler's. Leading decimal digits are skipped: "17NativeFormHandler" gives
    // "NativeFormHandler". A name that starts with no digit is returned whole.
    std::string name = typeid(*handler).name();
    size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    return name.substr(i);
}

// Converts library strings to UTF-8 std::string so that gtest can compare and print them.
std::string Utf8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }

} // namespace

TEST(FormHandlers, RegisteredUnderExactlyTheProgramsKeys)
{
    // Built from the table. A map keeps one entry per key, so a repeated key in kKeys would make
    // the size checked below fall short of 31.
    std::map<std::string, std::string> expected;
    for (auto const& key : kKeys)
        expected[KeyText(key)] = key.handler;
    ASSERT_EQ(expected.size(), 31u) << "the table names each key once";

    {
        // The application object lives only inside these braces, so the static registry can be
        // checked after it is destroyed.
        HeadlessTessary t;
        std::map<std::string, std::string> registered;
        // Reads the static registry by index into a map, so the registry's own order does not
        // matter. The comparison with expected fails on a missing key, an extra key or a key held
        // by another class.
        for (size_t i = 0; i < WebFormHandler::formHandlers.Size(); ++i)
            registered[Utf8(WebFormHandler::formHandlers.KeyAt(i))] =
                ClassOf(WebFormHandler::formHandlers.ValueAt(i));
        EXPECT_EQ(registered, expected);

        // Each handler's keys in the order they were added: its first key first.
        std::map<std::string, std::vector<std::string>> keysOf;
        // Groups the table's keys by class name, in table order. That is the order each handler is
        // expected to list in Keys().
        for (auto const& key : kKeys)
            keysOf[key.handler].push_back(KeyText(key));
        // A handler registered under several keys is visited once per key, and each visit compares
        // the same list. Because lists are looked up by class name, every row of a class is
        // expected on one object.
        for (size_t i = 0; i < WebFormHandler::formHandlers.Size(); ++i) {
            WebFormHandler* handler = WebFormHandler::formHandlers.ValueAt(i);
            std::vector<std::string> keys;
            for (size_t k = 0; k < handler->Keys().Size(); ++k)
                keys.push_back(Utf8(handler->Keys()[k]));
            EXPECT_EQ(keys, keysOf[ClassOf(handler)]) << ClassOf(handler);
        }
    }
    // formHandlers is static and outlives t. After the object is destroyed it must be empty, so no
    // entries carry into the next test.
    EXPECT_EQ(WebFormHandler::formHandlers.Size(), 0u) << "the registry is emptied at the end";
}

TEST(FormHandlers, EmptyChecksOnDeviceIdAndName)
{
    HeadlessTessary t;
    // Maps each class to the name of its check. A handler met again under another key writes the
    // same value.
    std::map<std::string, std::string> checked;
    for (size_t i = 0; i < WebFormHandler::formHandlers.Size(); ++i) {
        WebFormHandler* handler = WebFormHandler::formHandlers.ValueAt(i);
        for (size_t c = 0; c < handler->parameterChecks.Size(); ++c)
            checked[ClassOf(handler)] = Utf8(handler->parameterChecks.KeyAt(c));
        // Each handler has at most one check, so the single value kept in checked stands for all
        // of that handler's checks.
        EXPECT_LE(handler->parameterChecks.Size(), 1u) << ClassOf(handler);
    }
    std::map<std::string, std::string> const expected = {{"DeviceCodeFormHandler", "DeviceID"},
                                                         {"PersonalFormHandler", "Name"}};
    EXPECT_EQ(checked, expected);

    // The two handlers are reached as members of the application object, each paired with the
    // field its check covers.
    struct Case {
        WebFormHandler* handler;
        char16_t const* field;
    } const cases[] = {{&t.app->deviceCodeForm, u"DeviceID"}, {&t.app->personalForm, u"Name"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(Utf8(c.field));
        // Empty, spaces only and a tab-and-space mix must all count as empty. Each blank gives
        // exactly one bad value with the message and leaves good empty.
        for (char16_t const* blank : {u"", u"   ", u"\t \t"}) {
            WebFormHandler::StringMap params("params"), good("good");
            WebFormHandler::BadValueMap bad("bad");
            params.Add(ZEP::String(c.field), ZEP::String(blank));
            c.handler->RunParameterChecks(params, good, bad);
            ASSERT_EQ(bad.Size(), 1u);
            EXPECT_EQ(Utf8(bad.ValueAt(0).message), "Box cannot be empty. Please enter information.");
            EXPECT_EQ(good.Size(), 0u);
        }
        // Fresh maps for the passing case, so nothing from the refused cases above is counted.
        WebFormHandler::StringMap params("params"), good("good");
        WebFormHandler::BadValueMap bad("bad");
        // Surrounding spaces do not make the value empty, and the value stored in good comes back
        // trimmed: "  Juliet " gives "Juliet".
        params.Add(ZEP::String(c.field), ZEP::String(u"  Juliet "));
        c.handler->RunParameterChecks(params, good, bad);
        EXPECT_EQ(bad.Size(), 0u);
        ASSERT_EQ(good.Size(), 1u);
        EXPECT_EQ(Utf8(good.ValueAt(0)), "Juliet");
    }
}

// The problem report needs comments only when it is sent: its own "Cancel" always leaves, and
// empty comments are refused beside their field.
TEST(FormHandlers, ProblemReportNeedsCommentsOnlyWhenSent)
{
    HeadlessTessary t;
    // OnSetUpCompleted(true) is called before any submission. The last test asserts that the queue
    // thread exists after this call.
    t.app->OnSetUpCompleted(true);
    std::string const page =
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><title>Problem</title></head>\r\n<body>\r\n"
        "<form method=\"get\" action=\"http://action_placeholder.htm\">\r\n"
        "<input type=\"hidden\" name=\"src\" value=\"problem.htm\" />\r\n"
        "<textarea name=\"Comments\" rows=\"8\" cols=\"40\"></textarea>\r\n"
        "<input type=\"submit\" name=\"Decision\" value=\"Report To Quillora\" />\r\n"
        "<input type=\"submit\" name=\"Decision\" value=\"Cancel\" />\r\n"
        "</form>\r\n</body>\r\n</html>\r\n";
    // A null result from WriteTempPage means the page was written. path is the file that is later
    // set as the current page.
    ZEP::String name, path;
    ASSERT_EQ(t.app->WriteTempPage(ZEP::FromStdUTF8(page), u"tmp", name, path), nullptr);

    // The submission is taken to come from the page at path. The path is set again before every
    // submission below.
    WebFormHandler::SetCurrentPagePath(path);
    // Only temp pages shown after this count are searched, so a page shown earlier cannot satisfy
    // the wait.
    size_t const from = t.Ui().ShownTempPages().size();
    // Comments is two URL-encoded spaces, which are blank after trimming, and the decision is the
    // sending button. The empty check must therefore refuse it.
    t.Ui().Submit(
        u"http://action_placeholder.htm?src=problem.htm&Comments=%20%20&Decision=Report%20To%20Quillora");
    EXPECT_FALSE(
        t.Ui()
            .WaitForTempPage(
                [](std::string const& text) { return text.find("Box cannot be empty") != std::string::npos; },
                from)
            .empty());

    // Running count of expected displays. Each Cancel adds one customiseproduction_English.htm
    // call, so the count must be 1 after the first and 2 after the second, whether the comments
    // are empty or blank.
    int left = 0;
    for (char const* comments : {"", "%20%20"}) {
        WebFormHandler::SetCurrentPagePath(path);
        t.Ui().Submit(
            ZEP::FromStdUTF8(std::string("http://action_placeholder.htm?src=problem.htm&Comments=") +
                             comments + "&Decision=Cancel"));
        ++left;
        EXPECT_TRUE(t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            return std::count(calls.begin(), calls.end(),
                              "DisplayLocalPage customiseproduction_English.htm") == left;
        })) << comments;
    }
}

// A personal name is checked against the service's rule before it is sent, its length counted in
// bytes of UTF-8 as the service counts it, and refused with its own reason.
TEST(FormHandlers, PersonalNameTheServiceCannotKeepIsRefused)
{
    HeadlessTessary t;
    // Builds a string by appending text the given number of times, e.g. (u"x", 3) gives "xxx".
    auto repeated = [](char16_t const* text, int times) {
        ZEP::String out;
        for (int i = 0; i < times; ++i)
            out << text;
        return out;
    };
    std::string const tooLong = "The name is too long. Please shorten it.";
    std::string const markup =
        "This text holds a line break or markup that cannot be kept. Please remove it.";
    // The limit is 200 bytes of UTF-8. 200 "x" pass and 201 fail. "ë" takes two bytes, so 100 make
    // 200 and pass, while 101 make 202 and fail. "Офелия" is 6 letters of 2 bytes each, so 17
    // copies are 102 letters but 204 bytes and fail. Two spaces on each side of 200 "x" still
    // pass, so the name is trimmed before it is measured. A closing tag or a comment opener is
    // refused; an opening tag "<b>" passes.
    struct Case {
        ZEP::String name;
        std::string message;
    } const cases[] = {{u"Zoë O'Brien", ""},
                       {repeated(u"x", 200), ""},
                       {repeated(u"ë", 100), ""},
                       {repeated(u"x", 201), tooLong},
                       {repeated(u"ë", 101), tooLong},
                       {repeated(u"Офелия", 17), tooLong},
                       {u"  " + repeated(u"x", 200) + u"  ", ""},
                       {u"Giulia </b> Rossi", markup},
                       {u"Giulia <!-- Rossi", markup},
                       {u"Giulia <b> Rossi", ""}};
    for (auto const& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        WebFormHandler::StringMap params("params"), messages("messages");
        params.Add(u"Name", c.name);
        // CheckParameters reports its refusals in messages, keyed by field name.
        t.app->personalForm.CheckParameters(params, messages);
        // Exactly one message for a refused name and none for an accepted one, so a second reason
        // would also fail the case.
        ASSERT_EQ(messages.Size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(Utf8(messages[u"Name"]), c.message);
        }
    }
}

// The device-code page as submitted: the empty check answers with its message in the program's
// error colour; a code that passes reaches the handler.
TEST(FormHandlers, SubmissionThroughTheFormQueue)
{
    HeadlessTessary t;
    t.app->OnSetUpCompleted(true);
    // The queue thread must exist after start-up. The pages below appear after Submit returns and
    // are waited for.
    ASSERT_NE(WebFormHandler::queueQueryThread, nullptr);

    std::string const page =
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><title>Code</title></head>\r\n<body>\r\n"
        "<form method=\"get\" action=\"http://personal.htm\">\r\n"
        "<input type=\"hidden\" name=\"src\" value=\"devicecode.htm\" />\r\n"
        "<input type=\"text\" name=\"DeviceID\" value=\"\" />\r\n"
        "<input type=\"submit\" name=\"Decision\" value=\"Next\" />\r\n"
        "</form>\r\n</body>\r\n</html>\r\n";
    ZEP::String name, path;
    ASSERT_EQ(t.app->WriteTempPage(ZEP::FromStdUTF8(page), u"tmp", name, path), nullptr);
    WebFormHandler::SetCurrentPagePath(path);

    size_t from = t.Ui().ShownTempPages().size();
    // DeviceID is two encoded spaces. Submit is expected to return false, and the answer is the
    // new temp page found by waiting for its text.
    EXPECT_FALSE(t.Ui().Submit(u"http://personal.htm?src=devicecode.htm&DeviceID=%20%20&Decision=Next"));
    std::string rejected = testsupport::ReadFile(t.Ui().WaitForTempPage(
        [](std::string const& text) { return text.find("Box cannot be empty") != std::string::npos; }, from));
    ASSERT_FALSE(rejected.empty());
    // The refusal must carry the Fuchsia font tag, the error colour named in the test's heading.
    EXPECT_NE(rejected.find("<font color=\"Fuchsia\">"), std::string::npos) << rejected;

    // A code is given: it reaches the handler, which without the local service to check it (nothing
    // listens at its address) says that the service is not running, not that the code is wrong.
    t.SendRequestsTo("127.0.0.1:" + std::to_string(RefusingPort()));
    WebFormHandler::SetCurrentPagePath(path);
    from = t.Ui().ShownTempPages().size();
    // 4711 is not blank, so it passes the empty check and reaches the handler, which tries the
    // service at the refusing address.
    EXPECT_FALSE(t.Ui().Submit(u"http://personal.htm?src=devicecode.htm&DeviceID=4711&Decision=Next"));
    std::string again = testsupport::ReadFile(t.Ui().WaitForTempPage(
        [](std::string const& text) {
            return text.find("The local Quillora service does not answer") != std::string::npos;
        },
        from));
    ASSERT_FALSE(again.empty());
    // These three absent texts tell the not-running answer apart from an empty-box refusal, a
    // wrong code and a connection failure.
    EXPECT_EQ(again.find("Box cannot be empty"), std::string::npos);
    EXPECT_EQ(again.find("Problem with the entered code"), std::string::npos);
    EXPECT_EQ(again.find("Internet connection"), std::string::npos);
}
