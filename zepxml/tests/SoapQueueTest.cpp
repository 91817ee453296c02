/*
 * Tests a queue that sends form-encoded SOAP requests through an HttpClient to a loopback server
 * and reads each reply as XML. The fixture's handler answers with the request's "reply" field,
 * sets the HTTP status from "status" when given, and blocks at the server's gate when "hold" is
 * present. While it runs, the handler records the "id" of each request in arrival order, the
 * uploaded file text, and the highest number of requests inside it at once. Each test starts the
 * queue on the fixture's client, submits requests with AddBlockingSoap, and compares the ErrorText
 * of the result with an expected message.
 */
#include "zepxml/SoapQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <testsupport/LoopbackServer.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

using ZEP::ErrorInfo;
using ZEP::HttpClient;
using ZEP::SimpleSoap;
using ZEP::SoapHandle;
using ZEP::SoapQueue;
using ZEP::String;

namespace {

// Conversions between ZEP::String and UTF-8 std::string, so that expected texts can be written as
// byte literals.
std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }
String S(std::string const& s) { return ZEP::FromStdUTF8(s); }

using testsupport::ErrorText;

// The exact declaration line a reply must begin with; the last two checks of ReplyConvention show
// what happens to replies that lack it.
std::string const kHead = "<?xml version=\"1.0\"?>\r\n";
// The service stand-in answers each request with the text of its "reply" field, after waiting
// at the gate when the field "hold" is set; it records the order and overlap of requests.
class SoapQueueTest : public ::testing::Test {
protected:
    // HTTP is set up once for the suite. TerminateHttp hands back an error object or null, and the
    // caller deletes it.
    static void SetUpTestSuite() { ASSERT_EQ(ErrorText(HttpClient::InitialiseHttp()), ""); }
    static void TearDownTestSuite() { delete HttpClient::TerminateHttp(); }

    void SetUp() override
    {
        server.server.Post("/php/s.php", [this](httplib::Request const& req, httplib::Response& res) {
            auto parts = FormParts(req.body, "gc0p4Jq0M2Yt08jU534c0p");
            // The count rises before the lock is taken, so two requests inside the handler
            // together are both counted; maxInside keeps the peak.
            int const now = ++inside;
            {
                // order, uploads and maxInside are read by test threads while handler threads
                // write them, so every write happens under this lock.
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(parts["id"]);
                uploads += parts["userfile"];
                if (now > maxInside)
                    maxInside = now;
            }
            if (parts.count("hold")) {
                // held is set before blocking, so a test that polls it knows the request has
                // reached the server and is waiting at the gate.
                held = true;
                server.Hold();
            }
            // The count drops only after the hold, so a held request counts as inside for the
            // whole wait.
            --inside;
            if (parts.count("status"))
                res.status = std::stoi(parts["status"]);
            res.set_content(parts["reply"], "text/xml");
        });
        server.Start();
        // The client targets the loopback server's host; every test passes this same client to
        // StartRunning.
        client = std::make_unique<HttpClient>(u"Quillora", S(server.Host()), false, 5, 15);
    }

    void TearDown() override
    {
        // The gate is released before the queue is destroyed, so any request still held at the
        // server gets its answer first.
        server.Release();
        queue.reset();
    }

    SoapHandle Request(std::string const& reply, std::string const& id = "1")
    {
        // Every request goes to php/s.php with ID 7 and sub ID "sub". Only the "id" and "reply"
        // parameters vary, and id defaults to "1".
        SoapHandle request(new SimpleSoap(u"php/s.php", 7, u"sub"));
        request.GetItem()->AddParameter(u"id", S(id));
        request.GetItem()->AddParameter(u"reply", S(reply));
        return request;
    }

    LoopbackServer server;
    std::unique_ptr<HttpClient> client;
    // Each test gets a new queue. TearDown resets it explicitly, after the gate is open.
    std::unique_ptr<SoapQueue> queue = std::make_unique<SoapQueue>();
    std::mutex mutex;
    std::vector<std::string> order;
    std::string uploads;
    // Atomic, because handler threads change it outside the lock.
    std::atomic<int> inside{0};
    int maxInside = 0;
    // Polled without the lock by test threads, which wait for a held request to arrive.
    std::atomic<bool> held{false};
    testsupport::TempFolder folder;
};

