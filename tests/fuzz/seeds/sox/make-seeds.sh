#!/usr/bin/env bash
# Writes the seed files of the sample fuzz targets with sox (Debian package "sox"); the targets
# add loops and markers to them themselves.
set -euo pipefail
cd "$(dirname "$0")"
sox -n -r 8000 -b 16 -c 1 mono16.wav synth 0.02 sine 440
sox -n -r 8000 -b 24 -c 2 stereo24.wav synth 0.01 sine 300 sine 500
sox -n -r 8000 -b 16 -c 1 mono16.aiff synth 0.02 sine 660
sox -n -r 8000 -e floating-point -b 32 -c 1 float.aifc synth 0.01 sine 700
