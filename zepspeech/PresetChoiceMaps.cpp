// The process-wide maps of the course content model's preset choices.
#include "zepspeech/PresetChoiceElement.h"

namespace ZEP {

PresetChoiceElement::ChoiceMap* PresetChoiceElement::presetChoiceMap = nullptr;
PresetChoiceElement::ChoiceMap* PresetChoiceElement::previousChoiceMap = nullptr;
PresetChoiceElement::SequenceMap* PresetChoiceElement::choiceSequenceMap = nullptr;

void PresetChoiceElement::CreateStaticMaps()
{
    ClearStaticMaps();
    presetChoiceMap = new ChoiceMap("presetChoiceMap");
    previousChoiceMap = new ChoiceMap("previousChoiceMap");
    choiceSequenceMap = new SequenceMap("choiceSequenceMap");
    presetChoiceMap->SetCapacityIncrease(61);
    previousChoiceMap->SetCapacityIncrease(61);
    choiceSequenceMap->SetCapacityIncrease(61);
}

void PresetChoiceElement::ClearStaticMaps()
{
    delete presetChoiceMap;
    delete previousChoiceMap;
    delete choiceSequenceMap; // each sequence takes its own list with it
    presetChoiceMap = nullptr;
    previousChoiceMap = nullptr;
    choiceSequenceMap = nullptr;
}

} // namespace ZEP
