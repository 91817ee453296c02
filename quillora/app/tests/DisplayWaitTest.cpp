// The please-wait page of the application object, shown through the headless interface:
// nesting, the counter and progress lines of the animation, the follow-on page, and that
// nobody is kept waiting once the animation cannot run or the program ends.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "HeadlessTessary.h"
#include "testsupport/WaitUntil.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;
using testsupport::WaitUntil;

namespace {

bool IsWaitPage(std::string const& text)
{
    return text.find("<title>Quillora Please Wait</title>") != std::string::npos;
}

int Count(std::string const& text, std::string const& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::string Name(std::string const& path) { return fs::path(path).filename().string(); }

// Runs call on a thread of its own; true when it returned within the time-out (the thread is
// left behind, and the test fails, when it did not).
bool ReturnsWithin(std::function<void()> const& call, std::chrono::milliseconds timeout)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([call, finished] {
        call();
        *finished = true;
    }).detach();
    return WaitUntil([&] { return finished->load(); }, timeout);
}

constexpr auto kBounded = std::chrono::seconds(20);

class DisplayWaitTest : public ::testing::Test {
protected:
    HeadlessTessary t;
    DisplayWait& wait = t.app->displayWait;

    size_t Shown() { return t.Ui().ShownTempPages().size(); }
    // The text of the next please-wait page shown from position from on whose text passes test;
    // "" when none came in time.
    std::string NextWaitPage(size_t from, std::function<bool(std::string const&)> const& test)
    {
        std::string path = t.Ui().WaitForTempPage(
            [&](std::string const& text) { return IsWaitPage(text) && test(text); }, from, kBounded);
        return path.empty() ? path : testsupport::ReadFile(path);
    }
};

TEST_F(DisplayWaitTest, PageAsFirstShown)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    std::string page = NextWaitPage(0, [](std::string const&) { return true; });
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(Name(t.Ui().ShownTempPages().front()), "displaywait1.htm");
    EXPECT_EQ(
        page.rfind("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"UTF-8\">\r\n", 0), 0u);
    EXPECT_NE(page.find("<body oncontextmenu=\"return false;\">\r\n\t<div class=\"small-subtitle-box\">\r\n"
                        "\t\t<p class=\"subtitle-text\"><br />Quillora</p>\r\n\t</div>\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("\t\t\t<p>\t\t\tPlease wait . . . <br /> <br /></p>\r\n"), std::string::npos) << page;
    EXPECT_EQ(Count(page, "\t\t<p>&nbsp;</p>\r\n"), 12);
    EXPECT_NE(page.find("\t<div class=\"footer\">http://127.0.0.1:8531/</div>\r\n</body>\r\n</html>"),
              std::string::npos);
    wait.End();
}

TEST_F(DisplayWaitTest, NestedBeginsKeepThePageUntilTheLastEnd)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    ASSERT_EQ(wait.Begin(u"Loading"), nullptr);
    wait.End();
    // Still animated after the inner End.
    size_t from = Shown();
    EXPECT_FALSE(NextWaitPage(from, [](std::string const& text) {
                     return text.find("<p>2</p>") != std::string::npos;
                 }).empty());
    wait.End();
    // The last End returns once the animation is over: no please-wait page comes after it. Pages
    // posted before it returned are recorded only once the message thread has dispatched them.
    EXPECT_TRUE(ZEP::EventSignalled(wait.doneEvent));
    ASSERT_TRUE(t.Ui().Drain());
    size_t ended = Shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Shown(), ended);
}

TEST_F(DisplayWaitTest, CounterShowsOneToSixNewestFirstWithTheProgressLine)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    std::string page =
        NextWaitPage(0, [](std::string const& text) { return text.find("<p>6</p>") != std::string::npos; });
    ASSERT_FALSE(page.empty());
    // Right below the form division, newest first; the first progress text once, below "1".
    std::regex numbers("<div class=\"form\">(\r\n)*<p>6</p>\r\n(\r\n)*<p>5</p>\r\n(\r\n)*<p>4</p>\r\n(\r\n)*"
                       "<p>3</p>\r\n(\r\n)*<p>2</p>\r\n(\r\n)*<p>1</p>\r\n<p>Quillora</p>\r\n");
    EXPECT_TRUE(std::regex_search(page, numbers)) << page;
    EXPECT_EQ(Count(page, "<p>Quillora</p>"), 1);
    // Seven paragraphs added, seven spacers gone: the page keeps its length while they last.
    EXPECT_EQ(Count(page, "<p>&nbsp;</p>"), 13 - 7);
    // Every number was shown, in turn.
    for (int n = 1; n <= 6; ++n) {
        std::string expected = "<p>" + std::to_string(n) + "</p>";
        bool seen = false;
        for (auto const& path : t.Ui().ShownTempPages())
            seen = seen || testsupport::ReadFile(path).find(expected) != std::string::npos;
        EXPECT_TRUE(seen) << expected;
    }
    wait.End();
}

