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
# Numbers are plain decimals, as the README says: no exponent, no plus sign.
refused "not a number for --threshold: 1e-1" "$dir/sine.wav" "$dir/refused.wav" --threshold 1e-1
refused "not a number for --threshold: -1e0" "$dir/sine.wav" "$dir/refused.wav" --threshold -1e0
refused "not a whole number for --block: +512" "$dir/sine.wav" "$dir/refused.wav" --block +512
# A stream is no file: the reason says so, not that the audio is no WAV file.
refused "cannot read /dev/stdin: it is a pipe, not a file" /dev/stdin "$dir/refused.wav" < <(cat "$dir/sine.wav")
refused "cannot read /dev/null: it is a character device, not a file" /dev/null "$dir/refused.wav"
# The rates the plug-in takes (1 to 1536 kHz) are limited; at one it refuses the render fails, saying so,
# instead of writing silence.
for rate in 50 800 999 1000 8000 1536000 1536001 2000000; do
    # A twentieth of a second (at least 50 samples) of a sine at a tenth of the rate, half scale.
    frames=$(( rate / 20 > 50 ? rate / 20 : 50 ))
    python3 -c 'import math, struct, sys
rate, n = int(sys.argv[1]), int(sys.argv[2])
data = b"".join(struct.pack("<h", int(16000 * math.sin(0.2 * math.pi * i))) for i in range(n))
sys.stdout.buffer.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16)
                        + b"data" + struct.pack("<I", len(data)) + data)' "$rate" "$frames" >"$dir/rate.wav"
    if [ "$rate" -ge 1000 ] && [ "$rate" -le 1536000 ]; then
        rm -f "$dir/rate-out.wav"
        out=$("$host" --plugin "$bundle" "$dir/rate.wav" "$dir/rate-out.wav" --threshold -10) || fail "rate $rate: refused"
        [ "$(soxi -s "$dir/rate-out.wav" 2>/dev/null)" = "$frames" ] || fail "rate $rate: output length"
        peak=$(printed "output true peak" "$out")
        below "$peak" -10 && below -11 "$peak" || fail "rate $rate: output true peak $peak, not just under -10"
    else
        refused "cannot limit .*rate.wav: the plug-in refused its sample rate of $rate Hz" "$dir/rate.wav" "$dir/refused.wav"
    fi
done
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
# The usage and the pointer to it name what was run: the harness itself, or the wrapper that says it runs it
# (and gives --plugin, which its usage then leaves out).
head -n 1 "$dir/help.txt" | grep -q "^usage: $(basename "$host") --plugin BUNDLE \[in.wav out.wav\]" || fail "usage: $(head -n 1 "$dir/help.txt")"
PELN_HOST_COMMAND=./run.sh "$host" --help >"$dir/help.txt"
head -n 1 "$dir/help.txt" | grep -q "^usage: \./run\.sh \[in.wav out.wav\]" || fail "wrapped usage: $(head -n 1 "$dir/help.txt")"
! grep -q -e "--plugin" -e "peln_host" "$dir/help.txt" || fail "the wrapped usage names the harness: $(cat "$dir/help.txt")"
"$host" --bogus 2>"$dir/refused.txt" && fail "--bogus accepted"
grep -qx "$(basename "$host"): unknown option --bogus ($(basename "$host") --help shows the usage)" "$dir/refused.txt" \
    || fail "--bogus: $(cat "$dir/refused.txt")"
PELN_HOST_COMMAND=./run.sh "$host" --plugin "$bundle" --bogus 2>"$dir/refused.txt" && fail "--bogus accepted"
grep -qx "\./run\.sh: unknown option --bogus (\./run\.sh --help shows the usage)" "$dir/refused.txt" \
    || fail "wrapped --bogus: $(cat "$dir/refused.txt")"

# An output in folders that do not exist yet: they are made.
rm -rf "$dir/new"
"$host" --plugin "$bundle" "$dir/quiet.wav" "$dir/new/deeper/out.wav" >/dev/null || fail "an output in new folders"
[ "$(soxi -s "$dir/new/deeper/out.wav" 2>/dev/null)" = "$samples" ] || fail "no output in the new folders"

# The harness with one of stderr and stdout on a terminal (a pseudo-terminal) and the other into a file;
# with a signal, sent once the progress line shows. Prints what the terminal showed, with the harness's status.
#   on_terminal stderr|stdout FILE SIGNAL|none HOST ARGS...
on_terminal() {
    python3 -c 'import os, pty, signal, subprocess, sys
stream, path, sig, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
master, slave = pty.openpty()
with open(path, "wb") as other:
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave if stream == "stdout" else other,
                             stderr=slave if stream == "stderr" else other)
os.close(slave)
seen, sent = b"", False
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if sig != "none" and not sent and b"real time" in seen:
        child.send_signal(getattr(signal, sig))
        sent = True
