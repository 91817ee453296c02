// The transport under the HTTP client: one POST exchange in steps over the platform session,
// each step with its own error texts and time-outs.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/CurlSession.h"
#include "zepgen/Encodings.h"
#include "zepxml/HttpClient.h"

namespace ZEP {

namespace {

// Guards the cancelled mark and the request of every transport.
CritSection& FileHandleSection()
{
    // One section shared by every transport, built on first use, so a Cancel from another thread
    // and the closing of the request in the destructor, Disconnect or CloseRequest never run at
    // the same time.
    static CritSection section("fileHandleSection");
    return section;
}

// One entry of the table that ErrorText searches: a numeric outcome code and the text shown for
// it.
struct InternetError {
    uint32_t code;
    char16_t const* text;
};

// Searched from the start by ErrorText, and only for codes from 12000 to 12192. A code in that
// range that has no entry here, such as 12035, gets a general text instead.
InternetError const kInternetErrors[] = {
    {12001, u"INTERNET OUT OF HANDLES"},
    {12002, u"INTERNET_TIMEOUT"},
    {12003, u"EXTENDED ERROR"},
    {12004, u"INTERNET INTERNAL ERROR"},
    {12005, u"INVALID URL"},
    {12006, u"INTERNET UNRECOGNIZED SCHEME"},
    {12007, u"Problem accessing the Internet. UNRESOLVED URL"},
    {12008, u"INTERNET PROTOCOL NOT FOUND"},
    {12009, u"INVALID OPTION"},
    {12010, u"BAD OPTION LENGTH"},
    {12011, u"OPTION NOT SETTABLE"},
    {12012, u"INTERNET SHUTDOWN"},
    {12013, u"INCORRECT USER NAME"},
    {12014, u"INCORRECT PASSWORD"},
    {12015, u"LOGIN FAILURE"},
    {12016, u"INVALID OPERATION"},
    {12017, u"OPERATION CANCELLED"},
    {12018, u"INCORRECT HANDLE TYPE"},
    {12019, u"INCORRECT HANDLE STATE"},
    {12020, u"NOT PROXY REQUEST"},
    {12021, u"REGISTRY VALUE NOT FOUND"},
    {12022, u"BAD REGISTRY PARAMETER"},
    {12023, u"NO DIRECT ACCESS"},
    {12024, u"INTERNET NO CONTEXT"},
    {12025, u"INTERNET NO CALLBACK"},
    {12026, u"INTERNET REQUEST PENDING"},
    {12027, u"INTERNET INCORRECT FORMAT"},
    {12028, u"ITEM NOT FOUND"},
    {12029, u"CANNOT CONNECT"},
    {12030, u"CONNECTION ABORTED"},
    {12031, u"CONNECTION RESET"},
    {12032, u"INTERNET FORCE RETRY"},
    {12033, u"INVALID PROXY REQUEST"},
    {12034, u"INTERNET NEED UI"},
    {12036, u"INTERNET HANDLE EXISTS"},
    {12037, u"INTERNET SEC CERT DATE INVALID"},
    {12038, u"INTERNET SEC CERT CN INVALID"},
    {12039, u"HTTP TO_HTTPS ON REDIR"},
    {12040, u"HTTPS TO HTTP ON REDIR"},
    {12041, u"INTERNET MIXED SECURITY"},
    {12042, u"INTERNET CHG POST IS NON SECURE"},
    {12043, u"INTERNET POST IS NON SECURE"},
    {12044, u"INTERNET CLIENT _AUTH CERT NEEDED"},
    {12045, u"INTERNET INVALID CA"},
    {12046, u"INTERNET CLIENT AUTH  NOT SETUP"},
    {12047, u"INTERNET ASYNC THREAD FAILED"},
    {12048, u"INTERNET_REDIRECT_SCHEME_CHANGE"},
    {12049, u"INTERNET DIALOG PENDING"},
    {12050, u"INTERNET RETRY DIALOG"},
    {12052, u"INTERNET HTTPS HTTP SUBMIT REDIR"},
    {12053, u"INTERNET INSERT CDROM"},
    {12110, u"FTP TRANSFER IN PROGRESS"},
    {12111, u"FTP DROPPED"},
    {12112, u"FTP NO PASSIVE MODE"},
    {12150, u"HTTP HEADER NOT FOUND"},
    {12151, u"HTTP DOWNLEVEL SERVER"},
    {12152, u"INVALID SERVER RESPONSE"},
    {12153, u"INVALID HEADER"},
    {12154, u"INVALID QUERY REQUEST"},
    {12155, u"HTTP HEADER ALREADY EXISTS"},
    {12156, u"HTTP REDIRECT FAILED"},
    {12157, u"INTERNET SECURITY CHANNEL ERROR"},
    {12158, u"INTERNET UNABLE TO CACHE FILE"},
    {12159, u"TCPIP NOT INSTALLED"},
    {12160, u"HTTP NOT REDIRECTED"},
    {12161, u"COOKIE NEEDS CONFIRMATION"},
    {12162, u"COOKIE DECLINED"},
    {12163, u"DISCONNECTED"},
    {12164, u"INTERNET SERVER UNREACHABLE"},
    {12165, u"INTERNET PROXY SERVER UNREACHABLE"},
    {12166, u"BAD AUTO PROXY SCRIPT"},
    {12167, u"UNABLE TO DOWNLOAD SCRIPT"},
    {12168, u"HTTP REDIRECT NEEDS CONFIRMATION"},
    {12169, u"INTERNET SEC INVALID CERT"},
    {12170, u"INTERNET SEC CERT REVOKED"},
    {12171, u"INTERNET FAILED DUE TO SECURITY CHECK"},
};

char const kReferrer[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; WOW64; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.30; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

char const* const kAcceptTypes[] = {"image/gif",
                                    "image/x-xbitmap",
                                    "image/jpeg",
                                    "image/pjpeg",
                                    "application/x-shockwave-flash",
                                    "application/vnd.ms-powerpoint",
                                    "application/vnd.ms-excel",
                                    "application/msword",
                                    "application/xaml+xml",
                                    "application/vnd.ms-xpsdocument",
                                    "application/x-ms-xbap",
                                    "application/x-ms-application",
                                    "*/*"};

// The error of a step: its prefix and the text of the failure.
[[nodiscard]] ErrorInfo* StepError(char16_t const* prefix, platform::http::Outcome const& o)
{
    // The message is the prefix followed by ErrorText of the outcome. For example, the prefix
    // "Error sending request: " with code 12029 gives "Error sending request: CANNOT CONNECT",
    // while a code outside the table's range shows the outcome's own detail, converted from UTF-8.
    return MakeError(String(prefix), HttpClientImp::ErrorText(o.code, FromStdUTF8(o.detail)));
}

// The error of connecting to the host; null when it succeeded.
[[nodiscard]] ErrorInfo* ConnectionError(platform::http::Outcome const& o)
{
    // A success gives null, so callers can return the result directly as their error.
    if (o.ok())
        return nullptr;
    // A time-out gets a text of its own, with no code shown.
    if (o.kind == platform::http::Outcome::TimedOut)
        return MakeError(u"Timed out connecting to web site.");
    return StepError(u"Can't connect to web site: ", o);
}

} // namespace

String const& HttpClientImp::Boundary()
{
    // The same boundary goes into the Content-Type header in SendRequest and to GetRequestBuffer
    // in PrepareRequestBody. The body is split at the boundary that the header names, so both must
    // use this one value.
    static String const boundary(u"gc0p4Jq0M2Yt08jU534c0p");
    return boundary;
}

String HttpClientImp::ErrorText(uint32_t code, String const& detail)
{
    // For example, 12002 gives "INTERNET_TIMEOUT", 12035 gives "Unspecified Internet error", and
    // 404 gives the detail unchanged.
    if (code >= 12000 && code <= 12192) {
        for (InternetError const& e : kInternetErrors)
            if (e.code == code)
                return String(e.text);
        return String(u"Unspecified Internet error");
    }
    return detail;
}

HttpClientImp::HttpClientImp(HttpClient* owner)
    : client(owner)
    , session(new platform::http::Session)
{
}

HttpClientImp::~HttpClientImp()
{
    {
        // The request is closed under the shared section, so it cannot close while another thread
        // is cancelling it. The session and the body are freed after the lock is released.
        CritSectionLock lock(&FileHandleSection());
        session->CloseRequest();
    }
    delete session;
    delete[] body;
}

uint64_t HttpClientImp::IdleMillis() const { return session->IdleMillis(); }

long HttpClientImp::ReplyStatus() const { return session->ReplyStatus(); }

ErrorInfo* HttpClientImp::Connect()
{
    // Clears a cancel left over from an earlier exchange, which would otherwise stop this one.
    session->ClearCancel();
    platform::http::SessionSettings settings;
    // The settings are read from the owner's fields at each Connect. A field changed later takes
    // effect only at the next Connect.
    settings.userAgent = ToStdUTF8(client->userAgent);
    settings.host = ToStdUTF8(client->host);
    settings.https = client->https;
    settings.connectTimeoutMs = client->connectTimeout;
    settings.referrer = kReferrer;
    for (char const* type : kAcceptTypes)
        settings.acceptTypes.push_back(type);
    // A failure to open carries no code or detail.
    if (!session->Open(settings).ok())
        return MakeError(u"Error opening Internet");
    ErrorInfo* error = ConnectionError(session->Connect());
    // A failed connection closes the session again, so the next Connect starts from a closed
    // session.
    if (error)
        session->Close();
    return error;
}

ErrorInfo* HttpClientImp::Disconnect()
{
    {
        // Same order as the destructor: the request is closed under the shared section, then the
        // session is closed outside it. Disconnect always returns null.
        CritSectionLock lock(&FileHandleSection());
        session->CloseRequest();
    }
    session->Close();
    return nullptr;
}

ErrorInfo* HttpClientImp::PrepareRequestBody()
{
    // The previous body is freed and the fields are reset before the owner is asked for a new one,
    // so body never keeps pointing at freed memory.
    delete[] body;
    body = nullptr;
    bodyLength = 0;
    return client->GetRequestBuffer(Boundary(), body, bodyLength);
}

ErrorInfo* HttpClientImp::SendRequest(String objectName)
{
    using platform::http::Outcome;
    // Clears any old cancel. A Cancel from another thread that arrives after this point and before
    // the check below still stops the request.
    session->ClearCancel();
    std::vector<std::string> headers;
    headers.push_back("Content-Type: multipart/form-data; boundary=" + ToStdUTF8(Boundary()));
    ErrorInfo* error = nullptr;
    if (session->Cancelled())
        error = MakeError(u"Request cancelled");
    if (!error) {
        Outcome o =
            session->BeginRequest(ToStdUTF8(objectName), headers, body, bodyLength, client->transferTimeout);
        // A failure before the connection was made is reported as a connection failure. A time-out
        // at that point therefore reads "Timed out connecting to web site.".
        if (o.beforeConnected) {
            error = ConnectionError(o);
        } else if (o.kind == Outcome::TimedOut) {
            error = MakeError(u"Timed out sending request");
            DiscardError(Cancel()); // cancelling cannot fail; the error returned says what ended
        } else if (!o.ok()) {
            error = StepError(u"Error sending request: ", o);
        }
    }
    // The body is written only when the request began without error.
    if (!error)
        error = WriteBody();

    ErrorInfo* ending = nullptr;
    // End runs even after an earlier failure, so the request is always brought to its end.
    Outcome o = session->End(client->transferTimeout);
    if (o.kind == Outcome::TimedOut)
        ending = MakeError(u"Timed out ending http request");
    else if (!o.ok())
        ending = StepError(u"Error ending http request: ", o);
    // The first error wins: the error from ending is freed whenever an earlier step already
    // failed.
    if (error) {
        delete ending;
        return error;
    }
    return ending;
}

ErrorInfo* HttpClientImp::WriteBody()
{
    using platform::http::Outcome;
    size_t piece = client->chunkSize;
    // Without an expected upload size, the body goes out in pieces of chunkSize bytes. With one,
    // the piece size is chosen so that about one write, and so one progress update, falls into
    // each progress interval.
    bool const progress = client->expectedUploadSize != 0;
    if (progress) {
        double const polls =
            static_cast<double>(client->expectedUploadTime) / static_cast<double>(client->progressInterval);
        size_t const n = static_cast<size_t>(polls);
        // For example, an expected time of 10000 and an interval of 500 give 20 polls, so a body
        // of 1000 bytes goes out in pieces of 50. A time shorter than one interval gives 0 polls,
        // which sends the whole body at once.
        piece = n ? bodyLength / n : bodyLength;
        // A body shorter than the number of polls would give pieces of 0 bytes, so at least one
        // byte is written each time.
        if (piece == 0)
            piece = 1;
    }
    size_t sent = 0;
    size_t left = bodyLength;
    while (left > 0) {
        size_t written = 0;
        // The last piece is cut down to what is left. A write may take fewer bytes than asked, and
        // the loop then continues with the rest.
        Outcome o = session->Write(piece < left ? piece : left, written, client->transferTimeout);
        if (o.kind == Outcome::TimedOut) {
            DiscardError(Cancel()); // cancelling cannot fail; the error returned says what ended
            return MakeError(u"Timed out writing requested data");
        }
        if (!o.ok())
            return StepError(u"Error writing requested data: ", o);
        sent += written;
        // Progress is reported with the total number of bytes sent so far, after each write that
        // succeeds.
        if (progress)
            client->UpdateBytesTransferred(sent, bodyLength);
        // Capped at left, so the unsigned count cannot wrap if the session reports more bytes than
        // were asked for.
        left -= written < left ? written : left;
    }
    return nullptr;
}

ErrorInfo* HttpClientImp::ReadReply(size_t firstSize, size_t step, unsigned char*& bytes, size_t& count)
{
    using platform::http::Outcome;
    // One byte beyond the limit shows a reply that is too long; one more holds the terminator.
    size_t const most = static_cast<size_t>(client->maxReplySize) + 1;
    // The first capacity is firstSize, kept between 1 and most.
    size_t capacity = std::min(std::max<size_t>(firstSize, 1), most);
    // The extra byte is room for the zero terminator written after the last read. On any error
    // return, unique_ptr frees the buffer.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity + 1]);
    count = 0;
    for (;;) {
        size_t got = 0;
        // Each read fills the free room after the bytes already read.
        Outcome o = session->Read(buffer.get() + count, capacity - count, got, client->transferTimeout);
        if (o.kind == Outcome::TimedOut) {
            DiscardError(Cancel()); // cancelling cannot fail; the error returned says what ended
            return MakeError(u"Timed out reading requested data");
        }
        if (!o.ok())
            return StepError(u"Error reading requested data: ", o);
        // A read of zero bytes with no error marks the end of the reply.
        if (got == 0)
            break;
        count += got;
        // The capacity never goes above most, so reading stops once one byte more than the limit
        // has arrived. A reply that is too long is therefore caught without reading the rest of
        // it.
        if (count > client->maxReplySize) {
            DiscardError(Cancel()); // cancelling cannot fail; the error returned says what ended
            String text(u"Reply from web site is larger than the limit of ");
            text << client->maxReplySize << u" bytes";
            return MakeError(text);
        }
        // Growth doubles the capacity, or adds step when that is larger, and never goes above
        // most. For example, a first size and step of 100 with a limit of 1000 give capacities
        // 100, 200, 400, 800 and 1001. A full buffer at most has already failed the limit check,
        // so the new capacity is always larger than the old one.
        if (count == capacity) {
            size_t const larger = std::min(std::max(capacity * 2, capacity + step), most);
            std::unique_ptr<unsigned char[]> grown(new unsigned char[larger + 1]);
            std::memcpy(grown.get(), buffer.get(), count);
            buffer = std::move(grown);
            capacity = larger;
        }
    }
    buffer[count] = 0;
    // The caller owns the bytes and frees them with delete[]. count does not include the
    // terminator.
    bytes = buffer.release();
    return nullptr;
}

ErrorInfo* HttpClientImp::ReadReplyText(String& reply)
{
    unsigned char* bytes = nullptr;
    size_t count = 0;
    // chunkSize serves as both the first size and the growth step.
    ErrorInfo* error = ReadReply(client->chunkSize, client->chunkSize, bytes, count);
    if (error)
        return error;
    // The reply is a terminated text: it ends at its first zero byte.
    reply = FromStdUTF8(std::string(reinterpret_cast<char const*>(bytes)));
    delete[] bytes;
    return nullptr;
}

ErrorInfo* HttpClientImp::ReadReplyRaw(unsigned char*& data, size_t& length)
{
    // The data is handed over as read, with a zero byte after its length. The caller frees it with
    // delete[].
    return ReadReply(client->chunkSize, client->chunkSize, data, length);
}

ErrorInfo* HttpClientImp::ReadReplyBytes(uint32_t bufferStep, unsigned char*& data, size_t& length)
{
    unsigned char* bytes = nullptr;
    size_t count = 0;
    ErrorInfo* error = ReadReply(bufferStep, bufferStep, bytes, count);
    if (error)
        return error;
    // Frees the base64 text on every return path.
    std::unique_ptr<unsigned char[]> text(bytes);
    char const* const base64 = reinterpret_cast<char const*>(bytes);
    // The decoder's size is 32 bits wide: its largest value may stand for more than it holds.
    unsigned int const needed = CalculateRequiredDecodeOutputBufferSize(base64);
    if (needed == std::numeric_limits<unsigned int>::max())
        return MakeError(u"Reply from web site is too large to decode");
    // The decoded bytes belong to the caller, who frees them with delete[]. length is the count
    // that the decoder returns.
    unsigned char* decoded = new unsigned char[static_cast<size_t>(needed) + 1];
    length = Base64DecodeBuffer(base64, reinterpret_cast<char*>(decoded));
    data = decoded;
    return nullptr;
}

ErrorInfo* HttpClientImp::CloseRequest()
{
    // Shares the section with Cancel, so closing and cancelling the request never overlap.
    // CloseRequest always returns null.
    CritSectionLock lock(&FileHandleSection());
    session->CloseRequest();
    return nullptr;
}

ErrorInfo* HttpClientImp::Cancel()
{
    // Can be called from a thread other than the one running the exchange. Cancel always returns
    // null, which is why callers discard its result.
    CritSectionLock lock(&FileHandleSection());
    session->Cancel();
    return nullptr;
}

bool HttpClientImp::IsCancelled()
{
    CritSectionLock lock(&FileHandleSection());
    return session->Cancelled();
}

} // namespace ZEP
