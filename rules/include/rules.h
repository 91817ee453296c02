// Everything the program and the service share.
#pragma once

#include "rules/CommitIds.h"
#include "rules/Limits.h"
#include "rules/MailTexts.h"
#include "rules/TextRules.h"
