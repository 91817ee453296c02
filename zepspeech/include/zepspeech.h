// Everything zepspeech offers.
#pragma once

#include "zepspeech/PresetChoiceElement.h"
#include "zepspeech/TTSImpInterface.h"
#include "zepspeech/TTSImp.h"
#include "zepspeech/TTS.h"
