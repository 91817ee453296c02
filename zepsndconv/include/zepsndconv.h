// Everything zepsndconv offers.
#pragma once

#include "zepsndconv/AudioChainFormat.h"
#include "zepsndconv/AudioFileSink.h"
#include "zepsndconv/AudioFileSource.h"
#include "zepsndconv/AudioStreamConverter.h"
#include "zepsndconv/CaptureChainHead.h"
#include "zepsndconv/OutputChainTail.h"
#include "zepsndconv/RecordingDeckCore.h"
#include "zepsndconv/WavFile.h"
