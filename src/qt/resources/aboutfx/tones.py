"""Writes the about box's walking tune as a mono 16-bit WAV: short plucked notes over 7.5 s."""
import math
import struct
import sys
import wave

RATE = 44100
NOTE_SECONDS = 0.25
# A small loop of semitones above A3, one per quarter second.
MELODY = [0, 4, 7, 12, 7, 4, 0, -5, 0, 4, 7, 9, 7, 4, 2, -1] * 2
LENGTH = int(RATE * 7.5)


def main(path):
    samples = []
    note_frames = int(RATE * NOTE_SECONDS)
    for i in range(LENGTH):
        note = MELODY[(i // note_frames) % len(MELODY)]
        t = (i % note_frames) / RATE
        freq = 220.0 * 2.0 ** (note / 12.0)
        envelope = math.exp(-t * 9.0) * min(1.0, t * 400.0)
        value = 0.35 * envelope * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
        samples.append(int(max(-1.0, min(1.0, value)) * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main(sys.argv[1])
