// Everything zepmem offers.
#pragma once

#include "zepmem/AllocationTracing.h"
