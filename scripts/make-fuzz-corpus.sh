#!/usr/bin/env bash
# Generates the seed inputs of the two fuzz targets: small MP3 and MP2 files
# made from tones (sox, lame), cut and damaged copies of them, and playlist
# files in CP932 and UTF-8 with every kind of line ending. Nothing is
# downloaded; the output is deterministic (sox runs with a fixed seed, damage
# is at fixed places).
#   scripts/make-fuzz-corpus.sh DIR      writes DIR/decoder and DIR/playlist
set -euo pipefail
out=${1:?usage: make-fuzz-corpus.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
dec=$out/decoder
pl=$out/playlist
rm -rf "$dec" "$pl"
mkdir -p "$dec" "$pl"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-fuzz-corpus.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- decoder -----------------------------------------------------------------
lame_q=(--quiet --noreplaygain)
tone() { # tone NAME RATE CHANNELS SECONDS
  sox -R -n -r "$2" -c "$3" -b 16 "$tmp/$1.wav" synth "$4" sine 300-1200 gain -6
}
tone s44 44100 2 0.3
tone m44 44100 1 0.3
tone s48 48000 2 0.3
tone s32 32000 2 0.3
tone s22 22050 2 0.4
tone m16 16000 1 0.4
tone m8 8000 1 0.6
tone s11 11025 2 0.5

lame "${lame_q[@]}" -b 128 "$tmp/s44.wav" "$dec/mpeg1-cbr128.mp3"
lame "${lame_q[@]}" -b 32 -m m "$tmp/m44.wav" "$dec/mpeg1-mono.mp3"
lame "${lame_q[@]}" -b 320 -m s "$tmp/s48.wav" "$dec/mpeg1-48k-stereo.mp3"
lame "${lame_q[@]}" -b 96 -m j -p "$tmp/s32.wav" "$dec/mpeg1-32k-crc.mp3"
lame "${lame_q[@]}" -V 0 "$tmp/s44.wav" "$dec/mpeg1-vbr-xing.mp3"
lame "${lame_q[@]}" -V 6 -t "$tmp/s44.wav" "$dec/mpeg1-vbr-notag.mp3"
lame "${lame_q[@]}" --freeformat -b 400 "$tmp/s44.wav" "$dec/mpeg1-freeformat.mp3"
lame "${lame_q[@]}" -b 64 "$tmp/s22.wav" "$dec/mpeg2-22k.mp3"
lame "${lame_q[@]}" -b 24 "$tmp/m16.wav" "$dec/mpeg2-16k-mono.mp3"
lame "${lame_q[@]}" -b 8 "$tmp/m8.wav" "$dec/mpeg25-8k.mp3"
lame "${lame_q[@]}" -b 32 -m d "$tmp/s11.wav" "$dec/mpeg25-11k-dual.mp3"
lame "${lame_q[@]}" -b 128 --tt "Tone" --ta "Vexa" --tl "Seeds" --ty 2024 --add-id3v2 \
  "$tmp/s44.wav" "$dec/id3-both.mp3"
lame "${lame_q[@]}" -b 128 --id3v1-only --tt "Tone v1" --ta "Vexa" "$tmp/s44.wav" "$dec/id3v1.mp3"
# A title longer than the track info's text field, with characters of two,
# three and four bytes in UTF-8, as UTF-16 in the tag.
long_title=$(printf 'Ténor 日本語の曲名 %.0s' {1..12})$'\U0001F3B5'
lame "${lame_q[@]}" -b 64 --id3v2-only --id3v2-utf16 --tt "$long_title" --ta "作者" \
  "$tmp/m44.wav" "$dec/id3v2-utf16-long.mp3"
# Code page 932 in ID3v2.3 frames marked ISO-8859-1, as Japanese taggers
# write it: a title longer than the text field, an artist holding 0xFF
# (unsynchronised: 0xFF 0x00 in the tag), and the same in ID3v1.
{
  printf 'ID3\3\0\x80\0\0\x01\x1c'
  printf 'TIT2\0\0\0\x83\0\0\0'; printf '\x93\xfa%.0s' {1..65}
  printf 'TPE1\0\0\0\x04\0\0\0\x81\xff\0\x40'
  cat "$dec/mpeg1-cbr128.mp3"
  printf 'TAG'; printf '\x93\xfa\x96\x7b\x8c\xea%.0s' {1..5}; head -c 95 /dev/zero
} >"$dec/id3-cp932.mp3"
sox "$tmp/s44.wav" -C 192 "$dec/layer2-44k.mp2"
sox "$tmp/m16.wav" -C 32 "$dec/layer2-16k-mono.mp2"

# Damaged and unusual copies.
src=$dec/mpeg1-cbr128.mp3
head -c 1000 "$src" >"$dec/cut-mid-frame.mp3"
head -c 4 "$src" >"$dec/header-only.mp3"
{ printf 'junk before the first frame %.0s' {1..40}; cat "$src"; } >"$dec/junk-prefix.mp3"
{ cat "$dec/mpeg1-mono.mp3" "$dec/mpeg2-22k.mp3" "$dec/mpeg1-cbr128.mp3"; } >"$dec/format-changes.mp3"
{ cat "$dec/layer2-16k-mono.mp2" "$dec/mpeg1-cbr128.mp3"; } >"$dec/layer-change.mp3"
# Bytes flipped inside the audio and inside the Xing/LAME tag.
cp "$dec/mpeg1-vbr-xing.mp3" "$dec/xing-damaged.mp3"
printf '\xff\xff\xff\xff\x00\x00\x00\x01' | dd of="$dec/xing-damaged.mp3" bs=1 seek=40 conv=notrunc status=none
cp "$src" "$dec/frames-damaged.mp3"
for at in 700 1500 2300 3100; do
  printf '\x00\xff\x13\x37' | dd of="$dec/frames-damaged.mp3" bs=1 seek=$at conv=notrunc status=none
done
# An ID3v2 header that claims far more bytes than the file holds.
{ printf 'ID3\x04\x00\x00\x7f\x7f\x7f\x7f'; cat "$src"; } >"$dec/id3v2-oversized.mp3"
# Tags and no audio.
{ printf 'ID3\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x00'; printf 'TAG%.0s' 1; printf '%125s' ''; } \
  >"$dec/tags-only.mp3"
# Frame headers with nothing valid behind them, and silence.
for i in $(seq 1 64); do printf '\xff\xfb\x90\x64'; done >"$dec/bare-headers.mp3"
head -c 4096 /dev/zero >"$dec/zeros.mp3"
: >"$dec/empty.mp3"
# Heads of the test fixtures (a real length of sound each, but small).
"$here/make-fixtures.sh" "$tmp/fixtures" >/dev/null
for f in vbr cbr r22050 r48000 mono wav_named; do
  head -c 24576 "$tmp/fixtures/$f.mp3" >"$dec/fixture-$f-head.mp3"
done

# --- playlist ----------------------------------------------------------------
cp932() { iconv -f UTF-8 -t CP932; }
p() { printf "$@"; }
p 'A\r\nB\r\n\r\n' >"$pl/own-two.m3u"
p '\r\n' >"$pl/own-empty.m3u"
: >"$pl/zero-bytes.m3u"
p 'A\r\nB\r\n' >"$pl/single-ending.m3u"
p 'A\r\nB' >"$pl/no-ending.m3u"
p 'A\rB\rC\r' >"$pl/cr-only.m3u"
p 'A\nB\nC\n' >"$pl/lf-only.m3u"
p 'A\r\nB\rC\nD\n\rE\r\r\nF' >"$pl/mixed-endings.m3u"
p '\r\n\r\n\r\n\r\n' >"$pl/empty-lines.m3u"
p '#EXTM3U\r\n#EXTINF:123,Artist - Title\r\n/music/a.mp3\r\n\r\n' >"$pl/extm3u.m3u"
p '\xef\xbb\xbf/music/a.mp3\r\n\r\n' >"$pl/bom-utf8.m3u"
p '\xff\xfe/\x00a\x00\r\x00\n\x00' >"$pl/bom-utf16le.m3u"
p '/a\x00b.mp3\r\n\x00\r\n\r\n' >"$pl/nul-bytes.m3u"
p '/music/\x80\xa0\xfd\xfe\xff.mp3\r\n\r\n' >"$pl/not-cp932.m3u"
p '/music/\x81\r\n/music/\x82\n/music/\x83\r\x88' >"$pl/lead-byte-then-ending.m3u"
p '/曲/表示/ソフト/ｱｲｳ/①Ⅰ㈱.mp3\r\nC:\\Music\\~a.mp3\r\n\r\n' | cp932 >"$pl/japanese.m3u"
p '/ワ\r\n/能\r\n/十\r\n/申\r\n/予\r\n\r\n' | cp932 >"$pl/trail-0x5c.m3u"
# UTF-8: from another player (no mark), as the program writes it (the mark,
# and names that are not UTF-8 as their own bytes), and code page 932 bytes
# that are valid UTF-8 as they stand (ﾃｽ is C3 BD).
p '/Musik/Motörhead/Überall.mp3\r\n/曲/🎵.mp3\r\n' >"$pl/utf8-no-mark.m3u"
p '\xef\xbb\xbf/café.mp3\r\n/\x82\xa0\xff.mp3\r\n/한글\r\n\r\n' >"$pl/utf8-mark-raw-names.m3u"
p '/ﾃｽ.mp3\r\n\r\n' | cp932 >"$pl/cp932-valid-utf8.m3u"
p '/\xc0\xaf\r\n/\xed\xa0\x80\r\n/\xf4\x90\x80\x80\r\n/\xe6\x97\r\n' >"$pl/utf8-invalid-forms.m3u"
# NEC and IBM extensions that map to the same characters.
p '\x87\x40\xed\x40\xfa\x40\xfa\x55\x81\x5f\x81\x60\x81\x61\x81\x7c\r\n\r\n' >"$pl/duplicate-codes.m3u"
{ printf '/'; printf 'x%.0s' {1..8000}; printf '.mp3\r\n\r\n'; } >"$pl/long-line.m3u"
# Around the 9999-entry limit, with one-letter lines to keep the files small.
lines() { # lines N ENDING
  local i
  for ((i = 0; i < $1; i++)); do printf "%s$2" "${letters:i%26:1}"; done
}
letters=abcdefghijklmnopqrstuvwxyz
{ lines 9998 '\r\n'; printf '\r\n'; } >"$pl/9998-entries.m3u"
{ lines 9999 '\r'; printf '\r'; } >"$pl/9999-entries.m3u"
lines 10000 '\r\n' >"$pl/10000-lines.m3u"
{ printf '\r%.0s' {1..10000}; printf 'z'; } >"$pl/10001-lines-cr.m3u"
