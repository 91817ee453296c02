// Everything zeputil offers.
#pragma once

#include "zeputil/AppConfig.h"
#include "zeputil/ChainLink.h"
#include "zeputil/Countries.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Html.h"
#include "zeputil/Native.h"
#include "zeputil/RealTimeReport.h"
#include "zeputil/RegistrySubtree.h"
#include "zeputil/RotatingFixedBuffers.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"
#include "zeputil/ThreadPool.h"
#include "zeputil/Time.h"
#include "zeputil/TimeZones.h"
