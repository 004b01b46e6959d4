#!/usr/bin/env python3
# Writes the "huge claim in a small file" seeds of the fuzz targets of the sample, wavetable,
# impulse-response, partials, pitch-mark, groove and envelope readers: small inputs whose headers
# or counts ask for far more than the bytes hold (frame counts, data sizes, channel counts,
# marker and step counts). One folder per target, named as the target; the files are committed,
# run this again only to change them. The FLAC seeds are made from ../sounds/flac16-mono.flac.
#   tests/fuzz/seeds/claims/make-claim-seeds.py
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def ramp16(count):
    return b"".join(struct.pack("<h", (i * 97) % 20000 - 10000) for i in range(count))


def wav(channels, rate, frames, data_size=None, block=None):
    # 16-bit PCM; the data chunk's size as given (the real bytes are frames x channels x 2).
    samples = ramp16(frames * channels)
    block = block if block is not None else channels * 2
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    size = len(samples) if data_size is None else data_size
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def ieee_extended(value):
    # An 80-bit float for an AIFF sample rate (a positive whole number).
    exponent = value.bit_length() - 1
    mantissa = value << (63 - exponent)
    return struct.pack(">HQ", 16383 + exponent, mantissa)


def aiff(frames_claimed, frames):
    samples = b"".join(struct.pack(">h", (i * 97) % 20000 - 10000) for i in range(frames))
    comm = struct.pack(">hIh", 1, frames_claimed, 16) + ieee_extended(8000)
    ssnd = struct.pack(">II", 0, 0) + samples
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def flac_claiming(total):
    # The stream information's 36-bit total: the low nibble of byte 13 of the block, then four bytes.
    data = bytearray(open(os.path.join(here, "..", "sounds", "flac16-mono.flac"), "rb").read())
    at = 4 + 4 + 13
    data[at] = (data[at] & 0xF0) | (total >> 32)
    data[at + 1 : at + 5] = struct.pack(">I", total & 0xFFFFFFFF)
    return bytes(data)


def vawt(frame_size, count):
    floats = b"".join(struct.pack("<f", ((i * 37) % 100) / 100.0 - 0.5) for i in range(frame_size * count))
    return b"vawt" + struct.pack("<IHH", frame_size, count, 0) + floats


# Sample files: a data chunk claiming 4 GB over 512 frames, 65535 channels, an AIFF claiming 2^31
# frames, and a FLAC stream claiming 2^31 and 2^36 - 1 frames over 160.
sound_claims = {
    "wav-data-claims-4gb": wav(1, 8000, 512, data_size=0xFFFFFFF0),
    "wav-65535-channels": wav(65535, 8000, 0, data_size=0x7FFFFFFF, block=0xFFFE) + ramp16(256),
    "aiff-claims-2g-frames": aiff(0x7FFFFFFF, 512),
    "flac-claims-2g-frames": flac_claiming(1 << 31),
    "flac-claims-2-36-frames": flac_claiming((1 << 36) - 1),
}
for name, data in sound_claims.items():
    write("SampleReader", name, data)
    write("ImpulseResponse", name, data)
# Responses at rates no response is recorded at, claiming their data runs on.
write("ImpulseResponse", "wav-999999-hz-claims-4gb", wav(2, 999999, 256, data_size=0xFFFFFFF0))
write("ImpulseResponse", "wav-1001-hz-claims-4gb", wav(1, 1001, 1024, data_size=0xFFFFFFF0))

# Wavetables (the first byte picks the reader): 16 KB declaring 4,092 frames of one sample, in
# memory and as a ".wt" file; a sample named "Pad_10.wav" of 816 frames of 10; sample data cut in
# 2,047 frames of 2; and a 16-bit ".wt" of 127 frames of one sample.
tiny = vawt(1, 4092)
write("WavetableFiles", "vawt-4092-frames-of-one", b"\x00" + tiny)
write("WavetableFiles", "vawt-file-4092-frames-of-one", b"\x04" + tiny)
write("WavetableFiles", "named-816-frames-of-ten", b"\x05" + bytes([0, 27]) + wav(1, 44100, 8160))
write("WavetableFiles", "cut-2047-frames-of-two",
      b"\x03" + bytes([1, 2, 0]) + b"".join(struct.pack("<f", (i % 2) - 0.5) for i in range(4094)))
