// The form of the start page: the browser is measured for the wrapping of help texts.
#include "app/StartFormHandler.h"

#include <cstdint>

#include "app/TessaryApp.h"
#include "zeputil/ErrorLog.h"

StartFormHandler::StartFormHandler()
    : ZEP::WebFormHandler(u"home.htm", u"startlearning.htm")
{
}

ZEP::ErrorInfo* StartFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    ZEP::ErrorInfo* error = DisableFormButtons(good_values, ZEP::String(), ZEP::String(), ZEP::String());
    ZEP::LogAndResetError(error);
    uint32_t width = 0, height = 0;
    app.QueryBrowserSize(width, height);
    {
        ZEP::CritSectionLock hold(&app.sizeSection);
        app.charWidth = kAverageCharacterWidth;
        app.browserWidth = static_cast<int>(width);
    }
    app.editingPages.ShowOfficePage();
    return nullptr;
}
