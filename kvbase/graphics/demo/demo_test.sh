#!/bin/sh
# End to end on a virtual X display of its own: the demo shows, the pointer goes onto its button,
# and the screen shows the button's hover image there.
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
"$demo" "$assets" 20 &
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
kill $pid
wait $pid 2>/dev/null || true
