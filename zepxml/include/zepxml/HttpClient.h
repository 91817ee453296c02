// Multipart form POSTs to one web host, one request at a time, with time-outs, cancelling and
// upload progress.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

namespace platform::http {
class Session;
}

namespace ZEP {

class ConfigBase;
class HttpClient;

// The form and the connection settings of a client.
class HttpClientBase {
public:
    HttpClientBase(String agent, String hostName, bool secure, uint32_t connectMs, uint32_t transferMs);
    virtual ~HttpClientBase();

    // Empties the fields and forgets the upload file.
    virtual void ClearFormFields();
    // Upload progress in percent, from the progress thread.
    virtual void OnProgress(int percent);
    virtual void UpdateBytesTransferred(size_t sent, size_t total) = 0;
    [[nodiscard]] virtual ErrorInfo* GetRequestBuffer(String const& boundary, unsigned char const*& buffer,
                                                      size_t& length) = 0;

    // Sets maxReplySize from the entry "Max Reply Size" of the section "Application", which
    // is given the default when missing; a bad entry is reported and changes nothing.
    [[nodiscard]] ErrorInfo* ReadReplyLimit(ConfigBase& config);

    uint64_t expectedUploadSize = 0; // 0: no progress reports
    uint32_t expectedUploadTime = 0; // ms
    uint32_t progressInterval = 0; // ms
    String requestURL;
    String userAgent;
    String host; // name or address, optionally with ":port"
    bool https;
    uint32_t connectTimeout; // ms
    uint32_t transferTimeout; // ms: the longest time no byte may move
    uint32_t chunkSize = 102400;
    // The largest reply taken, in bytes; a longer one fails its request.
    uint32_t maxReplySize = kDefaultMaxReplySize;
    static constexpr uint32_t kDefaultMaxReplySize = 64u << 20;
    String uploadFilePath;
    String uploadFieldName;
    // The HTTP status of the last request's reply; 0 when no reply head came.
    long replyStatus = 0;
    VArray<String> fieldNames;
    VArray<String> fieldValues;
};

// The transport under a client.
class HttpClientImpInterface {
public:
    virtual ~HttpClientImpInterface() {}
    [[nodiscard]] virtual ErrorInfo* Connect() = 0;
    [[nodiscard]] virtual ErrorInfo* Disconnect() = 0;
    [[nodiscard]] virtual ErrorInfo* PrepareRequestBody() = 0;
    [[nodiscard]] virtual ErrorInfo* SendRequest(String objectName) = 0;
    [[nodiscard]] virtual ErrorInfo* ReadReplyBytes(uint32_t bufferStep, unsigned char*& data,
                                                    size_t& length) = 0;
    [[nodiscard]] virtual ErrorInfo* ReadReplyText(String& reply) = 0;
    [[nodiscard]] virtual ErrorInfo* CloseRequest() = 0;
    [[nodiscard]] virtual ErrorInfo* Cancel() = 0;
    virtual bool IsCancelled() = 0;
};

class HttpClientImp : public HttpClientImpInterface {
public:
    explicit HttpClientImp(HttpClient* owner);
    ~HttpClientImp() override;

    [[nodiscard]] ErrorInfo* Connect() override;
    [[nodiscard]] ErrorInfo* Disconnect() override;
    [[nodiscard]] ErrorInfo* PrepareRequestBody() override;
    [[nodiscard]] ErrorInfo* SendRequest(String objectName) override;
    [[nodiscard]] ErrorInfo* ReadReplyBytes(uint32_t bufferStep, unsigned char*& data,
                                            size_t& length) override;
    [[nodiscard]] ErrorInfo* ReadReplyText(String& reply) override;
    // The reply's bytes as they came, in a new buffer (delete[]) with a zero byte after them.
    [[nodiscard]] ErrorInfo* ReadReplyRaw(unsigned char*& data, size_t& length);
    [[nodiscard]] ErrorInfo* CloseRequest() override;
    [[nodiscard]] ErrorInfo* Cancel() override;
    bool IsCancelled() override;

    // Milliseconds since a byte last moved in the running request (0 when none is measured).
    uint64_t IdleMillis() const;
    // The status of the last reply (200, 500, ...); 0 before its head came.
    long ReplyStatus() const;

    static String const& Boundary();
    // The text for an internet error code; detail stands in for codes outside the table.
    static String ErrorText(uint32_t code, String const& detail);

private:
    // The whole reply, NUL-terminated, in a new buffer that grows from firstSize by at least
    // step and at least doubling, never beyond the client's reply limit.
    [[nodiscard]] ErrorInfo* ReadReply(size_t firstSize, size_t step, unsigned char*& bytes, size_t& count);
    [[nodiscard]] ErrorInfo* WriteBody();

    HttpClient* client;
    platform::http::Session* session;
    unsigned char const* body = nullptr;
    size_t bodyLength = 0;
};

class HttpClient : public HttpClientBase {
public:
    HttpClient(String agent, String hostName, bool secure, unsigned long connectSeconds,
               unsigned long transferSeconds);
    ~HttpClient() override;

    // Once per process before the first request, and after the last client is gone.
    [[nodiscard]] static ErrorInfo* InitialiseHttp();
    [[nodiscard]] static ErrorInfo* TerminateHttp();

    void UpdateBytesTransferred(size_t sent, size_t total) override;
    [[nodiscard]] ErrorInfo* GetRequestBuffer(String const& boundary, unsigned char const*& buffer,
                                              size_t& length) override;
    [[nodiscard]] virtual ErrorInfo* Retrieve(String url, String& reply);
    // The reply's bytes as they came, in a new buffer (delete[]) with a zero byte after them.
    [[nodiscard]] ErrorInfo* RetrieveRaw(String url, unsigned char*& data, size_t& length);
    // The reply Base64-decoded into a new buffer (delete[]); a step of 0 reads and drops it.
    [[nodiscard]] virtual ErrorInfo* RetrieveBase64(unsigned long bufferStep, String url,
                                                    unsigned char*& data, size_t& length);
    [[nodiscard]] virtual ErrorInfo* CancelRequest();
    virtual bool RequestCancelled();

    // Replaces the prefix put in front of every url.
    void AddUrlPrefix(String prefix) { urlPrefix = prefix; }
    String UrlPrefix() const { return urlPrefix; }
    size_t GetBytesTransferred(size_t& total);
    uint64_t IdleMillis() const { return imp->IdleMillis(); }

private:
    [[nodiscard]] ErrorInfo* DoRetrieve(unsigned long bufferStep, String url, String* reply,
                                        unsigned char*& data, size_t& length);
    [[nodiscard]] ErrorInfo* SendPost(String url);

    HttpClientImp* imp;
    String urlPrefix;
    bool connected = false;
    CritSection counterSection;
    uint64_t bytesSent ZEP_GUARDED_BY(counterSection) = 0;
    uint64_t bytesTotal ZEP_GUARDED_BY(counterSection) = 0;
};

} // namespace ZEP
