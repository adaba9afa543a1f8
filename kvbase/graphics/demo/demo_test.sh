#!/bin/sh
# End to end on a virtual X display of its own: the demo shows, the pointer goes onto its button,
# the screen shows the button's hover image there, and Escape ends the demo.
# Arguments: demo program, assets directory, folder for the screenshot.
# The server picks its own free display number (-displayfd): a number chosen here beforehand can
# be taken by another server starting at the same moment.
set -eu
demo=$1 assets=$2 out=$3
mkdir -p "$out"
rm -f "$out/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
server=$!
pid=
trap 'kill $pid $server 2>/dev/null || true' EXIT
for i in $(seq 1 200); do
    if [ "$(wc -l <"$out/display")" -ge 1 ]; then break; fi
    if ! kill -0 $server 2>/dev/null; then echo "Xvfb did not start" >&2; exit 1; fi
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$out/display")
export DISPLAY
echo "display $DISPLAY"
# No time limit: only Escape ends it.
"$demo" "$assets" 0 &
pid=$!
for i in $(seq 1 100); do
    if xdotool search --name "Graphics demo" >/dev/null 2>&1; then break; fi
    sleep 0.1
done
xdotool search --name "Graphics demo" >/dev/null
# A slow build (the thread checker's) takes half a minute to make its pictures, and seconds a frame:
# the screen is read until the background shows, then until the hover image does.
background() {
    import -window root "$out/demo.png"
    normal=$(convert "$out/demo.png" -format '%[pixel:p{20,460}]' info:)
    case "$normal" in "srgb(0,0,0)"|"rgb(0,0,0)"|"gray(0)") return 1 ;; esac
}
for i in $(seq 1 120); do
    if background; then break; fi
    sleep 1
done
xdotool mousemove 100 100
sleep 0.3
for i in $(seq 1 60); do
    xdotool mousemove 320 320
    sleep 0.5
    import -window root "$out/demo.png"
    pixel=$(convert "$out/demo.png" -format '%[pixel:p{300,310}]' info:)
    case "$pixel" in "srgb(0,192,0)"|"rgb(0,192,0)") break ;; esac
    xdotool mousemove 100 100
    sleep 0.2
done
normal=$(convert "$out/demo.png" -format '%[pixel:p{20,460}]' info:)
echo "hover pixel: $pixel, background pixel: $normal"
case "$pixel" in
    "srgb(0,192,0)"|"rgb(0,192,0)") ;;
    *) echo "the button does not show its hover image" >&2; exit 1 ;;
esac
case "$normal" in
    "srgb(0,0,0)"|"rgb(0,0,0)"|"gray(0)") echo "the background is missing" >&2; exit 1 ;;
esac
xdotool search --name "Graphics demo" windowfocus --sync
xdotool key Escape
# An ended child stays a zombie until it is waited for.
running() {
    case "$(ps -o stat= -p $pid 2>/dev/null || true)" in ""|Z*) return 1 ;; esac
}
for i in $(seq 1 300); do
    if ! running; then break; fi
    sleep 0.1
done
if running; then
    echo "Escape did not end the demo" >&2
    exit 1
fi
status=0
wait $pid || status=$?
pid=
echo "demo ended with status $status"
[ "$status" -eq 0 ]