TEST_F(SoapQueueTest, ReplyConvention)
{
    // The reply status is taken from a Success tag that is a direct child of the top tag. 0 and -1
    // succeed; any other number N gives "Soap error:  N", with two spaces. An ErrorPrefix text is
    // put in front with one space, or stands alone when Success is 0. A missing Success gives
    // "Missing error status tag in xml", including when Success is nested one level deeper.
    struct Case {
        std::string body;
        char const* error;
    } const cases[] = {
        {"<R>\r\n<Success>0</Success>\r\n</R>", ""},
        {"<R>\r\n<Success>3</Success>\r\n</R>", "Soap error:  3"},
        {"<R>\r\n<Success>-1</Success>\r\n</R>", ""},
        {"<R>\r\n<Success>0</Success>\r\n<ErrorPrefix>m</ErrorPrefix>\r\n</R>", "m"},
        {"<R>\r\n<Success>2</Success>\r\n<ErrorPrefix>Bad code</ErrorPrefix>\r\n</R>",
         "Bad code Soap error:  2"},
        {"<R>\r\n<Other>1</Other>\r\n</R>", "Missing error status tag in xml"},
        {"<R>\r\n<ErrorPrefix>p</ErrorPrefix>\r\n</R>", "p Missing error status tag in xml"},
        {"<R>\r\n<Inner>\r\n<Success>0</Success>\r\n</Inner>\r\n</R>", "Missing error status tag in xml"},
    };
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    for (auto const& c : cases) {
        SoapHandle request = Request(kHead + c.body);
        EXPECT_EQ(ErrorText(queue->AddBlockingSoap(request)), c.error) << c.body;
        // The reply's top tag is parsed and kept on the request even when its status reports an
        // error.
        EXPECT_EQ(U8(request.GetItem()->TopTag()->GetName()), "R");
    }
    // Replies without the declaration line: a one-line reply is reported as empty, and a reply of
    // several lines as an unrecognised version.
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request("<html>oops</html>"))), "Empty XML data");
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request("<html>\r\n<p>oops</p>\r\n</html>"))),
              "Unrecognised XML version");
}

// A reply of an error status is told by its status, whatever its body holds, unless the body is
// the service's own explained refusal.
TEST_F(SoapQueueTest, ErrorStatusesAreToldByTheirStatus)
{
    // A 500 carrying a well-formed success body still fails. A 413 whose body has its own Success
    // and ErrorPrefix is reported from that body, giving "too large Soap error:  1".
    struct Case {
        char const* status;
        std::string body;
        std::string error;
    } const cases[] = {
        {"500", "<html>oops</html>", "The service could not answer this request. HTTP status: 500"},
        {"503", "The service holds as many requests as it may\n",
         "The service could not answer this request. HTTP status: 503"},
        {"500", kHead + "<R>\r\n<Success>0</Success>\r\n</R>",
         "The service could not answer this request. HTTP status: 500"},
        {"404", "", "The service could not answer this request. HTTP status: 404"},
        {"413", kHead + "<R>\r\n<Success>1</Success>\r\n<ErrorPrefix>too large</ErrorPrefix>\r\n</R>",
         "too large Soap error:  1"},
        {"200", kHead + "<R>\r\n<Success>0</Success>\r\n</R>", ""},
    };
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    for (auto const& c : cases) {
        SoapHandle request = Request(c.body);
        // The handler copies this parameter into the response status; without it the server's
        // default status is used.
        request.GetItem()->AddParameter(u"status", S(c.status));
        EXPECT_EQ(ErrorText(queue->AddBlockingSoap(request)), c.error) << c.status << " " << c.body;
    }
}

TEST_F(SoapQueueTest, ReplyBytesAreReadAsTheyCame)
{
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    // Names with two-, three- and four-byte characters and an apostrophe; each is used as both a
    // value and an attribute value.
    std::string const names[] = {"Lady Macbeth", "O'Brien", "Zo\xc3\xab",
                                 "\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f", "\xf0\x9f\x8e\xad mask"};
    std::string body = kHead + "<R>\r\n<Success>0</Success>\r\n";
    for (auto const& name : names)
        body += "\t<Person name=\"" + name + "\">" + name + "</Person>\r\n";
    SoapHandle request = Request(body + "</R>\r\n");
    ASSERT_EQ(ErrorText(queue->AddBlockingSoap(request)), "");
    ZEP::XMLTag const* top = request.GetItem()->TopTag();
    // Six nested tags: Success first, then the five Person tags, which is why the loop below reads
    // index i + 1.
    ASSERT_EQ(top->NoOfNestedTags(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(U8(top->GetNestedTag(i + 1)->GetValue()), names[i]);
        EXPECT_EQ(U8(top->GetNestedTag(i + 1)->GetAttrVal(0)), names[i]);
    }

    // A reply nested too deep is refused with its reason.
    std::string deep = kHead + "<R>\r\n";
    // 20000 opening tags with no end tags. The reply fails on the depth limit rather than on a
    // missing end tag.
    for (size_t i = 0; i < 20000; ++i)
        deep += "<n>\r\n";
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request(deep))),
              "XML data nested deeper than " + std::to_string(ZEP::XML::kMaxDepth) + " levels");
}

TEST_F(SoapQueueTest, RawReplyGoesToTheResultFileAndSucceeds)
{
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    SoapHandle request = Request("<p>page é</p>");
    std::string const page = folder.Path("page.htm");
    // With a result file set, the reply need not be XML. Its text is written to the file, and the
    // request succeeds without a status check.
    request.GetItem()->SetHtmlResult(S(page));
    request.GetItem()->AddFileUploadParam(S(folder.Write("take.b64", "QUJD")));
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(request)), "");
    // The written file ends with a zero byte after the reply's UTF-8 text.
    EXPECT_EQ(testsupport::ReadFile(page), std::string("<p>page \xc3\xa9</p>") + '\0');
    EXPECT_EQ(uploads, "QUJD@take.b64");

    SoapHandle unwritable = Request("<p/>");
    unwritable.GetItem()->SetHtmlResult(S(folder.Path("no/such/folder/page.htm")));
    // A result path inside a missing folder gives an error; its text is not checked.
    EXPECT_NE(ErrorText(queue->AddBlockingSoap(unwritable)), "");
}

