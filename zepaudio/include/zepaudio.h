// The zepaudio library: device back end, capture and output managers, their operation messages
// and bundle, converter, filter and test-signal links, file links, the capture analyser and the
// recording deck, all in ZEP::zepaudio.
#pragma once

#include "zepaudio/AudioBackEndClient.h"
#include "zepaudio/AudioConverter.h"
#include "zepaudio/AudioFilterManager.h"
#include "zepaudio/AudioOperationMessages.h"
#include "zepaudio/AudioTestManager.h"
#include "zepaudio/CycledFrequencyArray.h"
#include "zepaudio/JUCEAudioManagerImp.h"
#include "zepaudio/LibraryAudioBundle.h"
#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"
#include "zepaudio/LibraryCaptureAnalyser.h"
#include "zepaudio/LibraryChainFormat.h"
#include "zepaudio/LibraryRecordingDeck.h"
#include "zepsndconv/AudioFileSink.h"
#include "zepsndconv/AudioFileSource.h"
