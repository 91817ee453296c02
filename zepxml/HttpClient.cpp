// The HTTP client: builds the multipart body, runs a request (with a progress thread when upload
// progress is asked for), and drops the connection after any failure.
#include "zepxml/HttpClient.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/CurlSession.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/Thread.h"
#include "zeputil/AppConfig.h"
#include "zeputil/SystemHelpers.h"

namespace ZEP {

namespace {

// The first call, with no buffer, returns the size including the terminating NUL. The second call
// writes into the grown string, and the NUL is then cut. For example, "ab" gives n = 3, writes
// three bytes and keeps two.
void AppendUTF8(std::string& out, String const& text)
{
    size_t const n = EncodeToUTF8(text, nullptr, false);
    size_t const at = out.size();
    out.resize(at + n);
    EncodeToUTF8(text, &out[at], false);
    out.resize(at + n - 1); // without the NUL
}

// Find returns a negative index when part is absent.
bool Contains(String const& text, String const& part) { return text.Find(part, 0) >= 0; }

// Reports upload progress at the expected pace, never ahead of what was really written.
class ProgressReporter : public Thread {
public:
    // An interval of 0 becomes 1, so the division in OnSignalled never divides by zero.
    ProgressReporter(HttpClient* owner, uint64_t size, uint32_t time, uint32_t interval)
        : Thread("LocalThread 2", new Event(true), false)
        , client(owner)
        , expectedSize(size)
        , expectedTime(time)
        , pollInterval(interval ? interval : 1)
    {
    }

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override
    {
        // The number of paced reports expected within the upload time. For example, time 1000 and
        // interval 100 give 11 polls, and a size of 1100 gives a share of 100 per poll.
        uint64_t const polls = expectedTime / pollInterval + 1;
        uint64_t const share = expectedSize / polls;
        SVArray<Event*, Event*> events;
        events.Add(GetRequestStopEvent());
        // Starts at 0 before any bytes are counted.
        client->OnProgress(0);
        int last = 0;
        uint64_t n = 0;
        for (bool more = true; more;) {
            // The stop event is the only event, at index 0. A result of 0 ends the loop after one
            // last report.
            if (WaitOnEvents(events, static_cast<int>(pollInterval)) == 0)
                more = false;
            size_t total = 0;
            size_t const sent = client->GetBytesTransferred(total);
            ++n;
            // Past the expected time the report follows what was really written, so that it
            // reaches 100 when the body is out even if far more was sent than expected.
            uint64_t const paced = n <= polls ? n * share : sent;
            uint64_t const shown = sent < paced ? sent : paced;
            // With no body size known yet, nothing is reported, which avoids dividing by zero. The
            // loop still ends if a stop was seen.
            if (total == 0)
                continue;
            // For example, 550 shown of 1100 gives 50.
            double p = static_cast<double>(shown) * 100.0 / static_cast<double>(total);
            int percent = p >= 100.0 ? 100 : static_cast<int>(p);
            // Only increases are reported, so the client sees each percentage at most once and
            // never a drop.
            if (percent > last) {
                last = percent;
                client->OnProgress(percent);
            }
            if (percent >= 100)
                more = false;
        }
        finished = true;
        return nullptr;
    }

private:
    // Not owned. SendPost deletes the reporter before it returns, so this pointer never outlives
    // the request.
    HttpClient* client;
    uint64_t expectedSize;
    uint64_t expectedTime;
    uint64_t pollInterval;
};

} // namespace

HttpClientBase::HttpClientBase(String agent, String hostName, bool secure, uint32_t connectMs,
                               uint32_t transferMs)
    : userAgent(agent)
    , host(hostName)
    , https(secure)
    , connectTimeout(connectMs)
    , transferTimeout(transferMs)
{
    // Both arrays grow 16 entries at a time.
    fieldNames.SetCapacityIncrease(16);
    fieldValues.SetCapacityIncrease(16);
}

HttpClientBase::~HttpClientBase() {}

// Runs after every attempt to build a body, whether it succeeds or not, so each form is sent at
// most once.
void HttpClientBase::ClearFormFields()
{
    fieldNames.Truncate(0);
    fieldValues.Truncate(0);
    uploadFilePath.SetEmpty();
    uploadFieldName.SetEmpty();
}

// The base class ignores progress; HttpClient's reporter thread calls it.
void HttpClientBase::OnProgress(int) {}

ErrorInfo* HttpClientBase::ReadReplyLimit(ConfigBase& config)
{
    String defaultLimit;
    defaultLimit << kDefaultMaxReplySize;
    String text;
    ErrorInfo* error = config.TestProfileString(u"Application", u"Max Reply Size", text, defaultLimit);
    if (error)
        return error;
    // A whole number of bytes that fits the limit; anything else would refuse every reply or none.
    std::string const digits = ToStdUTF8(text);
    // At most 10 digits keeps the value below 10^10, so the uint64_t cannot overflow before the
    // UINT32_MAX test. For example, "4294967296" has ten digits but is still refused. Empty text,
    // signs and spaces are refused too.
    bool valid = !digits.empty() && digits.size() <= 10;
    uint64_t limit = 0;
    for (char c : digits) {
        valid = valid && c >= '0' && c <= '9';
        limit = limit * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!valid || limit > UINT32_MAX)
        return MakeError(u"Max Reply Size in section Application is not a number of bytes up to 4294967295:",
                         text);
    maxReplySize = static_cast<uint32_t>(limit);
    return nullptr;
}

HttpClient::HttpClient(String agent, String hostName, bool secure, unsigned long connectSeconds,
                       unsigned long transferSeconds)
    : HttpClientBase(agent, hostName, secure, static_cast<uint32_t>(connectSeconds * 1000),
                     static_cast<uint32_t>(transferSeconds * 1000))
    , imp(nullptr)
{
    // Created only after the base part exists, with a back pointer to this client. The destructor
    // deletes it.
    imp = new HttpClientImp(this);
}

HttpClient::~HttpClient() { delete imp; }

ErrorInfo* HttpClient::InitialiseHttp()
{
    // An empty message means the global start succeeded.
    std::string const failure = platform::http::GlobalStart();
    return failure.empty() ? nullptr : MakeError(FromStdUTF8(failure));
}

ErrorInfo* HttpClient::TerminateHttp()
{
    platform::http::GlobalStop();
    return nullptr;
}

size_t HttpClient::GetBytesTransferred(size_t& total)
{
    // The lock is needed because the reporter thread reads these counters while the transfer
    // updates them.
    CritSectionLock lock(&counterSection);
    total = static_cast<size_t>(bytesTotal);
    return static_cast<size_t>(bytesSent);
}

void HttpClient::UpdateBytesTransferred(size_t sent, size_t total)
{
    CritSectionLock lock(&counterSection);
    bytesSent = sent;
    bytesTotal = total;
}

ErrorInfo* HttpClient::CancelRequest() { return imp->Cancel(); }

bool HttpClient::RequestCancelled() { return imp->IsCancelled(); }

// On success, buffer points to memory allocated with new[] that the caller must free, and length
// is its size. On any error, both stay null and 0.
ErrorInfo* HttpClient::GetRequestBuffer(String const& boundary, unsigned char const*& buffer, size_t& length)
{
    buffer = nullptr;
    length = 0;
    String const crlf(u"\r\n");

    // A value holding the boundary, or a file name that could end its header line or its
    // quotes, would change the form the server reads: such a form is not sent.
    ErrorInfo* refusal = nullptr;
    for (size_t i = 0; i < fieldValues.Size() && !refusal; ++i) {
        if (Contains(fieldValues[i], boundary))
            refusal = MakeError(u"Form field contains the multipart boundary:",
                                i < fieldNames.Size() ? fieldNames[i] : String());
    }
    String const fileName = RemoveLeadPath(uploadFilePath);
    if (!refusal && !uploadFilePath.IsEmpty() &&
        (Contains(fileName, boundary) || Contains(fileName, u"\"") || Contains(fileName, u"\r") ||
         Contains(fileName, u"\n")))
        refusal = MakeError(u"Upload file name cannot be sent in a form:", fileName);
    if (refusal) {
        ClearFormFields();
        return refusal;
    }

    // The text before the file's bytes and the text after them; the file is read straight into
    // the body between the two. Each field's text is encoded once, straight into the body's bytes.
    std::string head;
    std::string const opening = "--" + ToStdUTF8(boundary) + "\r\nContent-Disposition: form-data; name=\"";
    // Only name/value pairs are written, so any extra entries in the longer array are ignored.
    size_t const count = fieldNames.Size() < fieldValues.Size() ? fieldNames.Size() : fieldValues.Size();
    for (size_t i = 0; i < count; ++i) {
        // A field with an empty value produces no part at all.
        if (fieldValues[i].IsEmpty())
            continue;
        if (i > 0)
            head += "\r\n";
        head += opening;
        AppendUTF8(head, fieldNames[i]);
        head += "\"\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        AppendUTF8(head, fieldValues[i]);
    }

    std::unique_ptr<ReadableFile> file;
    size_t fileSize = 0;
    ErrorInfo* error = nullptr;
    if (!uploadFilePath.IsEmpty()) {
        String block;
        // The separating CRLF comes first only when any field names exist.
        if (fieldNames.Size() > 0)
            block << crlf;
        block << u"--" << boundary << crlf << u"Content-Disposition: form-data; name=\"" << uploadFieldName
              << u"\"; filename=\"" << fileName << u"\"" << crlf << u"Content-Type: application/base64"
              << crlf << u"Content-Transfer-Encoding: Base64" << crlf << crlf;
        AppendUTF8(head, block);
        file = std::make_unique<ReadableFile>(uploadFilePath, nullptr);
        error = file->Open();
        if (!error)
            fileSize = static_cast<size_t>(file->GetFileSize());
    }

    std::string tail;
    String closing;
    closing << crlf << u"--" << boundary << u"--";
    AppendUTF8(tail, closing);

    // For example, a 300-byte head, a 1000-byte file and a 40-byte tail make a 1340-byte body.
    size_t const total = head.size() + fileSize + tail.size();
    std::unique_ptr<unsigned char[]> body;
    if (!error) {
        body.reset(new unsigned char[total]);
        std::memcpy(body.get(), head.data(), head.size());
        if (fileSize)
            error = file->ReadFile(body.get() + head.size(), fileSize);
        std::memcpy(body.get() + head.size() + fileSize, tail.data(), tail.size());
    }
    if (file)
        DiscardError(file->Close()); // only read: closing loses nothing
    ClearFormFields();
    if (error)
        return error;
    // Ownership passes to the caller. On the error paths above, unique_ptr frees the body.
    buffer = body.release();
    length = total;
    return nullptr;
}

ErrorInfo* HttpClient::Retrieve(String url, String& reply)
{
    unsigned char* data = nullptr;
    size_t length = 0;
    // A bufferStep of 0 and a non-null reply make DoRetrieve read the reply as text.
    return DoRetrieve(0, url, &reply, data, length);
}

ErrorInfo* HttpClient::RetrieveRaw(String url, unsigned char*& data, size_t& length)
{
    data = nullptr;
    length = 0;
    // A null reply selects the raw-byte read.
    return DoRetrieve(0, url, nullptr, data, length);
}

ErrorInfo* HttpClient::RetrieveBase64(unsigned long bufferStep, String url, unsigned char*& data,
                                      size_t& length)
{
    String dropped;
    // A nonzero step takes precedence over the text read. With a step of 0, the reply would go
    // into the discarded string and data would stay untouched.
    return DoRetrieve(bufferStep, url, &dropped, data, length);
}

ErrorInfo* HttpClient::DoRetrieve(unsigned long bufferStep, String url, String* reply, unsigned char*& data,
                                  size_t& length)
{
    // Each request URL is urlPrefix followed by the given url.
    requestURL = urlPrefix + url;
    // The client connects on first use and keeps the connection until a request fails.
    if (!connected) {
        ErrorInfo* error = imp->Connect();
        if (error)
            return error;
        connected = true;
    }

    // Every step of the transport bounds its own wait by the transfer time-out, and cancels the
    // request when it runs out: no thread watches the request.
    replyStatus = 0;
    ErrorInfo* error = imp->PrepareRequestBody();
    if (!error)
        error = SendPost(requestURL);
    if (!error) {
        if (bufferStep != 0)
            error = imp->ReadReplyBytes(static_cast<uint32_t>(bufferStep), data, length);
        else if (reply)
            error = imp->ReadReplyText(*reply);
        else
            error = imp->ReadReplyRaw(data, length);
        // The status is read only after the post has been sent.
        replyStatus = imp->ReplyStatus();
    }

    // The request is always closed, and its error is joined to any earlier one.
    error = SafeConcat(error, imp->CloseRequest());
    // Any failure cancels the request, drops the connection and clears connected, so the next call
    // reconnects.
    if (error) {
        DiscardError(CancelRequest()); // cancelling cannot fail; error says what failed
        error = SafeConcat(error, imp->Disconnect());
        connected = false;
    }
    return error;
}

ErrorInfo* HttpClient::SendPost(String url)
{
    ProgressReporter* progress = nullptr;
    // A reporter runs only when an expected upload size is set. The size is reset to 0 afterwards,
    // so it must be set again for each request.
    if (expectedUploadSize != 0) {
        progress = new ProgressReporter(this, expectedUploadSize, expectedUploadTime, progressInterval);
        ErrorInfo* error = progress->StartRunning();
        if (error) {
            delete progress;
            expectedUploadSize = 0;
            return error;
        }
    }
    ErrorInfo* error = imp->SendRequest(url);
    if (progress) {
        // After a failed send the reporter is stopped. After a successful one the code waits for
        // it to end, which its loop does once it reports 100 or sees a stop.
        if (error)
            progress->BlockingStopRunning();
        else
            progress->AwaitStoppedRunning();
        // Deleted here, before the method returns, so its pointer to this client is never used
        // afterwards.
        delete progress;
        expectedUploadSize = 0;
    }
    return error;
}

} // namespace ZEP
