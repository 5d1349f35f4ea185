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
lame "${lame_q[@]}" -b 128 --tt "Tone 440" --ta "Vexa Tests" --tl "Test Tones" --tn 3/12 --add-id3v2 \
  "$tmp/tone3.wav" "$tmp/cbr.mp3"

# The same tone for 40 s at 192 kbit/s, long enough for the edges a recorder
# of large pieces takes seconds to show.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/tone40.wav" synth 40 sine 440 gain -6
lame "${lame_q[@]}" -b 192 "$tmp/tone40.wav" "$tmp/tone40.mp3"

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

for f in cbr tone40 vbr vbr_noxing long mono r22050 r48000 wav_named; do
  mv "$tmp/$f.mp3" "$dir/$f.mp3"
done

# More encodings and layouts, whose sound the engine must reproduce exactly.
sox -R -n -r 8000 -c 1 -b 16 "$tmp/r8.wav" synth 2.5 sine 400 gain -6
lame "${lame_q[@]}" --abr 96 "$tmp/sweep.wav" "$dir/abr.mp3"
lame "${lame_q[@]}" -b 16 "$tmp/r8.wav" "$dir/r8000.mp3"
lame "${lame_q[@]}" --freeformat -b 400 "$tmp/tone3.wav" "$dir/freeformat.mp3"
sox "$tmp/tone3.wav" -C 192 "$dir/layer2.mp2"
lame "${lame_q[@]}" -b 128 --id3v1-only --tt "Tone v1" --ta "Vexa Tests" --tl "Tones v1" --tn 7 \
  "$tmp/tone3.wav" "$dir/id3v1.mp3"
# ID3v2 padding beyond the reader's 64 KiB buffer and the decoder's resync limit.
lame "${lame_q[@]}" -b 128 --tt "Big tag" --pad-id3v2-size 131072 \
  "$tmp/tone3.wav" "$dir/id3v2_large.mp3"
# The same tone with only the Info frame, for the layouts below.
lame "${lame_q[@]}" -b 128 "$tmp/tone3.wav" "$tmp/plain.mp3"
# Tags as Japanese Windows taggers write them: code page 932 bytes in an
# ID3v2.3 tag's frames marked ISO-8859-1 (encoding byte 0) and in an ID3v1
# tag. Title 日本語のタイトル, artist 宇多田ヒカル; the ID3v2 album is
# UTF-16 text whose characters are those bytes read as Latin-1 (declared, so
# read as it stands), the ID3v1 album the Latin-1 "Mädchen".
be32() {
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
    $(($1 >> 8 & 255)) $(($1 & 255)))"
}
syncsafe32() {
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 21 & 127)) $(($1 >> 14 & 127)) \
    $(($1 >> 7 & 127)) $(($1 & 127)))"
}
id3_frame() { # ID BODY-FILE: a frame of ID3v2.3, no flags
  be32 "$(stat -c %s "$2")" >"$tmp/size"
  printf '%s' "$1"; cat "$tmp/size"; printf '\0\0'; cat "$2"
}
cp932_title='\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x5e\x83\x43\x83\x67\x83\x8b'
cp932_artist='\x89\x46\x91\xbd\x93\x63\x83\x71\x83\x4a\x83\x8b'
{ printf '\0'; printf %b "$cp932_title"; } >"$tmp/tit2"
{ printf '\0'; printf %b "$cp932_artist"; } >"$tmp/tpe1"
{ printf '\1\xff\xfe'; printf '\x93\0\xfa\0\x96\0\x7b\0\x8c\0\xea\0'; } >"$tmp/talb"
{ id3_frame TIT2 "$tmp/tit2"; id3_frame TPE1 "$tmp/tpe1"; id3_frame TALB "$tmp/talb"; } \
  >"$tmp/frames"
{
  printf 'ID3\3\0\0'; syncsafe32 "$(stat -c %s "$tmp/frames")"; cat "$tmp/frames"
  cat "$tmp/plain.mp3"
} >"$dir/cp932_id3v2.mp3"
id3v1_field() { # BYTES (printf escapes) LENGTH: the field, NUL-padded
  printf %b "$1" >"$tmp/field"
  cat "$tmp/field"; head -c $(($2 - $(stat -c %s "$tmp/field"))) /dev/zero
}
{
  cat "$tmp/plain.mp3"
  printf 'TAG'; id3v1_field "$cp932_title" 30; id3v1_field "$cp932_artist" 30
  id3v1_field 'M\xe4dchen' 30; id3v1_field '2001' 4; id3v1_field '' 30; printf '\xff'
} >"$dir/cp932_id3v1.mp3"
# An APEv2 tag (header, one item, footer) after the last frame.
le32() {
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
ape_key=Title ape_value="Tone with an APE tag"
ape_size=$((8 + ${#ape_key} + 1 + ${#ape_value} + 32))
ape_frame() { # FLAGS
  printf 'APETAGEX'; le32 2000; le32 $ape_size; le32 1; le32 "$1"; le32 0; le32 0
}
{
  cat "$tmp/plain.mp3"
  ape_frame $((0xA0000000))
  le32 ${#ape_value}; le32 0; printf '%s\0%s' "$ape_key" "$ape_value"
  ape_frame $((0x80000000))
} >"$dir/ape.mp3"
# Text before the first frame and after the last.
{ printf 'not audio: %.0s' {1..150}; cat "$tmp/plain.mp3"; printf 'trailing junk %.0s' {1..200}; } \
  >"$dir/junk.mp3"
# Cut inside the 79th frame: 77 whole frames of sound after the Info frame,
# 88,704 samples with the encoder's delay and 87,599 without, so the length
# in whole seconds (2 or 1) tells whether the delay was kept.
head -c 32801 "$tmp/plain.mp3" >"$dir/cut_mid_frame.mp3"
# A 30 s tone at 320 kbit/s, and a damaged copy: its first 180,000 bytes
# (4.5 s, cut inside a frame) followed by 1,020,000 random bytes, as a file
# cut short by a failed copy and filled up with other data.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/tone30.wav" synth 30 sine 440 gain -6
lame "${lame_q[@]}" -b 320 "$tmp/tone30.wav" "$dir/tone30.mp3"
python3 - "$dir/tone30.mp3" "$dir/damaged_tail.mp3" <<'PY'
import random, sys
head = open(sys.argv[1], "rb").read()[:180000]
open(sys.argv[2], "wb").write(head + random.Random(1).randbytes(1020000))
PY
# Another file stuck on: mono 44.1 kHz, then stereo 48 kHz.
cat "$dir/mono.mp3" "$dir/r48000.mp3" >"$dir/mixed_format.mp3"
