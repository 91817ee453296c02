/*
 * Tests HttpClient against a loopback server: the multipart body it builds, forms it refuses to
 * send, headers and URL prefix, time-outs, cancelling, Base64 replies, the reply size limit and
 * upload progress. The fixture initialises HTTP once for the whole suite, and each test gets a
 * temporary folder and its own LoopbackServer. Client makes a RecordingClient with a 5 second
 * connect time-out and a chosen transfer time-out. Results are compared as UTF-8 std::strings, and
 * errors through ErrorText, where an empty text means success. A separate HTTPS test makes its own
 * certificate and server.
 */
#include "zepxml/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zepgen/Encodings.h"
#include "zeputil/AppConfig.h"
#include <testsupport/LoopbackServer.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

using ZEP::ErrorInfo;
using ZEP::HttpClient;
using ZEP::String;

namespace {

// UTF-8 conversions between String and std::string, so expected bytes can be written as plain
// literals.
std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }
String S(std::string const& s) { return ZEP::FromStdUTF8(s); }

// The boundary that the expected bodies and the X-Form-Type header are built with; Body passes the
// same text to GetRequestBuffer.
std::string const B = "gc0p4Jq0M2Yt08jU534c0p";

using testsupport::ErrorText;

// Collects progress reports (made on the progress thread).
class RecordingClient : public HttpClient {
public:
    using HttpClient::HttpClient;
    // Runs on the progress thread while the test thread reads reports after Retrieve returns, so
    // every push is made under the mutex.
    void OnProgress(int percent) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(percent);
    }
    std::mutex mutex;
    std::vector<int> reports;
};

class HttpClientTest : public ::testing::Test {
protected:
    // An InitialiseHttp failure fails the suite before any test runs; TerminateHttp's error, if
    // any, is deleted unread.
    static void SetUpTestSuite() { ASSERT_EQ(ErrorText(HttpClient::InitialiseHttp()), ""); }
    static void TearDownTestSuite() { delete HttpClient::TerminateHttp(); }

    // host is "address:port"; the transfer time-out is in seconds, and the tests lower it to 1 to
    // force time-outs.
    std::unique_ptr<RecordingClient> Client(std::string const& host, unsigned long transfer = 15)
    {
        return std::make_unique<RecordingClient>(u"Quillora", S(host), false, 5, transfer);
    }

    // Builds the body without sending it. Any buffer that comes back is freed with delete[] even
    // on failure, and a failure is returned as "error: ..." so it can never equal an expected
    // body.
    std::string Body(HttpClient& client)
    {
        unsigned char const* buffer = nullptr;
        size_t length = 0;
        std::string error =
            ErrorText(client.GetRequestBuffer(String(u"gc0p4Jq0M2Yt08jU534c0p"), buffer, length));
        std::string body = buffer ? std::string(reinterpret_cast<char const*>(buffer), length) : "";
        delete[] buffer;
        return error.empty() ? body : "error: " + error;
    }

    testsupport::TempFolder folder;
    LoopbackServer server;
};

// The expected bytes of one text field: boundary line, three header lines, a blank line, then the
// value, with no trailing CRLF; the CRLF before the next part is added by the caller.
std::string Part(std::string const& name, std::string const& value)
{
    return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name +
        "\"\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + value;
}

// The head of the file part; the expected body appends the file's bytes unchanged, with no
// re-encoding.
std::string FilePart(std::string const& field, std::string const& name)
{
    return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + name +
        "\"\r\nContent-Type: application/base64\r\nContent-Transfer-Encoding: Base64\r\n\r\n";
}

