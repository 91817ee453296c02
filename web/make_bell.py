#!/usr/bin/env python3
"""Writes the rehearsal bell, "percussion glockenspiel3.wav", beside this script: one second of a
struck bar (three decaying partials), 48000 Hz, mono, 16-bit. Run once; the file is kept."""

import math
import os
import struct
import wave

RATE = 48000
SECONDS = 1.0
FUNDAMENTAL = 1568.0  # the bar's note
# (ratio to the fundamental, level, decay per second)
PARTIALS = [(1.0, 0.60, 4.0), (2.76, 0.25, 9.0), (5.40, 0.10, 16.0)]
ATTACK_SAMPLES = 48  # 1 ms, so that the strike does not click
RELEASE_SAMPLES = 480  # 10 ms, so that the end does not click either


def sample(i):
    t = i / RATE
    value = sum(level * math.exp(-decay * t) * math.sin(2 * math.pi * FUNDAMENTAL * ratio * t)
                for ratio, level, decay in PARTIALS)
    count = int(RATE * SECONDS)
    return value * min(1.0, i / ATTACK_SAMPLES, (count - 1 - i) / RELEASE_SAMPLES)


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "percussion glockenspiel3.wav")
    count = int(RATE * SECONDS)
    frames = b"".join(struct.pack("<h", int(round(sample(i) * 32767 * 0.8))) for i in range(count))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
