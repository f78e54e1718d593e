#!/usr/bin/env bash
# Runs the host harness on generated files and checks what it prints and the
# files it writes: aligned to the input, as long as it, under the threshold;
# and how it refuses what it cannot do.
#   host_harness.sh PELN_HOST BUNDLE WORK_DIR RAW_TRUE_PEAK
set -euo pipefail
host=$1
bundle=$2
dir=$3
raw_true_peak=$4
mkdir -p "$dir"
status=0
fail() { echo "FAIL: $*"; status=1; }

sox -n -r 44100 -c 2 -b 32 -e floating-point "$dir/sine.wav" synth 2 sine 997 gain -0.5
# Low enough that even the overshoot of its abrupt start stays under 0 dBTP.
sox -n -r 44100 -c 2 -b 32 -e floating-point "$dir/quiet.wav" synth 2 sine 997 gain -6
samples=$(soxi -s "$dir/sine.wav" 2>/dev/null)
# The input's true peak measured on its own, by libebur128.
sine_peak=$(sox "$dir/sine.wav" -t f32 - | "$raw_true_peak" 44100 2)

printed() { sed -n "s/^$1: *\(-\?[0-9.]*\) .*/\1/p" <<<"$2"; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# Under the threshold the output is the input itself, but for the band limit
# of the oversampling around the abrupt start and end: a residue in between
# shows a misalignment.
out=$("$host" --plugin "$bundle" "$dir/quiet.wav" "$dir/unlimited.wav" --block 4096)
echo "$out"
[ "$(soxi -s "$dir/unlimited.wav" 2>/dev/null)" = "$samples" ] || fail "output length differs from the input"
residue=$(sox -m -v 1 "$dir/unlimited.wav" -v -1 "$dir/quiet.wav" -n trim 0.05 -0.05 stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
echo "residue: $residue dB"
[ "$residue" = "-inf" ] || below "$residue" -90 || fail "the output is not the input aligned: residue $residue dB"
grep -q "^latency: *[1-9][0-9]* samples$" <<<"$out" || fail "latency line"
[[ "$out" != *$'\r'* ]] || fail "a progress line in output that is no terminal"

# An impulse comes out where it went in: the latency reported, which the
# output is moved back by, is the plug-in's real delay.
impulse_at=20000
{ head -c $((impulse_at * 8)) /dev/zero; printf '\x00\x00\x00\x3f\x00\x00\x00\x3f'; head -c $((24099 * 8)) /dev/zero; } |
    sox -t f32 -r 44100 -c 2 - "$dir/impulse.wav"
"$host" --plugin "$bundle" "$dir/impulse.wav" "$dir/impulse-out.wav" >/dev/null
peak_at=$(sox "$dir/impulse-out.wav" -t dat - | awk '!/^;/ { v = $2 < 0 ? -$2 : $2; if (v > m) { m = v; at = n } n++ } END { print at }')
[ "$peak_at" = "$impulse_at" ] || fail "the impulse came out at sample $peak_at, not $impulse_at"
[ "$(printed "input true peak" "$out")" = "$(printed "output true peak" "$out")" ] || fail "true peaks differ"

# Blocks longer than the look-ahead, and varying blocks with every option.
for args in "--threshold -6 --block 4096" \
            "--threshold -3 --pregain 2 --release-ms 20 --curve Pumping --block 300 --vary-blocks" \
            "--threshold -1 --auto-release --block 32"; do
    # shellcheck disable=SC2086
    out=$("$host" --plugin "$bundle" "$dir/sine.wav" "$dir/limited.wav" $args)
    echo "$args"
    echo "$out"
    [ "$(printed "input true peak" "$out")" = "$sine_peak" ] || fail "input true peak, not $sine_peak"
    threshold=$(sed -n 's/.*--threshold \(-\?[0-9.]*\).*/\1/p' <<<"$args")
    [ "$(soxi -s "$dir/limited.wav" 2>/dev/null)" = "$samples" ] || fail "$args: output length"
    peak=$(printed "output true peak" "$out")
    below "$peak" "$threshold" || fail "$args: output true peak $peak over $threshold"
    below $((threshold - 1)) "$peak" || fail "$args: output true peak $peak far under $threshold"
    mean=$(sed -n 's/^gain reduction: *mean \([0-9.]*\) dB.*/\1/p' <<<"$out")
    below 0.5 "$mean" || fail "$args: no gain reduction read ($mean dB)"
done
# A lowered pre-gain and no limiting: the output is the input that much lower,
# from the first block on.
out=$("$host" --plugin "$bundle" "$dir/quiet.wav" "$dir/lowered.wav" --pregain -6)
echo "--pregain -6"
echo "$out"
expected=$(awk -v p="$(printed "input true peak" "$out")" 'BEGIN { printf "%.2f", p - 6 }')
peak=$(printed "output true peak" "$out")
awk -v a="$peak" -v b="$expected" 'BEGIN { d = a - b; exit !(d <= 0.05 && d >= -0.05) }' \
    || fail "--pregain -6: output true peak $peak, expected $expected"

# Values outside a parameter's range are refused rather than clamped.
for args in "--threshold -61" "--threshold 1" "--pregain 21" "--pregain -20.5" "--release-ms 0" "--release-ms 5001"; do
    rm -f "$dir/refused.wav"
    # shellcheck disable=SC2086
    if "$host" --plugin "$bundle" "$dir/quiet.wav" "$dir/refused.wav" $args 2>"$dir/refused.txt"; then
        fail "$args: accepted"
    fi
    grep -q "must lie between" "$dir/refused.txt" || fail "$args: no reason given"
    [ ! -e "$dir/refused.wav" ] || fail "$args: an output was written"
done
# The figures of a render are the same every run, and close to what the
# plug-in's own meter shows when it is read as a live host reads it.
PELN_ROOT="$dir" "$host" --plugin "$bundle" >/dev/null
sox "$dir/out/demo-in.wav" "$dir/demo.wav" trim 0 3
first=$("$host" --plugin "$bundle" "$dir/demo.wav" "$dir/demo-out.wav" --threshold -6)
second=$("$host" --plugin "$bundle" "$dir/demo.wav" "$dir/demo-out.wav" --threshold -6)
[ "$first" = "$second" ] || fail "two renders printed different figures: $first / $second"
live=$("$host" --plugin "$bundle" "$dir/demo.wav" "$dir/demo-live.wav" --threshold -6 --realtime)
echo "$first"
echo "--realtime"
echo "$live"
gr() { sed -n "s/^gain reduction: *mean \([0-9.]*\) dB, max \([0-9.]*\) dB/\\$1/p" <<<"$2"; }
for part in 1 2; do
    a=$(gr $part "$first")
    b=$(gr $part "$live")
    awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; exit !(d <= 0.3 && d >= -0.3 && b > 1) }' \
        || fail "gain reduction $a dB rendered, $b dB read from the meter"
done
# Read sox's whole report first: grep -q would stop reading at its match, and
# under pipefail sox's broken pipe would fail the check.
difference=$(sox -m -v 1 "$dir/demo-out.wav" -v -1 "$dir/demo-live.wav" -n stats 2>&1)
grep -q "^Pk lev dB *-inf" <<<"$difference" \
    || fail "--realtime wrote other audio"

# Bad input: one line saying why, a non-zero exit, no output file.
: >"$dir/empty.wav"
echo "some words" >"$dir/text.wav"
sox -n -r 8000 -c 1 -e a-law "$dir/alaw.wav" synth 0.1 sine 440
mkdir -p "$dir/folder.wav"
ln -sf sine.wav "$dir/alias.wav"
refused() {
    local says=$1
    shift
    rm -f "$dir/refused.wav"
    if "$host" --plugin "$bundle" "$@" >"$dir/refused.out" 2>"$dir/refused.txt"; then
        fail "$*: accepted"
    fi
    grep -q -- "$says" "$dir/refused.txt" || fail "$*: not '$says' but: $(cat "$dir/refused.txt")"
    [ "$(wc -l <"$dir/refused.txt")" = 1 ] || fail "$*: not one line: $(cat "$dir/refused.txt")"
    [ ! -e "$dir/refused.wav" ] || fail "$*: an output was written"
    ! ls "$dir"/.refused.wav* >/dev/null 2>&1 || fail "$*: a temporary file was left"
}
refused "cannot read .*missing.wav: no such file" "$dir/missing.wav" "$dir/refused.wav"
refused "cannot read .*empty.wav: not a WAV file" "$dir/empty.wav" "$dir/refused.wav"
refused "cannot read .*text.wav: not a WAV file" "$dir/text.wav" "$dir/refused.wav"
refused "cannot read .*alaw.wav: unsupported encoding" "$dir/alaw.wav" "$dir/refused.wav"
refused "it is the input file" "$dir/sine.wav" "$dir/sine.wav"
refused "it is the input file" "$dir/sine.wav" "$dir/alias.wav"
refused "it is a folder" "$dir/sine.wav" "$dir/folder.wav"
refused "name ending in .wav" "$dir/sine.wav" "$dir/refused.flac"
refused "not a number for --threshold: e" "$dir/sine.wav" "$dir/refused.wav" --threshold e
refused "not a number for --threshold: - (" "$dir/sine.wav" "$dir/refused.wav" --threshold -
refused "not a number for --threshold: -3--" "$dir/sine.wav" "$dir/refused.wav" --threshold -3--
refused "not a whole number for --block: 3.5" "$dir/sine.wav" "$dir/refused.wav" --block 3.5
refused "unknown option --fast" "$dir/sine.wav" "$dir/refused.wav" --fast
# A write that fails midway (here past a file size limit of 100 KiB): an error
# and no output, not a short file.
rm -f "$dir/refused.wav"
if (ulimit -f 100 && "$host" --plugin "$bundle" "$dir/sine.wav" "$dir/refused.wav" >/dev/null 2>"$dir/refused.txt"); then
    fail "a failed write exited 0"
fi
grep -q "cannot write .*refused.wav: File too large" "$dir/refused.txt" || fail "failed write: $(cat "$dir/refused.txt")"
[ ! -e "$dir/refused.wav" ] || fail "a failed write left an output"
! ls "$dir"/.refused.wav* >/dev/null 2>&1 || fail "a failed write left its temporary file"
[ "$(soxi -s "$dir/sine.wav")" = "$samples" ] || fail "the input was changed"
[ -d "$dir/folder.wav" ] || fail "the folder given as output was replaced"
"$host" --help >"$dir/help.txt" || fail "--help exits with $?"
grep -q -- "--realtime" "$dir/help.txt" || fail "--help prints no usage"

# A file whose header claims more than it holds: what it holds, and a warning.
sox -n -r 48000 -c 2 -b 16 "$dir/ten.wav" synth 10 sine 440 gain -3
head -c $(($(stat -c %s "$dir/ten.wav") / 3)) "$dir/ten.wav" >"$dir/third.wav"
"$host" --plugin "$bundle" "$dir/third.wav" "$dir/third-out.wav" >/dev/null 2>"$dir/third.txt" || fail "a cut file was refused"
grep -q "warning: .*third.wav declares 10.0 s of audio but holds 3.3 s" "$dir/third.txt" || fail "no warning: $(cat "$dir/third.txt")"
[ "$(soxi -s "$dir/third-out.wav")" = "$(( ($(stat -c %s "$dir/third.wav") - 44) / 4 ))" ] || fail "the cut file's output is not as long as what it holds"
exit $status
