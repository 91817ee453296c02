// The form of "usagefaq.htm", submitted to "faqhandler_placeholder.htm": the FAQ index opens a
// FAQ page by its number.
#pragma once

#include "framework/WebFormHandler.h"

class HelpPages;

class FaqHandler : public ZEP::WebFormHandler {
public:
    explicit FaqHandler(HelpPages& help);

    // The field "Page" (1 when absent) becomes the current FAQ number, whose page is shown.
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

private:
    HelpPages& help;
};
