#!/usr/bin/env bash
# Generates the MP3 fixtures the tests play, from synthetic tones (sox) encoded
# with lame. Output is deterministic: sox runs with a fixed random seed (-R).
#   scripts/make-fixtures.sh DIR
set -euo pipefail
dir=${1:?usage: make-fixtures.sh DIR}
mkdir -p "$dir"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-fixtures.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

lame_q=(--quiet --noreplaygain)

# A steady 440 Hz tone, 3 s, CBR 128 kbit/s with an Info tag and ID3 title/artist.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/tone3.wav" synth 3 sine 440 gain -6
lame "${lame_q[@]}" -b 128 --tt "Tone 440" --ta "Vexa Tests" --add-id3v2 \
  "$tmp/tone3.wav" "$tmp/cbr.mp3"

# A tone whose pitch and loudness move, so that VBR frame sizes really vary.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/sweep.wav" \
  synth 7.3 sine 200-4000 synth 7.3 pinknoise mix gain -8
lame "${lame_q[@]}" -V 2 "$tmp/sweep.wav" "$tmp/vbr.mp3"
lame "${lame_q[@]}" -V 2 -t "$tmp/sweep.wav" "$tmp/vbr_noxing.mp3"

# Long enough to seek around in: 65 s CBR.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/long.wav" synth 65 sine 330-660 gain -6
lame "${lame_q[@]}" -b 128 --resample 44.1 "$tmp/long.wav" "$tmp/long.mp3"

# Other formats: mono, 22.05 kHz, 48 kHz.
sox -R -n -r 44100 -c 1 -b 16 "$tmp/mono.wav" synth 2.5 sine 523 gain -6
lame "${lame_q[@]}" -m m -b 64 "$tmp/mono.wav" "$tmp/mono.mp3"
sox -R -n -r 22050 -c 2 -b 16 "$tmp/r22.wav" synth 2.5 sine 600 gain -6
lame "${lame_q[@]}" -b 64 "$tmp/r22.wav" "$tmp/r22050.mp3"
sox -R -n -r 48000 -c 2 -b 16 "$tmp/r48.wav" synth 2.5 sine 700 gain -6
lame "${lame_q[@]}" -b 160 "$tmp/r48.wav" "$tmp/r48000.mp3"

# A PCM WAV file that only carries an .mp3 name.
cp "$tmp/tone3.wav" "$tmp/wav_named.mp3"

for f in cbr vbr vbr_noxing long mono r22050 r48000 wav_named; do
  mv "$tmp/$f.mp3" "$dir/$f.mp3"
done