// Each case fills the form, compares the built body, then checks that GetRequestBuffer emptied the
// fields and the upload path, so the next case starts from an empty form.
TEST_F(HttpClientTest, BodyBytes)
{
    // The file holds a CRLF and two non-ASCII bytes, showing that its content is copied byte for
    // byte.
    std::string const file = folder.Write("take.b64", "QUJD\r\n\x01\xff");
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        bool withFile;
        std::string body;
    } const cases[] = {
        {{{"a", "1"}, {"b", ""}, {"c", "2"}},
         true,
         Part("a", "1") + "\r\n" + Part("c", "2") + "\r\n" + FilePart("userfile", "take.b64") +
             "QUJD\r\n\x01\xff" + "\r\n--" + B + "--"},
        {{}, false, "\r\n--" + B + "--"},
        {{{"a", ""}, {"b", "ä"}}, false, "\r\n" + Part("b", "\xc3\xa4") + "\r\n--" + B + "--"},
        {{}, true, FilePart("userfile", "take.b64") + "QUJD\r\n\x01\xff\r\n--" + B + "--"},
    };
    // Only GetRequestBuffer is called, so the client never connects to this host.
    auto client = Client("127.0.0.1:1");
    for (auto const& c : cases) {
        for (auto const& f : c.fields) {
            client->fieldNames.Add(S(f.first));
            client->fieldValues.Add(S(f.second));
        }
        if (c.withFile) {
            client->uploadFilePath = S(file);
            client->uploadFieldName = u"userfile";
        }
        EXPECT_EQ(Body(*client), c.body);
        // Adds both sizes: 0 proves that both arrays were emptied.
        EXPECT_EQ(client->fieldNames.Size() + client->fieldValues.Size(), 0u);
        EXPECT_TRUE(client->uploadFilePath.IsEmpty());
    }
}

// A field value that holds the boundary, or a file name holding a quote, a newline or the
// boundary, is refused before anything is sent.
TEST_F(HttpClientTest, FormsThatWouldChangeTheirOwnLayoutAreRefused)
{
    std::atomic<int> requests{0};
    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        ++requests;
        res.set_content("ok", "text/plain");
    });
    server.Start();
    struct Case {
        std::string value;
        std::string fileName;
        std::string error;
    } const cases[] = {
        {"x\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"admin\"", "",
         "Form field contains the multipart boundary: f"},
        {"v", "a\".b64", "Upload file name cannot be sent in a form: a\".b64"},
        {"v", "a\nb.b64", "Upload file name cannot be sent in a form: a\nb.b64"},
        {"v", "a" + B, "Upload file name cannot be sent in a form: a" + B},
    };
    auto client = Client(server.Host());
    // Each case adds another field named "f", the name the first error text reports.
    for (auto const& c : cases) {
        client->fieldNames.Add(u"f");
        client->fieldValues.Add(S(c.value));
        if (!c.fileName.empty()) {
            client->uploadFilePath = S(folder.Write(c.fileName, "QUJD"));
            client->uploadFieldName = u"userfile";
        }
        String reply;
        EXPECT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), c.error);
    }
    // None of the refused forms reached the server.
    EXPECT_EQ(requests.load(), 0);
    String reply;
    // After the refusals, the same client still completes an ordinary request.
    EXPECT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    EXPECT_EQ(U8(reply), "ok");
}

TEST_F(HttpClientTest, PostsTheFormAndReadsTheReply)
{
    std::string seen;
    std::vector<int> ports;
    // Records the headers and form parts of the request, plus the client's port, which shows
    // whether both rounds used one connection.
    server.server.Post("/pre/php/t.php", [&](httplib::Request const& req, httplib::Response& res) {
        seen = req.get_header_value("X-Form-Type") + "|" + req.get_header_value("User-Agent") + "|" +
            req.get_header_value("Referer") + "|" + req.get_header_value("Accept");
        for (auto const& f : FormParts(req.body, B))
            seen += "|" + f.first + "=" + f.second;
        ports.push_back(req.remote_port);
        res.set_content("<?xml version=\"1.0\"?>\r\n<R>\xc3\xa9\xe2\x82\xac</R>\r\n", "text/xml");
    });
    server.Start();
    auto client = Client(server.Host());
    client->AddUrlPrefix(u"other/");
    // A second AddUrlPrefix replaces the first, so the posted path is "pre/php/t.php".
    client->AddUrlPrefix(u"pre/");
    EXPECT_EQ(U8(client->UrlPrefix()), "pre/");
    for (int round = 0; round < 2; ++round) {
        client->fieldNames.Add(u"name");
        client->fieldValues.Add(u"Zoë");
        client->uploadFilePath = S(folder.Write("up.txt", "QUJD"));
        client->uploadFieldName = u"userfile";
        String reply;
        ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
        // The reply's UTF-8 bytes come back as the same text after the String round trip.
        EXPECT_EQ(U8(reply), "<?xml version=\"1.0\"?>\r\n<R>\xc3\xa9\xe2\x82\xac</R>\r\n");
        EXPECT_EQ(U8(client->requestURL), "pre/php/t.php");
    }
    EXPECT_EQ(seen,
              "multipart/form-data; boundary=" + B +
                  "|Quillora|Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; WOW64; SV1; .NET CLR "
                  "2.0.50727; .NET CLR 3.0.04506.30; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)|"
                  "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
                  "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, "
                  "application/xaml+xml, application/vnd.ms-xpsdocument, application/x-ms-xbap, "
                  "application/x-ms-application, */*"
                  "|name=Zo\xc3\xab|userfile=QUJD@up.txt");
    ASSERT_EQ(ports.size(), 2u);
    // Equal remote ports across the two rounds mean the connection was kept alive between
    // requests.
    EXPECT_EQ(ports[0], ports[1]); // the connection was kept
}

