// Everything zepspeech offers.
#pragma once

#include "zepspeech/TTS.h"
#include "zepspeech/TTSImp.h"
#include "zepspeech/TTSImpInterface.h"
#include "zepspeech/course/AlphaNumericLabel.h"
#include "zepspeech/course/ComponentSorter.h"
#include "zepspeech/course/Element.h"
#include "zepspeech/course/GroupCallElement.h"
#include "zepspeech/course/Item.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/PhraseFilters.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/RandomChoiceElement.h"
#include "zepspeech/course/SentenceFinishing.h"
#include "zepspeech/course/Topic.h"
#include "zepspeech/course/TranslationGroup.h"
