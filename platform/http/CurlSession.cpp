/*
 * Runs POST requests over libcurl in caller-driven steps, with one reusable easy handle on one
 * multi handle per session. BeginRequest waits until the request headers are out, each Write lets
 * curl take more of the caller's body, End lets it take the rest, and Read returns reply bytes as
 * they arrive. The curl callbacks and the Session methods share the Impl state: the callbacks feed
 * the body from the caller's buffer, pause when no released bytes are left, and collect the reply,
 * while Drive pumps the multi handle until a step's condition holds. Cancel may come from another
 * thread; it sets a flag checked on each pass and wakes the poll under wakeLock_, which also
 * guards the handles it uses.
 */
#include "platform/http/CurlSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::http {

namespace {

// Steady clock, so the deadlines and idle times built on it never jump with wall-clock changes.
uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// OpenSSL verification results that tell what is wrong with a certificate.
constexpr long kX509CertNotYetValid = 9;
constexpr long kX509CertHasExpired = 10;
constexpr long kX509CertRevoked = 23;
constexpr long kX509HostnameMismatch = 62;

// What every handle of a session does the same: how it connects and checks the host.
void SetConnectionOptions(CURL* easy, SessionSettings const& settings, char* errorBuffer)
{
    // Keeps libcurl from using signals for timeouts, which a process with several threads needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Transfers on this handle may use only these two schemes; any other fails as unsupported.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Verifies the peer's certificate chain and that the certificate's name matches the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

std::string UrlOf(SessionSettings const& settings, std::string const& objectName)
{
    std::string url = settings.https ? "https://" : "http://";
    url += settings.host;
    if (objectName.empty() || objectName[0] != '/')
        url += '/';
    return url + objectName;
}

// The outcome of a transfer that ended with a failure.
Outcome FailureOf(CURL* easy, CURLcode result, char const* errorBuffer, bool connecting)
{
    // A timeout becomes a Timeout outcome rather than a coded failure. `connecting` tells the
    // caller whether it came before the connection was made.
    if (result == CURLE_OPERATION_TIMEDOUT)
        return Outcome::Timeout(connecting);
    // The certificate verification result lets MapCurlResult tell date, revocation and name
    // problems apart. The detail text prefers curl's own error buffer when it has something in it.
    long verify = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
    return Outcome::Failure(MapCurlResult(result, verify), detail, connecting);
}

} // namespace

// Returns an empty string on success, else a message. If TLS support is missing, global state is
// cleaned up here, so the caller has nothing to stop.
std::string GlobalStart()
{
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        return std::string("Could not start libcurl: ") + curl_easy_strerror(rc);
    curl_version_info_data const* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) {
        curl_global_cleanup();
        return "Could not find TLS support in libcurl";
    }
    return std::string();
}

void GlobalStop() { curl_global_cleanup(); }

// Turns a curl result into the error codes callers use. A peer verification failure is split by
// the verification result: a not-yet-valid or expired certificate is a date problem, a revoked one
// is reported as revoked, a name mismatch or a clean chain is a name problem, and anything else is
// blamed on the issuer.
uint32_t MapCurlResult(int curlCode, long sslVerifyResult)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return kErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
        return kErrNameNotResolved;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kErrProxyUnreachable;
    case CURLE_COULDNT_CONNECT:
        return kErrCannotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
        return kErrOperationCancelled;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
        return kErrConnectionAborted;
    case CURLE_RECV_ERROR:
        return kErrConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
        return kErrInvalidServerResponse;
    case CURLE_URL_MALFORMAT:
        return kErrInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kErrUnrecognizedScheme;
    case CURLE_OUT_OF_MEMORY:
        return kErrInternalError;
    case CURLE_PEER_FAILED_VERIFICATION:
        switch (sslVerifyResult) {
        case kX509CertNotYetValid:
        case kX509CertHasExpired:
            return kErrCertDateInvalid;
        case kX509CertRevoked:
            return kErrCertRevoked;
        case 0: // the chain was fine: the name did not match
        case kX509HostnameMismatch:
            return kErrCertCnInvalid;
        default:
            return kErrInvalidCa;
        }
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return kErrInvalidCa;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return kErrSecInvalidCert;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return kErrSecurityChannelError;
    default:
        return 0;
    }
}

