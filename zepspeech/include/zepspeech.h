// Everything zepspeech offers.
#pragma once

