// The program's HTTP client.
#include "app/TessaryHttpClient.h"

// Hands the base client the program's own connect and transfer timeouts, kConnectSeconds and
// kTransferSeconds, together with the name, host and scheme.
TessaryHttpClient::TessaryHttpClient(ZEP::String appName, ZEP::String host, bool https)
    : ZEP::HttpClient(appName, host, https, kConnectSeconds, kTransferSeconds)
{
}

// Empties both field lists and both upload settings, so the next request starts with no form
// fields and no file.
void TessaryHttpClient::ClearFormFields()
{
    fieldNames.DestroyAll();
    fieldValues.DestroyAll();
    uploadFilePath.SetEmpty();
    uploadFieldName.SetEmpty();
}

void TessaryHttpClient::OnProgress(int) {}
