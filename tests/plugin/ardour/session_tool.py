#!/usr/bin/env python3
"""Edits and checks the files of the Ardour scene.

  session_tool.py input LEFT.wav RIGHT.wav STEREO.wav
      writes the scene's input, as two mono files and one stereo file.
  session_tool.py place SESSION_FILE TRACK LEFT.wav RIGHT.wav
      puts the two mono files (already in the session's audio-files folder)
      on the track as one stereo region at sample 0, and sets the session
      range to their length.
  session_tool.py state SESSION_FILE MIN_SECONDS
      checks the limiter's saved state: synchronised to the host, with a
      limiting session that reached at least MIN_SECONDS and holds history.
  session_tool.py export INPUT.wav EXPORT.wav THRESHOLD_DB
      checks the export: aligned to the input (no lag, no residue while the
      input stays under the threshold) and under the threshold in true peak.
"""
import base64
import ctypes
import ctypes.util
import glob
import os
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET

# Ardour 7's time unit for audio time: ticks per second.
SUPERCLOCK_RATE = 282240000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


# -- WAV files ---------------------------------------------------------------

def read_wav(path):
    """(rate, channels) of a PCM or float WAV as lists of floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(path + " is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body, 0)
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        fail(path + " has no format or no data")
    tag, channels, rate, _, _, bits = fmt
    width = bits // 8
    count = len(samples) // (width * channels)
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % (count * channels), samples[:count * channels * 4])
    elif tag == 1 and bits in (16, 32):
        code = "h" if bits == 16 else "i"
        scale = float(1 << (bits - 1))
        values = [v / scale for v in struct.unpack("<%d%s" % (count * channels, code), samples[:count * channels * width])]
    elif tag == 1 and bits == 24:
        values = []
        for i in range(count * channels):
            b = samples[3 * i:3 * i + 3]
            values.append(int.from_bytes(b, "little", signed=True) / 8388608.0)
    else:
        fail("%s: unsupported format %d with %d bits" % (path, tag, bits))
    return rate, [list(values[c::channels]) for c in range(channels)]


def true_peak_db(rate, channels):
    """The largest true peak of the channels, by libebur128."""
    name = ctypes.util.find_library("ebur128")
    if name is None:
        fail("libebur128 is not installed")
    lib = ctypes.CDLL(name)
    lib.ebur128_init.restype = ctypes.c_void_p
    lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_size_t]
    lib.ebur128_true_peak.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_double)]
    lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    mode_true_peak = (1 << 5) | (1 << 4) | (1 << 0)
    state = ctypes.c_void_p(lib.ebur128_init(len(channels), rate, mode_true_peak))
    frames = len(channels[0])
    interleaved = (ctypes.c_float * (frames * len(channels)))()
    for c, channel in enumerate(channels):
        interleaved[c::len(channels)] = channel
    if lib.ebur128_add_frames_float(state, interleaved, frames) != 0:
        fail("libebur128 refused the frames")
    peak = 0.0
    for c in range(len(channels)):
        value = ctypes.c_double()
        if lib.ebur128_true_peak(state, c, ctypes.byref(value)) != 0:
            fail("libebur128 measured no true peak")
        peak = max(peak, value.value)
    lib.ebur128_destroy(ctypes.byref(state))
    return 20.0 * math.log10(peak) if peak > 0.0 else -math.inf


def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    body = struct.pack("<%df" % (frames * len(channels)),
                       *[channels[c][i] for i in range(frames) for c in range(len(channels))])
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 3, len(channels),
                         rate, rate * 4 * len(channels), 4 * len(channels), 32, b"data", len(body))
    with open(path, "wb") as f:
        f.write(header + body)


def make_input(left_path, right_path, stereo_path):
    """5 s at 48 kHz: a click of -6 dBFS at 0.5 s in a silent first second,
    a sine of -12 dBFS for a second, then three seconds of a sine 3 dB over
    full scale (a float file holds it)."""
    rate = 48000
    samples = [0.0] * rate
    samples[rate // 2] = 0.5
    for level_db, seconds in ((-12.0, 1), (3.0, 3)):
        amplitude = 10.0 ** (level_db / 20.0)
        start = len(samples)
        samples += [amplitude * math.sin(2.0 * math.pi * 997.0 * (i - start) / rate) for i in range(start, start + seconds * rate)]
    write_float_wav(left_path, rate, [samples])
    write_float_wav(right_path, rate, [samples])
    write_float_wav(stereo_path, rate, [samples, samples])


# -- The session file --------------------------------------------------------

def audio_files_folder(session_file):
    folders = glob.glob(os.path.join(os.path.dirname(session_file), "interchange", "*", "audiofiles"))
    if len(folders) != 1:
        fail("the session has no single audio-files folder")
    return folders[0] + "/"


def place(session_file, track_name, left, right):
    tree = ET.parse(session_file)
    root = tree.getroot()
    rate = int(root.get("sample-rate"))
    # The files lie in the session's audio-files folder, where Ardour finds
    # a source by its name.
    folder = audio_files_folder(session_file)
    frames = len(read_wav(folder + left)[1][0])
    if len(read_wav(folder + right)[1][0]) != frames:
        fail("the two channels differ in length")
    length = "a%d" % (frames * SUPERCLOCK_RATE // rate)

    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = root.find("Sources")
    source_ids = []
    for name in (left, right):
        source_ids.append(new_id())
        ET.SubElement(sources, "Source", {
            "name": name, "take-id": "", "type": "audio", "flags": "", "id": source_ids[-1],
            "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"})

    def region(region_id, whole_file, name):
        return {
            "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": whole_file, "whole-file": whole_file, "import": "1", "external": "0",
            "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0", "length": length + "@a0",
            "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
            "shift": "1", "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": region_id, "type": "audio", "first-edit": "nothing",
            "source-0": source_ids[0], "source-1": source_ids[1],
            "master-source-0": source_ids[0], "master-source-1": source_ids[1], "channels": "2"}

    ET.SubElement(root.find("Regions"), "Region", region(new_id(), "1", "input"))

    route = next((r for r in root.iter("Route") if r.get("name") == track_name), None)
    if route is None:
        fail("no track " + track_name)
    playlist = next((p for p in root.find("Playlists") if p.get("id") == route.get("audio-playlist")), None)
    if playlist is None:
        fail("the track has no playlist")
    ET.SubElement(playlist, "Region", region(new_id(), "0", "input.1"))

    locations = root.find("Locations")
    for location in list(locations):
        if "IsSessionRange" in location.get("flags", ""):
            locations.remove(location)
    ET.SubElement(locations, "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": length, "flags": "IsSessionRange",
        "locked": "0", "timestamp": "0", "cue": "0"})

    root.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)
    print("placed %d frames on %s" % (frames, track_name))


# The framework's memory-block text: "<size>.<characters>", six bits a
# character, least significant bit first.
MEMORY_BLOCK_ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text):
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for ch in chars:
        value = MEMORY_BLOCK_ALPHABET.index(ch)
        for k in range(6):
            if bit >= 8 * size:
                break
            if value & (1 << k):
                out[bit // 8] |= 1 << (bit % 8)
            bit += 1
    return bytes(out)


def limiter_state(session_file):
    """The limiter's state element, from the first Peln Limiter on any route."""
    root = ET.parse(session_file).getroot()
    for processor in root.iter("Processor"):
        if processor.get("type") == "vst3" and processor.get("name") == "Peln Limiter":
            chunk = processor.find("vst3/chunk")
            if chunk is None or not chunk.text:
                fail("the plug-in has no saved state")
            data = base64.b64decode(chunk.text)
            # The processor's block inside the host's wrapping: magic, length, text.
            at = data.find(b"VC2!")
            if at < 0:
                fail("the saved state holds no state block")
            length = struct.unpack_from("<I", data, at + 4)[0]
            text = data[at + 8:at + 8 + length].rstrip(b"\0").decode("utf-8")
            return ET.fromstring(text), len(data)
    fail("no Peln Limiter in the session")