TEST_F(HttpClientTest, StalledServerTimesOutAndTheNextRequestReconnects)
{
    std::atomic<bool> stall{true};
    std::vector<int> ports;
    server.server.Post("/php/t.php", [&](httplib::Request const& req, httplib::Response& res) {
        ports.push_back(req.remote_port);
        // exchange makes only the first request hold, so the second is answered at once.
        if (stall.exchange(false))
            server.Hold();
        res.set_content("fine", "text/plain");
    });
    server.Start();
    // A transfer time-out of 1 second, which the held handler outlasts.
    auto client = Client(server.Host(), 1);
    String reply;
    EXPECT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "Timed out reading requested data");
    // Lets the held handler finish so the server can serve the next connection.
    server.Release();
    ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    EXPECT_EQ(U8(reply), "fine");
    ASSERT_EQ(ports.size(), 2u);
    // Different ports show that the second request opened a new connection after the time-out.
    EXPECT_NE(ports[0], ports[1]);
}

TEST_F(HttpClientTest, SlowButSteadyReplyOutlastsTheTransferTimeOut)
{
    // Eight pieces 250 ms apart: twice the one-second time-out in all, never a second idle.
    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            sink.write("abcd", 4);
            // offset counts the bytes already written: the eighth call starts at 28, and 28 + 4 =
            // 32 ends the reply.
            if (offset + 4 >= 32)
                sink.done();
            return true;
        });
    });
    server.Start();
    // Each 250 ms gap is shorter than the 1 second time-out, so the client keeps reading although
    // the whole reply takes about 2 seconds.
    auto client = Client(server.Host(), 1);
    String reply;
    ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    EXPECT_EQ(U8(reply), "abcdabcdabcdabcdabcdabcdabcdabcd");
}

TEST_F(HttpClientTest, RequestsStartNoThread)
{
    // The threads of the process while the server handles a request on a kept-alive connection.
    auto threads = [] {
        // Linux only: reads the "Threads:" line of /proc/self/status.
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                return std::stoi(line.substr(8));
        return -1;
    };
    std::atomic<int> during{0};
    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        during = threads();
        res.set_content("ok", "text/plain");
    });
    server.Start();
    auto client = Client(server.Host());
    String reply;
    // The first request opens the connection, so the counts taken inside the loop compare requests
    // on a kept connection only.
    ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    for (int i = 0; i < 3; ++i) {
        int const before = threads();
        ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
        // The thread count seen inside the handler equals the count just before Retrieve, so the
        // request added no thread.
        EXPECT_EQ(during.load(), before);
    }
}

TEST_F(HttpClientTest, FailuresBeforeSendingKeepTheirTexts)
{
    // A refused connection fails before the form is used: the caller can send it again as it is.
    auto refused = Client("127.0.0.1:" + std::to_string(RefusingPort()));
    refused->fieldNames.Add(u"kept");
    refused->fieldValues.Add(u"1");
    std::string const upload = folder.Write("kept.b64", "QUJD");
    refused->uploadFilePath = S(upload);
    refused->uploadFieldName = u"userfile";
    String reply(u"untouched");
    // The error comes from the connect step, before the form is used.
    EXPECT_EQ(ErrorText(refused->Retrieve(u"php/t.php", reply)),
              "Can't connect to web site:  CANNOT CONNECT");
    EXPECT_EQ(U8(reply), "untouched");
    // The fields, the upload path and its field name are all still in place, so the same form can
    // be sent again.
    ASSERT_EQ(refused->fieldNames.Size(), 1u);
    ASSERT_EQ(refused->fieldValues.Size(), 1u);
    EXPECT_EQ(U8(refused->fieldNames[0]) + "=" + U8(refused->fieldValues[0]), "kept=1");
    EXPECT_EQ(U8(refused->uploadFilePath), upload);
    EXPECT_EQ(U8(refused->uploadFieldName), "userfile");
    EXPECT_FALSE(refused->RequestCancelled());

    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server.Start();
    auto client = Client(server.Host());
    client->uploadFilePath = S(folder.Path("missing.b64"));
    client->uploadFieldName = u"userfile";
    // A missing upload file fails the request and makes the client forget the path (next line), so
    // the following request goes out without it.
    EXPECT_NE(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    EXPECT_TRUE(client->uploadFilePath.IsEmpty());
    ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
    EXPECT_EQ(U8(reply), "ok");
}

TEST_F(HttpClientTest, CancelEndsTheWaitingStep)
{
    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        server.Hold();
        res.set_content("late", "text/plain");
    });
    server.Start();
    // A 60 second transfer time-out, so only the cancel can end the wait.
    auto client = Client(server.Host(), 60);
    std::thread canceller([&] {
        // Waits until the request has gone 100 ms without a byte moving, which means it is blocked
        // on the held server, then cancels from another thread.
        while (client->IdleMillis() < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        delete client->CancelRequest();
    });
    String reply;
    EXPECT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)),
              "Error reading requested data:  OPERATION CANCELLED");
    canceller.join();
    // Release comes after join, once the client has stopped waiting, so the held handler can
    // return.
    server.Release();
}

