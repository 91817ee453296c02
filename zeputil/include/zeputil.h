// Everything zeputil offers.
#pragma once

#include "zeputil/ErrorLog.h"
#include "zeputil/RotatingFixedBuffers.h"
#include "zeputil/AppConfig.h"
#include "zeputil/RegistrySubtree.h"
#include "zeputil/ThreadPool.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"
#include "zeputil/Native.h"
#include "zeputil/Html.h"
#include "zeputil/Countries.h"
#include "zeputil/ChainLink.h"
#include "zeputil/Time.h"
#include "zeputil/TimeZones.h"
#include "zeputil/RealTimeReport.h"
