// Everything zepgen offers.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/Directory.h"
#include "zepgen/Encodings.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/Files.h"
#include "zepgen/Money.h"
#include "zepgen/ParsableText.h"
#include "zepgen/ProgramHeap.h"
#include "zepgen/ReplaceFile.h"
#include "zepgen/SafeItem.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"
