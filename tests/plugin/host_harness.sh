#!/usr/bin/env bash
# Runs the host harness on generated files and checks what it prints and the
# files it writes: aligned to the input, as long as it, under the threshold.
#   host_harness.sh PELN_HOST BUNDLE WORK_DIR
set -euo pipefail
host=$1
bundle=$2
dir=$3
mkdir -p "$dir"
status=0
fail() { echo "FAIL: $*"; status=1; }

sox -n -r 44100 -c 2 -b 32 -e floating-point "$dir/sine.wav" synth 2 sine 997 gain -0.5
# Low enough that even the overshoot of its abrupt start stays under 0 dBTP.
sox -n -r 44100 -c 2 -b 32 -e floating-point "$dir/quiet.wav" synth 2 sine 997 gain -6
samples=$(soxi -s "$dir/sine.wav" 2>/dev/null)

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
grep -q "^latency: *417 samples$" <<<"$out" || fail "latency line"
[ "$(printed "input true peak" "$out")" = "$(printed "output true peak" "$out")" ] || fail "true peaks differ"

# Blocks longer than the look-ahead, and varying blocks with every option.
for args in "--threshold -6 --block 4096" \
            "--threshold -3 --pregain 2 --release-ms 20 --curve Pumping --block 300 --vary-blocks" \
            "--threshold -1 --auto-release --block 32"; do
    # shellcheck disable=SC2086
    out=$("$host" --plugin "$bundle" "$dir/sine.wav" "$dir/limited.wav" $args)
    echo "$args"
    echo "$out"
    [ "$(printed "input true peak" "$out")" = "-0.49" ] || fail "input true peak"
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
exit $status
