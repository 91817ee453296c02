// The form of "problem.htm".
#include "app/ProblemFormHandler.h"

#include "app/UnavailableAction.h"

ProblemFormHandler::ProblemFormHandler()
    : ZEP::WebFormHandler(u"action_placeholder.htm", u"problem.htm")
{
}

ZEP::ErrorInfo* ProblemFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"ProblemFormHandler");
}
