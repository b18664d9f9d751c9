#!/usr/bin/env bash
# Regenerates the README screenshots in docs/screenshots/ from a real erase
# run: the confirmation, the progress window in the middle of the run and the
# summary, each cut to the window shown. The run happens under Wine with its
# normal X11 driver, inside a virtual desktop on an Xvfb screen of the same
# size, so the desktop's coordinates are the screen's.
#
# Usage: tools/screenshots.sh
# Builds into build/screenshots (its own tree and Wine prefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/screenshots"
out="$root/docs/screenshots"
program="$build/bin/screenshot_run.exe"
width=800
height=580

if [ "${1:-}" != "--inside-xvfb" ]; then
  "$root/tools/install-deps.sh" --with-screenshots
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DSHREDMOOR_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j4 --target shredmoor_testable shredmoor_standin >/dev/null
  mkdir -p "$build/bin"
  # Built here rather than by CMake: it is a tool for this script alone, not
  # part of the plugin or of the tests.
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode \
    -DUNICODE -D_UNICODE -DNOMINMAX -DWINVER=0x0601 -D_WIN32_WINNT=0x0601 \
    -I"$root" "$root/tools/screenshot_run.cpp" \
    "$build/tests/libshredmoor_standin.a" "$build/tests/libshredmoor_testable.a" \
    -lbcrypt -lcomctl32 -luser32 -lgdi32 -lkernel32 -lntdll \
    -static -static-libgcc -static-libstdc++ -o "$program"
  exec xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" --inside-xvfb
fi

export WINEPREFIX="$build/wineprefix-x11"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
# This prefix's own server only: it would otherwise outlive the X server.
trap '"$server" -k 2>/dev/null || true' EXIT

if [ ! -f "$WINEPREFIX/.shredmoor-ready" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$server" -w
  # Wine does not find its own TrueType fonts from this loader here, so the
  # caption buttons (Marlett) would show as letters; the prefix's Fonts
  # folder is always searched.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  touch "$WINEPREFIX/.shredmoor-ready"
fi

signals="$build/screenshot-signals"
rm -rf "$signals"
mkdir -p "$signals" "$out"
work_unix="$WINEPREFIX/drive_c/users/Public/Documents"
rm -rf "$work_unix/Private"
to_windows() { printf 'Z:%s' "${1//\//\\}"; }

"$wine" explorer "/desktop=Shredmoor,${width}x${height}" "$program" \
  'C:\users\Public\Documents' "$(to_windows "$signals")" >/dev/null 2>&1 &
run=$!

stages=(confirmation progress summary)
for i in "${!stages[@]}"; do
  stage=${stages[$i]}
  waited=0
  until [ -f "$signals/$stage.ready" ]; do
    for later in "${stages[@]:$((i + 1))}"; do
      if [ -f "$signals/$later.ready" ]; then
        echo "the run reached $later without $stage" >&2
        exit 1
      fi
    done
    if ! kill -0 "$run" 2>/dev/null || [ $waited -ge 1200 ]; then
      echo "the run never reached $stage" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 0.5  # the last paint reaches the X server
  geometry=$(tr -d '\r\n' <"$signals/$stage.ready")
  # Without time chunks, so an unchanged picture gives an unchanged file.
  import -window root -crop "$geometry" +repage -define png:exclude-chunks=date,time \
    "$out/$stage.png"
  touch "$signals/$stage.taken"
  echo "captured docs/screenshots/$stage.png"
done
wait "$run" || true
