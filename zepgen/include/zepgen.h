// Everything zepgen offers.
#pragma once

#include "zepgen/String.h"
#include "zepgen/ErrorInfo.h"