TEST_F(HttpClientTest, Base64Replies)
{
    std::string bytes;
    for (int i = 0; i < 76800; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    std::string encoded(ZEP::CalculateRequiredEncodeOutputBufferSize(76800), '\0');
    ZEP::Base64EncodeBuffer(bytes.data(), 76800, &encoded[0]);
    // The output is cut at its first zero byte; 76800 bytes encode to 76800 / 3 * 4 = 102400
    // characters, exactly the 102400-byte step of the first round.
    encoded.resize(encoded.find('\0')); // exactly 102400 characters
    ASSERT_EQ(encoded.size(), 102400u);
    server.server.Post("/php/b.php", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content(encoded, "text/plain");
    });
    server.server.Post("/php/e.php", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content("", "text/plain");
    });
    server.Start();
    auto client = Client(server.Host());
    // One step that fits the whole reply at once, and a small one that makes the buffer grow many
    // times.
    for (unsigned long step : {102400ul, 4096ul}) {
        unsigned char* data = nullptr;
        size_t length = 0;
        ASSERT_EQ(ErrorText(client->RetrieveBase64(step, u"php/b.php", data, length)), "");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), bytes);
        delete[] data;
    }
    unsigned char marker = 0;
    unsigned char* data = &marker;
    size_t length = 77;
    // A step of 0 reads the reply and drops it: data and length keep their earlier values.
    ASSERT_EQ(ErrorText(client->RetrieveBase64(0, u"php/b.php", data, length)), "");
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(length, 77u);
    // An empty reply decodes to a length of 0.
    ASSERT_EQ(ErrorText(client->RetrieveBase64(64, u"php/e.php", data, length)), "");
    EXPECT_EQ(length, 0u);
    delete[] data;
}