// State shared by the Session methods and the curl callbacks, which receive it as their user
// pointer. The per-request part is reset by BeginRequest.
struct Session::Impl {
    SessionSettings settings;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The request under way.
    uint8_t const* body = nullptr;
    size_t bodyLength = 0;
    size_t position = 0; // next body byte curl gets
    size_t released = 0; // body bytes curl may take so far
    // Set when the Read callback paused the upload for lack of released bytes. Write and End clear
    // it and resume the handle.
    bool paused = false;
    bool connected = false;
    bool headersOut = false;
    // True once a final reply's header block has ended. Interim 1xx blocks do not count.
    bool replyHeadersDone = false;
    long replyStatus = 0;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string received;
    // How much of received Read has already handed out.
    size_t receivedRead = 0;
    curl_off_t lastUp = 0, lastDown = 0;
    // Atomics, so IdleMillis can read them without taking a lock.
    std::atomic<uint64_t> lastActivity{0};
    std::atomic<bool> measuring{false};
    bool failed = false; // a step of this request failed; ending it gives that failure at once
    Outcome failure;

    // Keeps only the first failure of a request, so End can report it without driving again.
    Outcome Note(Outcome o)
    {
        if (!o.ok() && !failed) {
            failed = true;
            failure = o;
        }
        return o;
    }

    void Touch() { lastActivity.store(NowMs()); }
};

struct Callbacks {
    // curl asks for body bytes only after it has sent the request headers, hence headersOut.
    // Returning 0 ends the body. With bodyLength 100, released 40 and position 40, the transfer
    // pauses. After Write raises released to 70, the next call hands over up to 30 bytes.
    static size_t Read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* d = static_cast<Session::Impl*>(user);
        d->headersOut = true;
        if (d->position >= d->bodyLength)
            return 0;
        size_t available = d->released - d->position;
        if (available == 0) {
            d->paused = true;
            return CURL_READFUNC_PAUSE;
        }
        size_t n = std::min(available, size * count);
        std::memcpy(buffer, d->body + d->position, n);
        d->position += n;
        d->Touch();
        return n;
    }

    // Lets curl rewind the body, but only to an absolute offset inside it.
    static int Seek(void* user, curl_off_t offset, int origin)
    {
        auto* d = static_cast<Session::Impl*>(user);
        if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > d->bodyLength)
            return CURL_SEEKFUNC_CANTSEEK;
        d->position = static_cast<size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    // Keeps every reply byte. Returning the full count tells curl all were taken.
    static size_t Write(char* data, size_t size, size_t count, void* user)
    {
        auto* d = static_cast<Session::Impl*>(user);
        d->received.append(data, size * count);
        d->Touch();
        return size * count;
    }

    // Reads the status from the status line, so "HTTP/1.1 201 Created" gives 201. An empty line
    // ends a header block.
    static size_t Header(char* data, size_t size, size_t count, void* user)
    {
        auto* d = static_cast<Session::Impl*>(user);
        size_t n = size * count;
        d->Touch();
        if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            char const* p = static_cast<char const*>(std::memchr(data, ' ', n));
            long status = 0;
            if (p)
                for (++p; p < data + n && *p >= '0' && *p <= '9'; ++p)
                    status = status * 10 + (*p - '0');
            d->replyStatus = status;
        } else if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
            // Interim replies (100 Continue and the like) are followed by the real one.
            if (d->replyStatus >= 200 || d->replyStatus == 0)
                d->replyHeadersDone = true;
        }
        return n;
    }

    // Touches only when a counter moves, so idle time keeps growing while curl reports no
    // progress.
    static int Progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
    {
        auto* d = static_cast<Session::Impl*>(user);
        if (up != d->lastUp || down != d->lastDown) {
            d->lastUp = up;
            d->lastDown = down;
            d->Touch();
        }
        return 0;
    }

    // Runs once the connection is ready, before the request goes out. From here on, Drive measures
    // idle time instead of connect time.
    static int Prereq(void* user, char*, char*, int, int)
    {
        auto* d = static_cast<Session::Impl*>(user);
        d->connected = true;
        d->Touch();
        d->measuring.store(true);
        return CURL_PREREQFUNC_OK;
    }
};

