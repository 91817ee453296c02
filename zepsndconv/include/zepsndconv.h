// Everything zepsndconv offers.
#pragma once

#include "zepsndconv/AudioStreamConverter.h"
#include "zepsndconv/WavFile.h"
