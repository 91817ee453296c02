// One POST exchange over libcurl, split into steps that each wait with a bound and can be
// cancelled from another thread: start the library, open a session, begin a request (connect
// and send its headers), hand the body over piece by piece, end it (the reply headers arrive),
// read the reply, close the request. Failures carry the classic internet error codes
// (12000-12192) so that callers can show their own texts for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform::http {

// Internet error codes the transport reports.
enum : uint32_t {
    kErrTimeout = 12002,
    kErrInternalError = 12004,
    kErrInvalidUrl = 12005,
    kErrUnrecognizedScheme = 12006,
    kErrNameNotResolved = 12007,
    kErrOperationCancelled = 12017,
    kErrCannotConnect = 12029,
    kErrConnectionAborted = 12030,
    kErrConnectionReset = 12031,
    kErrCertDateInvalid = 12037,
    kErrCertCnInvalid = 12038,
    kErrInvalidCa = 12045,
    kErrInvalidServerResponse = 12152,
    kErrSecurityChannelError = 12157,
    kErrProxyUnreachable = 12165,
    kErrSecInvalidCert = 12169,
    kErrCertRevoked = 12170,
};

struct Outcome {
    enum Kind { Ok, TimedOut, Failed };
    Kind kind = Ok;
    uint32_t code = 0; // internet error code for Failed; 0 when none fits (see detail)
    std::string detail; // the library's own description of the failure
    bool beforeConnected = false; // the failure happened while connecting

    bool ok() const { return kind == Ok; }
    static Outcome Success() { return Outcome(); }
    static Outcome Timeout(bool connecting)
    {
        Outcome o;
        o.kind = TimedOut;
        o.code = kErrTimeout;
        o.beforeConnected = connecting;
        return o;
    }
    static Outcome Failure(uint32_t code, std::string detail, bool connecting = false)
    {
        Outcome o;
        o.kind = Failed;
        o.code = code;
        o.detail = std::move(detail);
        o.beforeConnected = connecting;
        return o;
    }
};

// Starts libcurl once per process; "" on success, else a message. Balanced by GlobalStop.
std::string GlobalStart();
void GlobalStop();

// Maps a libcurl result code (with the TLS verification result when there is one) to an
// internet error code; 0 when none fits.
uint32_t MapCurlResult(int curlCode, long sslVerifyResult);

struct SessionSettings {
    std::string userAgent;
    std::string host; // name or address, optionally with ":port"
    bool https = false;
    uint32_t connectTimeoutMs = 30000;
    std::string referrer;
    std::vector<std::string> acceptTypes;
};

class Session {
public:
    Session();
    ~Session();
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    // Makes the handles for talking to the host; no network activity yet. The connection that
    // requests use is made (or a kept-alive one reused) by the first BeginRequest.
    Outcome Open(SessionSettings const& settings);
    bool IsOpen() const;
    // Connects to the host (TLS included) and lets the connection go again, so that an
    // unreachable or untrusted host is known before a request is prepared. Bounded by the
    // connect time-out; cancellable.
    Outcome Connect();
    // Drops the handles and every kept-alive connection.
    void Close();

    // Starts a POST of body (not copied; must stay valid until CloseRequest) to objectName, with
    // the extra header lines. Waits until connected (connect time-out, from the start) and then
    // until the request headers are out (transferTimeoutMs without any byte moving).
    Outcome BeginRequest(std::string const& objectName, std::vector<std::string> const& headers,
                         uint8_t const* body, size_t bodyLength, uint32_t transferTimeoutMs);
    // Hands the next length bytes of the body over and waits until they are taken.
    Outcome Write(size_t length, size_t& written, uint32_t transferTimeoutMs);
    // Finishes the body and waits until all of it has been sent.
    Outcome End(uint32_t transferTimeoutMs);
    // Reads reply bytes; got == 0 means the reply is complete.
    Outcome Read(uint8_t* buffer, size_t capacity, size_t& got, uint32_t transferTimeoutMs);
    // Ends the request; an unfinished exchange also drops its connection.
    void CloseRequest();
    bool RequestOpen() const { return requestOpen_; }

    // Any thread: makes the waiting step (and every later step until ClearCancel) fail with
    // kErrOperationCancelled.
    void Cancel();
    void ClearCancel();
    bool Cancelled() const { return cancelled_.load(); }

    // Milliseconds since a byte last moved in the current request; 0 while connecting or idle.
    uint64_t IdleMillis() const;
    // The status of the current request's reply (200, 500, ...); 0 before its head came.
    long ReplyStatus() const;

    struct Impl; // defined by the implementation

private:
    Impl* impl_ = nullptr;
    std::atomic<bool> cancelled_{false};
    bool requestOpen_ = false;
    // Guards the multi handle against Cancel while it is replaced. Left unmarked for clang's
    // analysis: the session's own thread, the only one that replaces the handle, reads it without.
    mutable std::mutex wakeLock_;
};

} // namespace platform::http