Session::Session()
    : impl_(new Impl)
{
}

// Close removes and frees the curl handles before the state they point into is deleted.
Session::~Session()
{
    Close();
    delete impl_;
}

bool Session::IsOpen() const { return impl_->multi != nullptr; }

long Session::ReplyStatus() const { return impl_->replyStatus; }

// Closes any earlier session first. If one handle fails to initialise, the other is freed. The
// handles are published under wakeLock_, so Cancel sees either both of them or neither.
Outcome Session::Open(SessionSettings const& settings)
{
    Close();
    Impl& d = *impl_;
    d.settings = settings;
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        return Outcome::Failure(kErrInternalError, "could not create the transfer handles");
    }
    SetConnectionOptions(easy, settings, d.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_REFERER, settings.referrer.c_str());
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    // POST with a read function, so the body is streamed through Callbacks::Read instead of being
    // copied in.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Callbacks::Read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &d);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Callbacks::Seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &d);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::Header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Callbacks::Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Callbacks::Prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &d);
    std::lock_guard<std::mutex> guard(wakeLock_);
    d.multi = multi;
    d.easy = easy;
    return Outcome::Success();
}

// CloseRequest takes the easy handle out of the multi handle before either is cleaned up. The lock
// keeps Cancel from waking a multi handle being freed.
void Session::Close()
{
    Impl& d = *impl_;
    CloseRequest();
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (d.easy)
        curl_easy_cleanup(d.easy);
    if (d.multi)
        curl_multi_cleanup(d.multi);
    d.easy = nullptr;
    d.multi = nullptr;
    if (d.headers)
        curl_slist_free_all(d.headers);
    d.headers = nullptr;
}

// The flag stays set until ClearCancel, so every later step fails as cancelled. The wakeup cuts
// short a poll already under way.
void Session::Cancel()
{
    cancelled_.store(true);
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (impl_->multi)
        curl_multi_wakeup(impl_->multi);
}

void Session::ClearCancel() { cancelled_.store(false); }

// Returns 0 before the connection is ready and after CloseRequest, when measuring is off.
uint64_t Session::IdleMillis() const
{
    if (!impl_->measuring.load())
        return 0;
    uint64_t now = NowMs(), last = impl_->lastActivity.load();
    return now > last ? now - last : 0;
}

// Opens a connection with a separate connect-only handle on the session's multi handle. The
// backstop adds 2000 ms to the connect limit, so 10000 becomes 12000. Polls last at most 200 ms,
// so cancellation and the deadline are checked often.
Outcome Session::Connect()
{
    Impl& d = *impl_;
    if (!d.multi)
        return Outcome::Failure(kErrInternalError, "no session", true);
    CURL* probe = curl_easy_init();
    if (!probe)
        return Outcome::Failure(kErrInternalError, "could not create a transfer handle", true);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SetConnectionOptions(probe, d.settings, errorBuffer);
    std::string const url = UrlOf(d.settings, std::string());
    curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    if (curl_multi_add_handle(d.multi, probe) != CURLM_OK) {
        curl_easy_cleanup(probe);
        return Outcome::Failure(kErrInternalError, "could not start connecting", true);
    }
    // curl bounds the connect itself; the limit here is the backstop.
    uint64_t const deadline = NowMs() + d.settings.connectTimeoutMs + 2000;
    Outcome outcome = Outcome::Timeout(true);
    for (bool done = false; !done;) {
        if (cancelled_.load()) {
            outcome = Outcome::Failure(kErrOperationCancelled, "cancelled", true);
            break;
        }
        int running = 0;
        CURLMcode const mc = curl_multi_perform(d.multi, &running);
        if (mc != CURLM_OK) {
            outcome = Outcome::Failure(kErrInternalError, curl_multi_strerror(mc), true);
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(d.multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == probe) {
                done = true;
                CURLcode const result = msg->data.result;
                outcome =
                    result == CURLE_OK ? Outcome::Success() : FailureOf(probe, result, errorBuffer, true);
            }
        }
        uint64_t const now = NowMs();
        if (done || now >= deadline)
            break;
        curl_multi_poll(d.multi, nullptr, 0, static_cast<int>(std::min<uint64_t>(deadline - now, 200)),
                        nullptr);
    }
    // The probe is taken out and freed on every path after it was added.
    curl_multi_remove_handle(d.multi, probe);
    curl_easy_cleanup(probe);
    return outcome;
}