TEST_F(DisplayWaitTest, ProgressTextAddedOnceAndEscaped)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    size_t from = Shown();
    DisplayWait::SetMessage(u"Loading <b>Romeo & Juliet</b>");
    std::string page =
        NextWaitPage(from, [](std::string const& text) { return text.find("Romeo") != std::string::npos; });
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<p>Loading &lt;b&gt;Romeo &amp; Juliet&lt;/b&gt;</p>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    from = Shown();
    std::string later = NextWaitPage(from, [](std::string const&) { return true; });
    EXPECT_EQ(Count(later, "Romeo"), 1);

    // A line feed is the one break a message carries: "Sending audio mix." over the next line.
    from = Shown();
    DisplayWait::SetMessage(u"Sending <mix>.\nThe upload may take some time.");
    page =
        NextWaitPage(from, [](std::string const& text) { return text.find("upload") != std::string::npos; });
    EXPECT_NE(page.find("<p>Sending &lt;mix&gt;.<br />The upload may take some time.</p>"), std::string::npos)
        << page;
    wait.EndAll();
}

TEST_F(DisplayWaitTest, EndAllWithNothingBegunReturnsAtOnce)
{
    EXPECT_TRUE(ReturnsWithin([this] { wait.EndAll(); }, kBounded));
    EXPECT_TRUE(ReturnsWithin([this] { wait.End(); }, kBounded));
    EXPECT_EQ(Shown(), 0u);
}

TEST_F(DisplayWaitTest, RefusedAnimationKeepsNobodyWaiting)
{
    // The program is closing: the pool takes no more tasks.
    t.app->threadPool.AppCanExit();
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    ASSERT_EQ(wait.Begin(u"Again"), nullptr);
    EXPECT_TRUE(ReturnsWithin([this] { wait.End(); }, kBounded));
    EXPECT_TRUE(ReturnsWithin([this] { wait.End(); }, kBounded));
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    EXPECT_TRUE(ReturnsWithin([this] { wait.EndAll(); }, kBounded));
}

TEST_F(DisplayWaitTest, FollowOnPageShownWhenTheAnimationEnds)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    {
        ZEP::CritSectionLock hold(&DisplayWait::Section());
        wait.followOnPage = u"<!DOCTYPE html>\r\n<html><body><p>Choose a language</p></body></html>\r\n";
        wait.nestingCounter = 0;
    }
    ASSERT_TRUE(WaitUntil([this] { return ZEP::EventSignalled(wait.doneEvent); }, kBounded));
    ASSERT_TRUE(t.Ui().Drain());
    std::string last = t.Ui().ShownTempPages().back();
    EXPECT_EQ(Name(last), "opening1.htm");
    EXPECT_NE(testsupport::ReadFile(last).find("Choose a language"), std::string::npos);
    EXPECT_EQ(ZEP::ToStdUTF8(ZEP::WebFormHandler::GetCurrentPagePath()), last);
    EXPECT_TRUE(wait.followOnPage.IsEmpty());
}

TEST_F(DisplayWaitTest, ShutdownWithThePageUpEnds)
{
    ASSERT_EQ(wait.Begin(u"Quillora"), nullptr);
    ASSERT_FALSE(NextWaitPage(1, [](std::string const&) { return true; }).empty());
    fs::path web = t.LocalWeb();
    EXPECT_TRUE(ReturnsWithin([this] { t.Destroy(); }, kBounded));
    for (auto const& entry : fs::directory_iterator(web))
        ADD_FAILURE() << "left behind: " << entry.path();
}

} // namespace
