#!/usr/bin/env bash
# Starts the program on a desktop of its own, as a user would, and checks that it comes up and
# keeps running without a platform-plugin error:
#     smoke.sh PROGRAM xcb       on a virtual X server (Xvfb)
#     smoke.sh PROGRAM wayland   on a headless Wayland compositor (weston), without XWayland
# and that a second start on the same home tells the user the program runs and touches no file.
set -u
program=$1
platform=${2:-xcb}
home=$(mktemp -d)
mkdir -m 700 "$home/runtime"
cleanup() {
    [ -n "${second:-}" ] && kill "$second" 2>/dev/null && wait "$second" 2>/dev/null
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "${desktop:-}" ] && kill "$desktop" 2>/dev/null && wait "$desktop" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

case $platform in
xcb)
    command -v Xvfb >/dev/null || { echo "Xvfb is missing: run scripts/setup.sh"; exit 1; }
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$home/display" 2>"$home/desktop.log" &
    desktop=$!
    ready() { [ -s "$home/display" ]; }
    ;;
wayland)
    command -v weston >/dev/null || { echo "weston is missing: run scripts/setup.sh"; exit 1; }
    XDG_RUNTIME_DIR="$home/runtime" weston --backend=headless-backend.so --socket=ostra-smoke --idle-time=0 \
        >"$home/desktop.log" 2>&1 &
    desktop=$!
    ready() { [ -S "$home/runtime/ostra-smoke" ]; }
    ;;
*)
    echo "usage: smoke.sh PROGRAM [xcb|wayland]"
    exit 2
    ;;
esac
# Waits until the command succeeds; gives up only after a bound far beyond any machine's load,
# so that a fault fails with a word rather than at ctest's time-out.
waitfor() {
    local deadline=$((SECONDS + 120))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}
waitfor ready
if ! ready; then
    echo "The $platform desktop did not start:"; cat "$home/desktop.log"
    exit 1
fi

start_program() {
    (
        unset DISPLAY WAYLAND_DISPLAY
        if [ "$platform" = xcb ]; then
            export DISPLAY=":$(cat "$home/display")"
        else
            export WAYLAND_DISPLAY=ostra-smoke
        fi
        export QT_QPA_PLATFORM=$platform HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
               XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" OSTRA_INPUT_BACKEND=virtual
        exec "$program"
    ) >"$1" 2>&1 &
}
# Whether the first start has made its files: a fresh home gets the Default profile and the
# store's state, each put in place by a rename once whole, the state after the profile.
profiles="$home/.local/share/Qorvant/Qorvant OSTRA/profiles"
written() { [ -f "$profiles/config.json" ] && find "$profiles" -maxdepth 1 -name '*.json' ! -name config.json | grep -q .; }
running() { kill -0 "$app" 2>/dev/null; }
platform_problems() {
    grep -Eiq 'platform plugin|could not connect to display|failed to create wl_display|qt\.qpa\.(xcb|wayland|plugin)' \
        "$home/program.log"
}
start_program "$home/program.log"
app=$!
waitfor eval 'written || ! running'
status=0
if ! running; then
    echo "The program ended on start on $platform:"
    status=1
elif ! written; then
    echo "The program made no Default profile on start on $platform:"
    ls -la "$profiles"
    status=1
elif platform_problems; then
    echo "Platform problems on start with $platform:"
    status=1
fi
[ $status -ne 0 ] && cat "$home/program.log" && exit $status

# A second start on the same home says that the program runs (its box waits for the user) and
# touches none of the program's files.
files() { find "$home/.config" "$home/.local" -printf '%p %s %T@\n' 2>/dev/null | sort; }
before=$(files)
start_program "$home/second.log"
second=$!
waitfor grep -q 'already running' "$home/second.log"
if ! grep -q 'already running' "$home/second.log"; then
    echo "A second start on $platform did not say that the program runs:"
    cat "$home/second.log"
    status=1
elif [ "$(files)" != "$before" ]; then
    echo "A second start on $platform changed files:"
    diff <(echo "$before") <(files)
    status=1
fi
# The first copy ran on meanwhile: it answered the second start.
if ! running; then
    echo "The program ended on $platform while a second start ran:"
    status=1
elif platform_problems; then
    echo "Platform problems on $platform:"
    status=1
fi
[ $status -ne 0 ] && cat "$home/program.log"
exit $status