code = child.wait()
sys.stdout.write(seen.decode(errors="replace"))
sys.exit(128 - code if code < 0 else code)' "$@"
}
# Progress goes to stderr whenever it is a terminal, whatever stdout is, and never into a file.
shown=$(on_terminal stderr "$dir/figures.txt" none "$host" --plugin "$bundle" "$dir/sine.wav" "$dir/progress.wav" --realtime) \
    || fail "a render with stderr on a terminal failed"
grep -q "%  0:0[0-9.]* of 0:02.0  [0-9]*x real time" <<<"$shown" || fail "no progress line on the terminal: $shown"
grep -q "^output true peak" "$dir/figures.txt" || fail "no figures in the file: $(cat "$dir/figures.txt")"
! grep -q "real time" "$dir/figures.txt" || fail "progress in the figures' file"
shown=$(on_terminal stdout "$dir/stderr.txt" none "$host" --plugin "$bundle" "$dir/sine.wav" "$dir/progress.wav" --realtime) \
    || fail "a render with stdout on a terminal failed"
grep -q "^output true peak" <<<"$shown" || fail "no figures on the terminal: $shown"
[ ! -s "$dir/stderr.txt" ] || fail "progress in a stderr that is no terminal: $(cat -v "$dir/stderr.txt")"
# Stopped by Ctrl-C's signal: the progress line ended, one line saying so, no output and no temporary file.
rm -f "$dir/stopped.wav"
code=0
shown=$(on_terminal stderr "$dir/figures.txt" SIGINT "$host" --plugin "$bundle" "$dir/sine.wav" "$dir/stopped.wav" --realtime) || code=$?
[ "$code" = 130 ] || fail "an interrupted render exited with $code, not 130"
grep -q "^$(basename "$host"): stopped by SIGINT; nothing was written to $dir/stopped.wav$" < <(tr -d '\r' <<<"$shown") \
    || fail "the stop was not said on a line of its own: $(cat -v <<<"$shown")"
[ ! -e "$dir/stopped.wav" ] || fail "an interrupted render left an output"
! ls "$dir"/.stopped.wav.* >/dev/null 2>&1 || fail "an interrupted render left its temporary file"

# A render killed outright leaves its temporary file; the next render of that output removes it, but not the
# temporary file of a render that is still writing (here one held stopped meanwhile).
partials() { find "$dir" -maxdepth 1 -name ".killed.wav.partial-??????" | sort; }
wait_for_partial() {
    for _ in $(seq 500); do
        [ -n "$(partials)" ] && return 0
        sleep 0.02
    done
    return 1
}
rm -f "$dir/killed.wav" "$dir"/.killed.wav.*
: >"$dir/.killed.wav.partial-1x"
"$host" --plugin "$bundle" "$dir/sine.wav" "$dir/killed.wav" --realtime >/dev/null 2>&1 &
killed=$!
wait_for_partial || fail "no temporary file while rendering"
kill -9 $killed
wait $killed 2>/dev/null || true
leftover=$(partials)
[ -n "$leftover" ] || fail "a killed render left no temporary file to test with"
"$host" --plugin "$bundle" "$dir/sine.wav" "$dir/killed.wav" --realtime >/dev/null 2>&1 &
writing=$!
for _ in $(seq 500); do
    [ -n "$(partials)" ] && [ "$(partials)" != "$leftover" ] && break
    sleep 0.02
done
kill -STOP $writing
held=$(partials)
[ -n "$held" ] && [ "$held" != "$leftover" ] || fail "the killed render's temporary file stayed: $held"
"$host" --plugin "$bundle" "$dir/quiet.wav" "$dir/killed.wav" >/dev/null || fail "a render beside a held temporary file failed"
[ "$(partials)" = "$held" ] || fail "a render removed the temporary file of one still writing: $(partials)"
[ -e "$dir/.killed.wav.partial-1x" ] || fail "a file outside the temporary files' pattern was removed"
kill -CONT $writing
wait $writing || fail "the held render failed after the other one"
[ -z "$(partials)" ] || fail "temporary files were left: $(partials)"

# A file whose header claims more than it holds: what it holds, and a warning.
sox -n -r 48000 -c 2 -b 16 "$dir/ten.wav" synth 10 sine 440 gain -3
head -c $(($(stat -c %s "$dir/ten.wav") / 3)) "$dir/ten.wav" >"$dir/third.wav"
"$host" --plugin "$bundle" "$dir/third.wav" "$dir/third-out.wav" >/dev/null 2>"$dir/third.txt" || fail "a cut file was refused"
grep -q "warning: .*third.wav declares 10.0 s of audio but holds 3.3 s" "$dir/third.txt" || fail "no warning: $(cat "$dir/third.txt")"
[ "$(soxi -s "$dir/third-out.wav")" = "$(( ($(stat -c %s "$dir/third.wav") - 44) / 4 ))" ] || fail "the cut file's output is not as long as what it holds"
exit $status