TEST_F(SoapQueueTest, RequestsWithoutARunningWorkerFailAtOnce)
{
    // Without a running worker, the call fails at once and nothing reaches the server.
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request(kHead + "<R />"))), "Request queue is not running");
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    EXPECT_TRUE(queue->Running());
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request(kHead + "<R>\r\n<Success>0</Success>\r\n</R>"))), "");
    EXPECT_EQ(ErrorText(queue->StopRunning()), "");
    EXPECT_FALSE(queue->Running());
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request(kHead + "<R />"))), "Request queue is not running");
    // Only the one request made while running reached the handler.
    EXPECT_EQ(order.size(), 1u);
}

TEST_F(SoapQueueTest, ConcurrentCallersAreServedOneAtATime)
{
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    std::vector<std::thread> callers;
    std::vector<std::string> results(4);
    for (int i = 0; i < 4; ++i) {
        // Each caller sends its own index as both the id and the reply's Id value, so a caller
        // that received another caller's reply would see the wrong number.
        callers.emplace_back([&, i] {
            SoapHandle request =
                Request(kHead + "<R>\r\n<Success>0</Success>\r\n<Id>" + std::to_string(i) + "</Id>\r\n</R>",
                        std::to_string(i));
            std::string error = ErrorText(queue->AddBlockingSoap(request));
            results[i] =
                error.empty() ? U8(request.GetItem()->TopTag()->FindNestedTag(u"Id")->GetValue()) : error;
        });
    }
    for (auto& t : callers)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i], std::to_string(i));
    EXPECT_EQ(order.size(), 4u);
    // A peak of 1 shows the server never had two of these requests at once, even though four
    // threads submitted together.
    EXPECT_EQ(maxInside, 1);
}

TEST_F(SoapQueueTest, StoppingServesWhatIsQueued)
{
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    std::string const ok = kHead + "<R>\r\n<Success>0</Success>\r\n</R>";
    SoapHandle first = Request(ok, "first");
    // The first request waits at the gate, so the three that follow have to queue behind it.
    first.GetItem()->AddParameter(u"hold", u"1");
    std::vector<std::thread> callers;
    std::vector<std::string> results(4, "unset");
    callers.emplace_back([&] { results[0] = ErrorText(queue->AddBlockingSoap(first)); });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (size_t i = 1; i < 4; ++i) {
        callers.emplace_back(
            [&, i] { results[i] = ErrorText(queue->AddBlockingSoap(Request(ok, std::to_string(i)))); });
        // Each caller is started only after the previous one is counted in Waiting, which fixes
        // their arrival order as 1, 2, 3.
        while (queue->Waiting() < i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // StopRunning runs on its own thread and the gate is opened only after it starts. All four
    // callers still succeed, in arrival order, so requests queued before the stop are served.
    std::thread stopper([&] { delete queue->StopRunning(); });
    server.Release();
    stopper.join();
    for (auto& t : callers)
        t.join();
    for (auto const& r : results)
        EXPECT_EQ(r, "");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "1", "2", "3"})); // arrival order
}

TEST_F(SoapQueueTest, CancellingTheRunningRequest)
{
    // Cancelling while no request is in flight has no visible effect.
    queue->CancelCallbackRequest(); // nothing running: nothing happens
    ASSERT_EQ(ErrorText(queue->StartRunning(client.get())), "");
    SoapHandle request = Request(kHead + "<R>\r\n<Success>0</Success>\r\n</R>");
    request.GetItem()->AddParameter(u"hold", u"1");
    std::string result = "unset";
    std::thread caller([&] { result = ErrorText(queue->AddBlockingSoap(request)); });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Cancelling while the request is held at the server makes the blocked caller return the
    // cancellation error; the server is still holding the request.
    queue->CancelCallbackRequest();
    caller.join();
    EXPECT_EQ(result, "Error reading requested data:  OPERATION CANCELLED");
    server.Release();
    // After the gate opens, the same queue serves a new request normally.
    EXPECT_EQ(ErrorText(queue->AddBlockingSoap(Request(kHead + "<R>\r\n<Success>0</Success>\r\n</R>"))), "");
}

TEST(SimpleSoap, RequestsAreNotCopied)
{
    SimpleSoap request(u"php/x.php", 3, u"s");
    request.AddParameter(u"a", u"1");
    EXPECT_EQ(request.QueryID(), 3u);
    // The sub ID followed by the URL: "s" + "php/x.php".
    EXPECT_EQ(U8(request.QuerySubID() + request.GetUrl()), "sphp/x.php");
    // A request has one owner: a copy does not build.
    static_assert(!std::is_copy_constructible_v<SimpleSoap> && !std::is_copy_assignable_v<SimpleSoap>);
}

} // namespace
