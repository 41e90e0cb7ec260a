#!/usr/bin/env python3
"""Writes the disc tests' fixtures into the folder given: discs made by outside tools (tones from
sox, an audio sheet from shntool, an ISO 9660 data track from genisoimage) and laid out here as CUE
sheets of each kind the reader meets, plus CDI images of the same disc in header versions 4, 5
and 6. A fixture whose tool is missing is left out (the tests that need it skip); tools.txt lists
the tools that were found.

Each sheet comes with "<name>.layout": one line per track, "number start file byte-offset length",
where start is where this generator put the track on the disc (independently of our reader), so
the tests can check every sector against the file bytes it must come from.
"""
import os
import pathlib
import random
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'fuzz'))
import make_cdi_seeds  # noqa: E402

SECTOR = 2352


def have(tool):
    return shutil.which(tool) is not None


def tone(out, name, seconds, hz):
    """A sine as raw 16-bit stereo at 44.1 kHz (and the same as WAVE for shntool)."""
    wav = out / (name + '.wav')
    subprocess.run(['sox', '-n', '-r', '44100', '-c', '2', '-b', '16', str(wav), 'synth', str(seconds),
                    'sine', str(hz)], check=True)
    raw = subprocess.run(['sox', str(wav), '-t', 'raw', '-'], check=True, capture_output=True).stdout
    (out / (name + '.bin')).write_bytes(raw)
    return raw


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def data_track(out):
    """An ISO 9660 image wrapped into MODE1/2352 sectors (sync, header, user data; EDC/ECC left 0)."""
    tree = out / 'iso_tree'
    tree.mkdir(exist_ok=True)
    (tree / 'readme.txt').write_text('a data track for the disc tests\n')
    rnd = random.Random(35)
    (tree / 'noise.dat').write_bytes(bytes(rnd.getrandbits(8) for _ in range(60000)))
    iso = out / 'data.iso'
    subprocess.run(['genisoimage', '-quiet', '-V', 'ZORVTEST', '-o', str(iso), str(tree)], check=True)
    user = iso.read_bytes()
    wrapped = bytearray()
    for i in range(len(user) // 2048):
        lba = i + 150
        wrapped += bytes([0] + [0xFF] * 10 + [0, bcd(lba // 4500), bcd((lba // 75) % 60), bcd(lba % 75), 1])
        wrapped += user[i * 2048:(i + 1) * 2048] + bytes(288)
    (out / 'data.bin').write_bytes(wrapped)
    return bytes(wrapped)


def write_sheet(out, name, text, layout):
    (out / (name + '.cue')).write_text(text)
    (out / (name + '.layout')).write_text(''.join('%d %d %s %d %d\n' % row for row in layout))


def msf(sectors):
    return '%02d:%02d:%02d' % (sectors // 4500, (sectors // 75) % 60, sectors % 75)


def interleave_cdg(wanted, count):
    """Inverse of the CD+G symbol de-interleave: raw R-W symbols for `count` sectors whose
    de-interleaved stream is `wanted` (96 bytes per sector, 6-bit symbols)."""
    swap = {1: 18, 18: 1, 2: 5, 5: 2, 3: 23, 23: 3}
    raw = bytearray(count * 96)
    for pack in range(count * 4):
        for i in range(24):
            s = swap.get(i, i)
            at = (pack + s % 8) * 24 + s
            raw[pack * 24 + i] = wanted[at] if at < len(wanted) else 0
    return raw


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    tools = [t for t in ('sox', 'shntool', 'genisoimage') if have(t)]
    (out / 'tools.txt').write_text('\n'.join(tools) + '\n')
    if 'sox' not in tools or 'genisoimage' not in tools:
        return
    one = tone(out, 'tone1', 1.0, 440)   # 75 sectors
    two = tone(out, 'tone2', 1.2, 880)   # 90 sectors
    data = data_track(out)
    n = len(data) // SECTOR

    # One file: the data track, then two audio tracks, the first with a 20-sector pause held in
    # the file (INDEX 00 to INDEX 01). Named alike, as cd-info and cd-read find the BIN by the
    # sheet's name.
    (out / 'mixed.bin').write_bytes(data + one + two)
    write_sheet(out, 'mixed',
                'FILE "mixed.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                '  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n  TRACK 03 AUDIO\n    INDEX 01 %s\n'
                % (msf(n), msf(n + 20), msf(n + 75)),
                [(1, 150, 'mixed.bin', 0, n + 20), (2, 150 + n + 20, 'mixed.bin', (n + 20) * SECTOR, 55),
                 (3, 150 + n + 75, 'mixed.bin', (n + 75) * SECTOR, 90)])

    # The sheet shntool writes for the two tones joined; its FILE line names our raw join.
    if 'shntool' in tools:
        sheet = subprocess.run(['shntool', 'cue', str(out / 'tone1.wav'), str(out / 'tone2.wav')], check=True,
                               capture_output=True, text=True).stdout
        lines = ['FILE "audio.bin" BINARY' if l.startswith('FILE') else l for l in sheet.splitlines()]
        (out / 'audio.bin').write_bytes(one + two)
        write_sheet(out, 'audio', '\n'.join(lines) + '\n',
                    [(1, 150, 'audio.bin', 0, 75), (2, 225, 'audio.bin', 75 * SECTOR, 90)])

    # Three files; the second holds a two-second pause before its INDEX 01.
    (out / 'paused1.bin').write_bytes(bytes(150 * SECTOR) + one)
    write_sheet(out, 'multi',
                'FILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                'FILE "paused1.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n'
                'FILE "tone2.bin" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n',
                [(1, 150, 'data.bin', 0, n), (2, 150 + n + 150, 'paused1.bin', 150 * SECTOR, 75),
                 (3, 150 + n + 225, 'tone2.bin', 0, 90)])

    # Two sessions: a recorder leaves 11,400 sectors between the first session's end and the next.
    write_sheet(out, 'twosession',
                'REM SESSION 01\nFILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                'REM SESSION 02\nFILE "tone2.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n',
                [(1, 150, 'data.bin', 0, n), (2, 150 + n + 11400, 'tone2.bin', 0, 90)])

    # A CD+G track: 2448-byte sectors whose last 96 bytes are raw interleaved R-W with P and Q bits;
    # cdg.expect holds the subchannel the reader must deliver for each of its 75 sectors.
    rnd = random.Random(36)
    count = 75
    wanted = bytearray(rnd.getrandbits(6) for _ in range((count + 4) * 96))
    for pack in range(8):  # nothing precedes the first packs, so their delayed symbols are empty
        for s in range(24):
            if pack < s % 8:
                wanted[pack * 24 + s] = 0
    raw = interleave_cdg(wanted, count)
    pq = bytes(rnd.choice((0x00, 0x40, 0x80, 0xC0)) for _ in range(count * 96))
    cdg = bytearray()
    expect = bytearray()
    for k in range(count):
        sub = bytes(raw[k * 96 + j] | pq[k * 96 + j] for j in range(96))
        cdg += one[k * SECTOR:(k + 1) * SECTOR] + sub
        expect += bytes(wanted[k * 96 + j] | pq[k * 96 + j] for j in range(96))
    (out / 'cdg.bin').write_bytes(cdg)
    (out / 'cdg.expect').write_bytes(expect)
    write_sheet(out, 'cdg', 'FILE "cdg.bin" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n',
                [(1, 150, 'cdg.bin', 0, count)])

    # A subchannel file beside an audio track: delivered as stored.
    (out / 'dix.sub').write_bytes(bytes(rnd.getrandbits(8) for _ in range(90 * 96)))
    write_sheet(out, 'dix',
                'FILE "tone2.bin" BINARY\n  TRACK 01 AUDIO\n    REM DIX_SUBCODE "dix.sub"\n    INDEX 01 00:00:00\n',
                [(1, 150, 'tone2.bin', 0, 90)])

    # The one-file disc again as CDI images: the same tracks, the pause as the second track's index 0.
    sessions = [[(150, n, 0, 2), (150 + n, 75, 20, 2), (150 + n + 75, 90, 0, 2)]]
    for version in (4, 5, 6):
        (out / ('mixed_v%d.cdi' % version)).write_bytes(
            make_cdi_seeds.image(version, sessions, sectors=data + one + two))
    for name in ('tone1.wav', 'tone2.wav'):
        os.remove(out / name)


if __name__ == '__main__':
    main()
