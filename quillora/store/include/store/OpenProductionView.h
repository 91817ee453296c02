// What the parts working on the open production share, each held by the store: the application
// (its request queue, data folder and stored lists), the user's address and device code that name
// the user in requests, and the open production with its file and its committed copy's, read at
// each call.
#pragma once

#include <memory>

#include "store/ProductionRecord.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

struct OpenProductionView {
    ZEP::BasicApplication& app;
    ZEP::String const& userEmail;
    ZEP::String const& deviceCode;
    std::unique_ptr<ProductionRecord> const& production;
    ZEP::String const& productionXmlPath;
    ZEP::String const& committedXmlPath;
};