def check_state(session_file, min_seconds):
    state, size = limiter_state(session_file)
    synchronised = state.get("IsSynchronisedToHost")
    session_text = state.get("CachedLimitingSession", "")
    print("state: %d bytes, IsSynchronisedToHost=%s, CachedLimitingSession %d characters"
          % (size, synchronised, len(session_text)))
    status = 0
    if synchronised != "1":
        print("FAIL: the limiter is not synchronised to the host timeline")
        status = 1
    if not session_text:
        fail("the saved limiting session is empty")
    data = decode_memory_block(session_text)
    magic, version, rate, _, _, _, _, max_position = struct.unpack_from("<iifiiffq", data, 0)
    if magic != 0x05BFF210 or version != 1:
        fail("the limiting session has another format")
    values, blocks, block_size = struct.unpack_from("<qqq", data, 36)
    # The values the output-peak history holds: its present blocks, each a flag byte and
    # its floats; a value never written reads as +infinity.
    at, recorded = 60, 0
    for j in range(blocks):
        present = data[at] != 0
        at += 1
        if present:
            count = max(0, min((j + 1) * block_size, values) - j * block_size)
            recorded += sum(1 for v in struct.unpack_from("<%df" % count, data, at) if v != math.inf)
            at += 4 * count
    seconds = max_position / rate
    print("limiting session: %.0f Hz, reached %.2f s, output-peak history of %d values, %d recorded"
          % (rate, seconds, values, recorded))
    if seconds < min_seconds:
        print("FAIL: the session reached %.2f s, not %.2f s" % (seconds, min_seconds))
        status = 1
    # One value per 20 ms update.
    if values < min_seconds / 0.02 or recorded < min_seconds / 0.02:
        print("FAIL: the output-peak history holds %d values (%d recorded), fewer than %.1f s of playback"
              % (values, recorded, min_seconds))
        status = 1
    if status:
        sys.exit(status)


