// The zepaudio library: device back end, capture and output managers, their operation messages
// and bundle, and converter, filter and test-signal links.
#pragma once

#include "zepaudio/AudioConverter.h"
#include "zepaudio/AudioFilterManager.h"
#include "zepaudio/AudioTestManager.h"
#include "zepaudio/CycledFrequencyArray.h"
#include "zepaudio/AudioOperationMessages.h"
#include "zepaudio/JUCEAudioManagerImp.h"
#include "zepaudio/LibraryCaptureAnalyser.h"
#include "zepaudio/LibraryAudioBundle.h"
#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"
#include "zepaudio/LibraryChainFormat.h"