namespace {

// Pumps the multi handle until `ready` holds, the request is cancelled, the transfer ends or a
// time limit passes. Before the connection, the limit is total time since start against the
// connect limit plus 2000 ms. After it, the limit is time since the last activity, or since start,
// against transferTimeoutMs. With 30000 ms and 29900 ms idle, it polls 100 ms and then times out.
template <typename Ready>
Outcome Drive(Session::Impl& d, std::atomic<bool> const& cancelled, Ready ready, uint32_t transferTimeoutMs)
{
    uint64_t const start = NowMs();
    for (;;) {
        if (cancelled.load())
            return Outcome::Failure(kErrOperationCancelled, "cancelled", !d.connected);
        if (ready())
            return Outcome::Success();
        if (d.done) {
            if (d.result != CURLE_OK)
                return FailureOf(d.easy, d.result, d.errorBuffer, !d.connected);
            // The exchange ended before what the step waits for could happen.
            return Outcome::Failure(kErrConnectionAborted, "the server ended the exchange early");
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(d.multi, &running);
        if (mc != CURLM_OK)
            return Outcome::Failure(kErrInternalError, curl_multi_strerror(mc), !d.connected);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(d.multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == d.easy) {
                d.done = true;
                d.result = msg->data.result;
            }
        }
        if (ready())
            return Outcome::Success();
        // Goes back to the top, which reports the result of the finished transfer.
        if (d.done)
            continue;
        uint64_t now = NowMs();
        uint64_t waited;
        uint64_t limit;
        if (!d.connected) {
            // curl bounds the connect itself; this is the backstop.
            waited = now - start;
            limit = static_cast<uint64_t>(d.settings.connectTimeoutMs) + 2000;
        } else {
            uint64_t last = std::max(d.lastActivity.load(), start);
            waited = now > last ? now - last : 0;
            limit = transferTimeoutMs;
        }
        if (waited >= limit)
            return Outcome::Timeout(!d.connected);
        int pollMs = static_cast<int>(std::min<uint64_t>(limit - waited, 200));
        curl_multi_poll(d.multi, nullptr, 0, pollMs, nullptr);
    }
}

} // namespace