int16 = bytearray(352 + 127 * 2)
int16[0] = 2
int16[12:14] = struct.pack("<h", 1)
int16[16] = 1
int16[20] = 127
write("WavetableFiles", "int16-127-frames-of-one", b"\x01" + bytes(int16))

# Partials: a million frames claimed with no line, and a frame claiming 2^31 points.
header = b"par-text-frame-format\npoint-type index frequency amplitude\npartials-count 3\n"
write("PartialsFile", "keyword-claims-a-million-frames", header + b"frame-count 1000000\nframe-data\n")
write("PartialsFile", "keyword-claims-huge-point-count", header + b"frame-count 2\nframe-data\n0 2147483647 0 100 0.5\n")
write("PartialsFile", "tabs-claim-2g-points", b"0.5\t2147483647\n100\t0.5\t1\n")

# Pitch marks: marks a billion seconds apart, and periods of a billionth of a second.
write("PitchMarkFile", "marks-far-apart", b"0\t441\t0.99\t1\t0.1\n1e9\t441\t0.99\t1\t0.1\n2e9\t441\t0.99\t1\t0.1\n")
write("PitchMarkFile", "tiny-periods", b"0\t1e9\t0.99\t1\t1e-9\n1e-9\t1e9\t0.99\t1\t1e-9\n2e-9\t1e9\t0.99\t1\t1e-9\n")

# Grooves: the largest step count and a step far beyond it.
write("GrooveText", "claims-4g-steps", b"VERSION=1\nMAX=4294967295\nSTEP=4294967295(0.5,0.1)\nSTEP=2(0.5,0.1)\n")

# Envelope steps: loop and release far beyond the points, and a point a lifetime long.
write("EnvelopeText", "far-indices-long-steps", b"\xff\xfe" + b"t1e38v1c0;t3.4e38v0c-1;" * 4)
# Envelope files: a MIDI track claiming 4 GB, an envelope point of the largest step count.
write("EnvelopeFiles", "midi-track-claims-4gb",
      b"MThd\0\0\0\6\0\0\0\1\x7f\xff" + b"MTrk\xff\xff\xff\xff" + b"\0\x90\x3c\x40\x60\x80\x3c\0\0\xff\x2f\0")
write("EnvelopeFiles", "env-huge-step-counts",
      b'<ENV><p t="7F7FFFFF" l="3F000000" c="3F000000" s="7FFFFFFF"/><p t="7F7FFFFF" l="3F800000" c="0" s="FFFFFFFF"/></ENV>')

# Slice blobs: a million markers claimed in a blob of a few of them.
loop = bytearray(b"YCl\x01" + struct.pack("<I", 2) + struct.pack("<I", 139) + struct.pack("<f", 0.5) + b"\x01\x01\x01")
loop += struct.pack("<I", 1000000) + bytes(139 - 11)
write("SliceBlob", "claims-a-million-markers", bytes(loop))
write("LoopData", "claims-a-million-markers", bytes(loop))

# Chunk trees: a RIFF claiming 4 GB over a list that claims as much.
write("RiffTree", "riff-and-list-claim-4gb",
      b"RIFF\xff\xff\xff\xffWAVE" + b"LIST\xf0\xff\xff\xffINFO" + b"ICMT\xe0\xff\xff\xffzeq seed")
# Split samples: two members whose data chunks claim 4 GB (the length before each member, 32-bit).
member = wav(1, 8000, 64, data_size=0xFFFFFFF0)
write("MultiFileSample", "members-claim-4gb",
      b"*claim.L.wav*claim.R.wav\n" + struct.pack("<I", len(member)) + member + struct.pack("<I", len(member)) + member)
