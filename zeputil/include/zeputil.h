// Everything zeputil offers.
#pragma once

#include "zeputil/ErrorLog.h"
