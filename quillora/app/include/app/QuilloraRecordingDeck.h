// The program's recording deck: every take written is added by name to the current role
// recording of the production store.
#pragma once

#include "audio/RecordingDeck.h"

class ProductionStore;

class QuilloraRecordingDeck : public ZEP::RecordingDeck {
public:
    QuilloraRecordingDeck(ZEP::AudioCaptureManager* capture, ZEP::AudioOutputManager* output,
                          ProductionStore& store);
    ~QuilloraRecordingDeck() override = default;

    // The take's file name without folders and extension becomes the line's name.
    void RecordingFileWritten(ZEP::String path) override;

private:
    ProductionStore& store;
};
