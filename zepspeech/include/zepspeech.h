// Everything zepspeech offers.
#pragma once

#include "zepspeech/PresetChoiceElement.h"
#include "zepspeech/TTS.h"
#include "zepspeech/TTSImp.h"
#include "zepspeech/TTSImpInterface.h"
