// The personal details page, filled with the name and message choice kept by the web service,
// the page of the first run that tries it again, and the user's name and device code as the
// settings keep them.
#pragma once

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

class ProductionStore;
class TessaryApp;

class PersonalDetailsPage {
public:
    // userEmail and deviceCode are the application's, which the store reads too.
    PersonalDetailsPage(TessaryApp& app, ProductionStore& productionStore, ZEP::String const& userEmail,
                        ZEP::String& deviceCode);
    PersonalDetailsPage(PersonalDetailsPage const&) = delete;
    PersonalDetailsPage& operator=(PersonalDetailsPage const&) = delete;

    // The personal details page filled from the service; out unchanged on an error.
    [[nodiscard]] ZEP::ErrorInfo* BuildPersonalDetailsPage(ZEP::String& out, bool customising);
    [[nodiscard]] ZEP::ErrorInfo* ShowPersonalDetailsPage(bool customising);
    // The personal details page of the first run; when the details cannot be fetched, a page
    // with the cause and a button that tries again.
    void ShowPersonalDetailsOrRetry();
    // Keeps the device code in the settings and, when that worked, in deviceCode.
    void KeepDeviceCode(ZEP::String code);
    // userName := profile "UserDetails"/"Name".
    void ReadUserName();

    ZEP::String userName;

private:
    TessaryApp& app;
    ProductionStore& productionStore;
    ZEP::String const& userEmail;
    ZEP::String& deviceCode;
};
