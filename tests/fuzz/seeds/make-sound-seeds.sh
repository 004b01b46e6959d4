#!/usr/bin/env bash
# Writes the sound-file seeds of the fuzz targets with sox (apt-get install sox): short synthesised
# tones in the containers and encodings the sample readers take, made by a writer other than the
# libraries the readers stand on. riff/ holds the RIFF and IFF files (the chunk-tree reader takes
# those), sounds/ the rest. The files are committed; run this again only to change them (the AIFF
# comment holds the time of writing and the Ogg stream a random serial number).
#   tests/fuzz/seeds/make-sound-seeds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
riff="$here/riff"
sounds="$here/sounds"
mkdir -p "$riff" "$sounds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tone() { # <options before the output>... <output>: a fifth, 20 ms at 8 kHz
  local args=("$@")
  local out=${args[-1]}
  unset 'args[-1]'
  sox -n -r 8000 "${args[@]}" --comment "zeq seed" "$out" synth 0.02 sine 440 sine 660
}

be32() { # a big-endian 32-bit number
  printf "$(printf '\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"
}

tone -c 1 -b 16 "$riff/pcm16-mono.wav"
tone -c 2 -b 24 "$riff/pcm24-stereo.wav"
tone -c 4 -e float -b 32 "$riff/float-quad.wav"
tone -c 1 -b 8 -e unsigned "$riff/u8.wav"
tone -c 1 -e ima-adpcm "$riff/ima-adpcm.wav"
tone -c 1 -e u-law "$riff/ulaw.wav"
tone -c 2 -e float -b 32 "$riff/float.aifc"
tone -c 2 -b 16 "$riff/pcm16.aiff"

# A sustain loop from frame 20 to 140 between two markers: sox copies loops only from a file that
# has them, so it reads a plain AIFF given MARK and INST chunks here and writes its own.
tone -c 1 -b 16 "$work/plain.aiff"
{
  # MARK: two markers (id, position, name "beg" / "end" as even-padded Pascal strings)
  printf 'MARK'; be32 22; printf '\x00\x02'
  printf '\x00\x01'; be32 20; printf '\x03beg'
  printf '\x00\x02'; be32 140; printf '\x03end'
  # INST: base note 60, full key and velocity range, no gain, forward sustain loop 1..2, no release
  printf 'INST'; be32 20; printf '\x3c\x00\x00\x7f\x01\x7f\x00\x00'
  printf '\x00\x01\x00\x01\x00\x02'; printf '\x00\x00\x00\x00\x00\x00'
} > "$work/loop-chunks"
size=$(stat -c %s "$work/plain.aiff")
extra=$(stat -c %s "$work/loop-chunks")
{
  printf 'FORM'; be32 $((size - 8 + extra)); printf 'AIFF'
  cat "$work/loop-chunks"
  tail -c +13 "$work/plain.aiff"
} > "$work/loop-in.aiff"
sox "$work/loop-in.aiff" "$riff/loop-markers.aiff"

tone -c 1 -b 16 "$sounds/flac16-mono.flac"
tone -c 2 -b 24 "$sounds/flac24-stereo.flac"
tone -c 2 "$sounds/vorbis.ogg"
tone -c 2 -b 16 "$sounds/pcm16.caf"
tone -c 1 -e float -b 32 "$sounds/float.caf"