# -- The export ----------------------------------------------------------------

def check_export(input_file, export_file, threshold_db):
    rate, source = read_wav(input_file)
    export_rate, exported = read_wav(export_file)
    status = 0
    if export_rate != rate or len(exported) != len(source):
        fail("the export has another rate or channel count")
    print("input %d frames, export %d frames" % (len(source[0]), len(exported[0])))
    if len(exported[0]) < len(source[0]):
        fail("the export is shorter than the input")

    # The click in the input's first second, under the threshold, found
    # again in the export.
    second = rate
    click_in = max(range(second), key=lambda i: abs(source[0][i]))
    click_out = max(range(second), key=lambda i: abs(exported[0][i]))
    lag = click_out - click_in
    print("export lag: %d samples" % lag)
    if lag != 0:
        print("FAIL: the export is not aligned to the input")
        status = 1

    # While the input stays under the threshold the output is the input.
    begin, end = int(1.05 * rate), int(1.8 * rate)
    residue = max(abs(exported[c][i] - source[c][i]) for c in range(len(source)) for i in range(begin, end))
    residue_db = 20.0 * math.log10(residue) if residue > 0.0 else -math.inf
    print("residue under the threshold: %.1f dB" % residue_db)
    if residue_db > -60.0:
        print("FAIL: the export differs from the input under the threshold")
        status = 1

    input_peak = true_peak_db(rate, source)
    output_peak = true_peak_db(rate, exported)
    print("true peak: input %.2f dBTP, export %.2f dBTP, threshold %.2f dB" % (input_peak, output_peak, threshold_db))
    if output_peak > threshold_db + 0.05:
        print("FAIL: the export's true peak is over the threshold")
        status = 1
    if output_peak < threshold_db - 1.0:
        print("FAIL: the export lies far under the threshold")
        status = 1
    sys.exit(status)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "input":
        make_input(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 6 and sys.argv[1] == "place":
        place(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    elif len(sys.argv) == 4 and sys.argv[1] == "state":
        check_state(sys.argv[2], float(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "export":
        check_export(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        print(__doc__)
        sys.exit(2)
