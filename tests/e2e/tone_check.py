#!/usr/bin/env python3
"""Checks a recording of the demo's tone with sox, an outside tool: silence until the tone key,
then tone whose strongest frequency and level are the ones asked for, and silence again at
the end after the quiet key. The measured stretch is the longest one without a gap, up to a
second: a loaded machine may fall behind the sound device for a moment, which plays silence.

Usage: tone_check.py RECORDING RATE QUIET_BYTES TONE_END_BYTES HZ
RECORDING is raw interleaved signed 16-bit stereo at RATE; the tone key was pressed once
QUIET_BYTES were written and the quiet key after TONE_END_BYTES (the device plays later than
the keys are seen, so these only bound where each part may start)."""
import array
import math
import subprocess
import sys

# A full-scale sawtooth's RMS is 1/sqrt(3) of full scale: -4.77 dBFS. The machine plays the
# sound program's phase accumulator unscaled; the host's default volume is full.
EXPECTED_RMS_DB = 20 * math.log10(1 / math.sqrt(3))
LEVEL_TOLERANCE_DB = 1.0
SILENT = 64  # largest sample value that counts as silence
GAP = 24  # quiet frames in a row that break the tone (it passes 0 within a frame or two)
MIN_FRAMES = 8192  # the shortest stretch measured: two of sox's 4,096-point spectra


def fail(message):
    print("tone check: " + message, file=sys.stderr)
    sys.exit(1)


def sox_lines(path, rate, first, count, effect):
    """Runs sox over `count` frames of the recording from frame `first`; its report's lines."""
    command = ["sox", "-t", "raw", "-r", str(rate), "-e", "signed-integer", "-b", "16", "-c", "2", path,
               "-n", "remix", "1", "trim", "%ds" % first, "%ds" % count] + effect
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        fail("sox failed: " + result.stderr)
    return result.stderr.splitlines()


def longest_tone(left, first, last):
    """The longest stretch of frames in [first, last) without a gap (GAP quiet frames in a row,
    which the tone never has: an underrun of a loaded machine); (start, length)."""
    best = (first, 0)
    start = first
    quiet = 0
    for i in range(first, last):
        quiet = quiet + 1 if abs(left[i]) <= SILENT else 0
        if quiet >= GAP:
            start = i + 1
        elif i + 1 - start > best[1]:
            best = (start, i + 1 - start)
    return best


def main():
    path, rate, quiet_bytes, tone_end_bytes, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        int(sys.argv[4]), float(sys.argv[5])
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    frames = len(left)
    print("recorded %.2f s" % (frames / rate))
    onset = next((i for i in range(quiet_bytes // 4, frames) if abs(left[i]) > SILENT), None)
    if onset is None:
        fail("no tone after the tone key")
    if any(abs(v) > SILENT for v in left[:quiet_bytes // 4]):
        fail("sound before the tone key")
    if onset > tone_end_bytes // 4:
        fail("the tone began only after the quiet key")
    # Silence again at the end: the last quarter second holds no tone.
    if any(abs(v) > SILENT for v in left[frames - rate // 4:]):
        fail("the tone did not stop after the quiet key")
    # Measure the longest unbroken stretch of tone, past the resampler's start, up to a second.
    first, length = longest_tone(left, onset + rate // 20, frames)
    length = min(length, rate)
    print("measuring %.3f s of tone from %.2f s" % (length / rate, first / rate))
    if length < MIN_FRAMES:
        fail("no unbroken stretch of %d frames of tone" % MIN_FRAMES)

    # The strongest bin of sox's power spectrum (its FFT of the window, 'stat -freq').
    spectrum = []
    for line in sox_lines(path, rate, first, length, ["stat", "-freq"]):
        parts = line.split()
        if len(parts) == 2:
            try:
                spectrum.append((float(parts[0]), float(parts[1])))
            except ValueError:
                pass
    if len(spectrum) < 2:
        fail("sox gave no spectrum")
    peak = max(spectrum, key=lambda row: row[1])[0]
    bin_hz = spectrum[1][0] - spectrum[0][0]
    print("strongest frequency %.2f Hz (bins of %.2f Hz), expected %.2f Hz" % (peak, bin_hz, hz))
    if abs(peak - hz) > 1.5 * bin_hz:
        fail("the tone is at %.2f Hz, not %.2f Hz" % (peak, hz))

    level = None
    for line in sox_lines(path, rate, first, length, ["stats"]):
        if line.startswith("RMS lev dB"):
            level = float(line.split()[3])
    if level is None:
        fail("sox gave no level")
    print("RMS level %.2f dBFS, expected %.2f dBFS" % (level, EXPECTED_RMS_DB))
    if abs(level - EXPECTED_RMS_DB) > LEVEL_TOLERANCE_DB:
        fail("the tone's level is %.2f dBFS, not %.2f dBFS" % (level, EXPECTED_RMS_DB))


if __name__ == "__main__":
    main()
