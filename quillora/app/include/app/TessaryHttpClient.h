// The program's HTTP client: the library's client with its form emptied completely after every
// request and no progress reports.
#pragma once

#include "zepxml/HttpClient.h"

class TessaryHttpClient : public ZEP::HttpClient {
public:
    // Time-outs in seconds: connecting, and the longest time no byte may move.
    static constexpr unsigned long kConnectSeconds = 30;
    static constexpr unsigned long kTransferSeconds = 15;

    TessaryHttpClient(ZEP::String appName, ZEP::String host, bool https);

    // Frees every form field, then forgets the upload file and its field name.
    void ClearFormFields() override;
    void OnProgress(int percent) override;
};
