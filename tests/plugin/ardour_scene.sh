#!/usr/bin/env bash
# The plug-in in Ardour, headless on the dummy backend: a session with the
# VST3 on a track and a WAV on it, played from sample 0 for 5 s and saved;
# the saved state must hold the limiting session. Then the session's export
# must be aligned to the input and under the threshold in true peak.
# Exits 77 (skipped) where Ardour 7 is not installed.
#   ardour_scene.sh BUNDLE WORK_DIR
set -euo pipefail
bundle=$(cd "$1" && pwd)
dir=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
for tool in ardour7-lua ardour7-export; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian package ardour)"
        exit 77
    fi
done
if [ ! -x "$scanner" ]; then
    echo "SKIP: $scanner is not installed (Debian package ardour)"
    exit 77
fi

rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# A home of its own: the bundle in ~/.vst3, Ardour's configuration and plug-in
# cache in it, and no usage reporting configured.
export HOME="$dir/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset VST3_PATH PELN_ANALYTICS_ENDPOINT PELN_ANALYTICS_PROPERTY_ID PELN_ANALYTICS_EVENTS_FOLDER
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/PelnLimiter.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$scanner" -q "$HOME/.vst3/PelnLimiter.vst3"

session="$dir/scene"
# Ardour's Lua interpreter, its noise about the installed MIDI name files
# left out; fails as the script does.
lua() {
    local log=$1
    shift
    local status=0
    timeout 180 ardour7-lua "$@" > "$log" 2>&1 || status=$?
    grep -v -e '\.midnam' -e '^\^$' -e '^$' "$log" || true
    return $status
}
lua "$dir/make_session.log" "$here/ardour/make_session.lua" "$session" scene || { echo "FAIL: no session was made"; exit 1; }
# The input, in the session's audio-files folder: a click, a quiet sine,
# then a sine over full scale.
audiofiles=$(echo "$session"/interchange/*/audiofiles)
python3 "$here/ardour/session_tool.py" input "$audiofiles/input%L.wav" "$audiofiles/input%R.wav" "$dir/input.wav"
python3 "$here/ardour/session_tool.py" place "$session/scene.ardour" Limited "input%L.wav" "input%R.wav"

lua "$dir/play.log" "$here/ardour/play_and_save.lua" "$session" scene 5 || { echo "FAIL: the session did not play"; exit 1; }

status=0
python3 "$here/ardour/session_tool.py" state "$session/scene.ardour" 4.5 || status=1

timeout 180 ardour7-export -b float -o "$dir/export.wav" "$session" scene > "$dir/export.log" 2>&1 \
    || { cat "$dir/export.log"; echo "FAIL: the export failed"; exit 1; }
python3 "$here/ardour/session_tool.py" export "$dir/input.wav" "$dir/export.wav" -1 || status=1
exit $status