Outcome Session::BeginRequest(std::string const& objectName, std::vector<std::string> const& headers,
                              uint8_t const* body, size_t bodyLength, uint32_t transferTimeoutMs)
{
    Impl& d = *impl_;
    if (!d.multi)
        return Outcome::Failure(kErrInternalError, "no session");
    CloseRequest();
    if (cancelled_.load())
        return Outcome::Failure(kErrOperationCancelled, "cancelled", true);

    std::string const url = UrlOf(d.settings, objectName);

    if (d.headers)
        curl_slist_free_all(d.headers);
    d.headers = nullptr;
    std::vector<std::string> lines = headers;
    if (!d.settings.acceptTypes.empty()) {
        std::string accept = "Accept: ";
        for (size_t i = 0; i < d.settings.acceptTypes.size(); ++i) {
            if (i)
                accept += ", ";
            accept += d.settings.acceptTypes[i];
        }
        lines.push_back(accept);
    }
    lines.push_back("Expect:"); // no 100-continue round trip before large bodies
    for (auto const& line : lines) {
        curl_slist* next = curl_slist_append(d.headers, line.c_str());
        if (!next)
            return Outcome::Failure(kErrInternalError, "out of memory for headers", true);
        d.headers = next;
    }

    d.body = body;
    d.bodyLength = bodyLength;
    d.position = 0;
    d.released = 0;
    d.paused = false;
    d.connected = false;
    d.headersOut = false;
    d.replyHeadersDone = false;
    d.replyStatus = 0;
    d.done = false;
    d.result = CURLE_OK;
    d.received.clear();
    d.receivedRead = 0;
    d.lastUp = d.lastDown = 0;
    d.errorBuffer[0] = 0;
    d.measuring.store(false);
    d.failed = false;
    d.Touch();

    curl_easy_setopt(d.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(d.easy, CURLOPT_HTTPHEADER, d.headers);
    curl_easy_setopt(d.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
    if (curl_multi_add_handle(d.multi, d.easy) != CURLM_OK)
        return Outcome::Failure(kErrInternalError, "could not start the request", true);
    requestOpen_ = true;

    Outcome o = d.Note(Drive(
        d, cancelled_, [&] { return d.connected; }, transferTimeoutMs));
    if (!o.ok())
        return o;
    return d.Note(Drive(
        d, cancelled_, [&] { return d.headersOut || d.replyHeadersDone; }, transferTimeoutMs));
}

// Releases up to `length` more bytes, clamped to the body's end, and waits until curl has taken
// them. With bodyLength 100, released 90, position 60 and length 20, target is 100 and written is
// 40 on success.
Outcome Session::Write(size_t length, size_t& written, uint32_t transferTimeoutMs)
{
    Impl& d = *impl_;
    written = 0;
    if (!requestOpen_)
        return Outcome::Failure(kErrOperationCancelled, "no request");
    size_t target = std::min(d.bodyLength, d.released + length);
    d.released = target;
    size_t before = d.position;
    if (d.paused) {
        d.paused = false;
        curl_easy_pause(d.easy, CURLPAUSE_CONT);
    }
    Outcome o = d.Note(Drive(
        d, cancelled_, [&] { return d.position >= target; }, transferTimeoutMs));
    if (o.ok())
        written = target - std::min(before, target);
    return o;
}

// Succeeds at once with no request or after a cancel, and returns a failure recorded earlier
// without driving. Otherwise it waits until curl reports the whole body uploaded, the reply
// headers are in, or the transfer ended cleanly.
Outcome Session::End(uint32_t transferTimeoutMs)
{
    Impl& d = *impl_;
    if (!requestOpen_ || cancelled_.load())
        return Outcome::Success();
    if (d.failed)
        return d.failure;
    d.released = d.bodyLength;
    if (d.paused) {
        d.paused = false;
        curl_easy_pause(d.easy, CURLPAUSE_CONT);
    }
    // Ending waits until the whole body is on its way; the reply is the reading's business.
    curl_off_t const whole = static_cast<curl_off_t>(d.bodyLength);
    return d.Note(Drive(
        d, cancelled_,
        [&] { return d.lastUp >= whole || d.replyHeadersDone || (d.done && d.result == CURLE_OK); },
        transferTimeoutMs));
}

// Waits for unread bytes or a clean end of the transfer. Success with got 0 means the reply is
// over. Once every buffered byte is handed out, the buffer is emptied and the offset restarts at
// zero.
Outcome Session::Read(uint8_t* buffer, size_t capacity, size_t& got, uint32_t transferTimeoutMs)
{
    Impl& d = *impl_;
    got = 0;
    if (!requestOpen_)
        return Outcome::Failure(kErrOperationCancelled, "no request");
    auto pending = [&] { return d.received.size() > d.receivedRead; };
    // A finished exchange without further bytes is the end of the reply.
    Outcome o = Drive(
        d, cancelled_, [&] { return pending() || (d.done && d.result == CURLE_OK); }, transferTimeoutMs);
    if (!o.ok())
        return o;
    size_t n = std::min(capacity, d.received.size() - d.receivedRead);
    if (n)
        std::memcpy(buffer, d.received.data() + d.receivedRead, n);
    d.receivedRead += n;
    if (d.receivedRead == d.received.size()) {
        d.received.clear();
        d.receivedRead = 0;
    }
    got = n;
    return Outcome::Success();
}

// Takes the easy handle out of the multi handle so BeginRequest can add it again. The handle and
// its options are kept for the next request.
void Session::CloseRequest()
{
    Impl& d = *impl_;
    if (requestOpen_ && d.multi && d.easy)
        curl_multi_remove_handle(d.multi, d.easy);
    requestOpen_ = false;
    d.measuring.store(false);
}

} // namespace platform::http