TEST_F(HttpClientTest, RepliesBeyondTheConfiguredLimitAreRefused)
{
    server.server.Post("/php/r.php", [&](httplib::Request const& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(FormParts(req.body, B)["n"]), 'x'), "text/plain");
    });
    server.Start();
    auto client = Client(server.Host());
    // The built-in limit is 64 << 20 = 67108864 bytes.
    EXPECT_EQ(client->maxReplySize, 64u << 20);

    ZEP::FileTreeConfig config(S(folder.Root()));
    ASSERT_EQ(ErrorText(config.CheckExists(false)), "");
    // With no entry in the store, ReadReplyLimit writes the default there and keeps the same
    // limit.
    ASSERT_EQ(ErrorText(client->ReadReplyLimit(config)), "");
    EXPECT_EQ(client->maxReplySize, 64u << 20); // the default, now kept in the store
    EXPECT_EQ(U8(config.GetReadOnlyString(u"Application", u"Max Reply Size")), "67108864");

    // The limit is inclusive (1000 bytes pass, 1001 fail), a limit of 0 lets only an empty reply
    // through, and the largest 32-bit limit still works. Each case runs through both Retrieve and
    // RetrieveBase64, which share the limit.
    struct Case {
        char const* limit;
        size_t reply;
        std::string error;
    } const cases[] = {
        {"1000", 1000, ""},
        {"1000", 1001, "Reply from web site is larger than the limit of 1000 bytes"},
        {"1000", 300000, "Reply from web site is larger than the limit of 1000 bytes"},
        {"0", 1, "Reply from web site is larger than the limit of 0 bytes"},
        {"0", 0, ""},
        {"4294967295", 250000, ""}, // the largest limit leaves room for the terminator
    };
    for (auto const& c : cases) {
        ASSERT_EQ(ErrorText(config.WriteProfileStr(u"Application", u"Max Reply Size", S(c.limit))), "");
        ASSERT_EQ(ErrorText(client->ReadReplyLimit(config)), "");
        for (bool base64 : {false, true}) {
            client->fieldNames.Add(u"n");
            client->fieldValues.Add(S(std::to_string(c.reply)));
            std::string error;
            if (base64) {
                unsigned char* data = nullptr;
                size_t length = 0;
                error = ErrorText(client->RetrieveBase64(4096, u"php/r.php", data, length));
                delete[] data;
            } else {
                String reply;
                error = ErrorText(client->Retrieve(u"php/r.php", reply));
                if (error.empty()) {
                    EXPECT_TRUE(U8(reply) == std::string(c.reply, 'x'));
                }
            }
            EXPECT_EQ(error, c.error) << c.limit << " " << c.reply << " " << base64;
        }
    }
    // A word, a negative number, 2^32, a unit suffix and a leading space are all refused.
    for (char const* bad : {"lots", "-1", "4294967296", "12 MB", " 7"}) {
        ASSERT_EQ(ErrorText(config.WriteProfileStr(u"Application", u"Max Reply Size", S(bad))), "");
        EXPECT_EQ(ErrorText(client->ReadReplyLimit(config)),
                  "Max Reply Size in section Application is not a number of bytes up to 4294967295: " +
                      std::string(bad));
        // 4294967295 is still the limit set by the last case above.
        EXPECT_EQ(client->maxReplySize, 4294967295u); // a bad entry changes nothing
    }
}

TEST_F(HttpClientTest, ProgressRisesToHundred)
{
    server.server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server.Start();
    auto client = Client(server.Host());
    std::string const file = folder.Write("big.b64", std::string(300000, 'Q'));
    // The second row expects less than one byte per poll: the report must still reach 100.
    for (uint64_t expected : {uint64_t{300000}, uint64_t{5}}) {
        client->uploadFilePath = S(file);
        client->uploadFieldName = u"userfile";
        client->expectedUploadSize = expected;
        client->expectedUploadTime = 200;
        client->progressInterval = 20;
        client->reports.clear();
        String reply;
        ASSERT_EQ(ErrorText(client->Retrieve(u"php/t.php", reply)), "");
        // The request resets expectedUploadSize to 0, so each round sets it again.
        EXPECT_EQ(client->expectedUploadSize, 0u);
        std::vector<int> const& r = client->reports;
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.front(), 0);
        EXPECT_EQ(r.back(), 100);
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LT(r[i - 1], r[i]);
        size_t total = 0;
        // After the request, the bytes sent equal the total; the total is above the file's 300000
        // bytes because the form heads are counted too.
        EXPECT_EQ(client->GetBytesTransferred(total), total);
        EXPECT_GT(total, 300000u);
    }
}

} // namespace

namespace {

TEST(HttpsClient, UntrustedCertificateIsRefused)
{
    // This test uses no fixture, so it initialises HTTP itself; any error is deleted unread.
    delete HttpClient::InitialiseHttp();
    testsupport::TempFolder folder;
    std::string const cert = folder.Path("cert.pem"), key = folder.Path("key.pem");
    std::string const command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "openssl cannot make a certificate here";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    std::atomic<int> served{0};
    server.Post("/php/t.php", [&](httplib::Request const&, httplib::Response& res) {
        ++served;
        res.set_content("secret", "text/plain");
    });
    // bind_to_any_port returns the port it chose, and the client connects to that port.
    int const port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    HttpClient client(u"Quillora", S("127.0.0.1:" + std::to_string(port)), true, 5, 15);
    String reply;
    EXPECT_EQ(ErrorText(client.Retrieve(u"php/t.php", reply)),
              "Can't connect to web site:  INTERNET INVALID CA");
    // The handshake failed before any request was made, so the handler never ran.
    EXPECT_EQ(served.load(), 0);
    server.stop();
    thread.join();
    delete HttpClient::TerminateHttp();
}

} // namespace
