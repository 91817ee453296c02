// The form of "usagefaq.htm", submitted to "faqhandler_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class FaqHandler : public ZEP::WebFormHandler {
public:
    FaqHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
