#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# it asks dpkg first, refreshes the package index once only when something
# is missing, and never prompts.
#
#   scripts/install-deps.sh            the build and test packages
#   scripts/install-deps.sh PKG...     those and these
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  ccache
  # The linker every build uses (see CMakeLists.txt).
  lld
  clang-format
  libfmt-dev
  libgtest-dev
  libbenchmark-dev
  # The sanitized and fuzz trees' compiler: clang 19 with its libFuzzer and
  # sanitizer runtimes, and the symbolizer those runtimes start to name the
  # frames of a report (and to match a leak against its suppressions).
  clang-19
  libclang-rt-19-dev
  llvm-19
  nlohmann-json3-dev
  libcurl4-openssl-dev
  libssl-dev
  ca-certificates
  # The interface kit: Dear ImGui 1.86 (FreeType, stb), SDL2, OpenGL 3 on
  # Mesa, and a virtual X server for the window tests.
  pkg-config
  libimgui-dev
  libstb-dev
  libfreetype-dev
  libsdl2-dev
  libgl-dev
  # Xlib, XRender and GLX: an alpha visual for a transparent window.
  libx11-dev
  libxrender-dev
  libgl1-mesa-dri
  xvfb
  xauth
  # The program's window test reads its window back: xwininfo and xprop,
  # xwd for the screenshot, netpbm to turn it into a PNG; strace shows that
  # a start without a display opens no font.
  x11-utils
  x11-apps
  netpbm
  strace
  # The shutdown test presses the program's keys through the XTest extension;
  # the kit's window input tests send their keys and buttons through it too.
  libxtst6
  libxtst-dev
  # A window manager for the window-manager test (lutmora-window-manager-*):
  # the maximized state, the usable area and the title bar's buttons under it.
  openbox
  # The window-manager test warps the pointer and taps keys (xdotool).
  xdotool
  # The window-manager test counts the window's presented frames (DAMAGE).
  libxdamage1
  # The kit's fonts: brotli for a shipped compressed CJK font, the system's
  # Noto Sans CJK collection as the fallback, DejaVu compiled in.
  libbrotli-dev
  fonts-noto-cjk
  fonts-dejavu-core
  # The audio device: ALSA, and D-Bus for the real-time scheduling request
  # and the desktop's file dialogs.
  libasound2-dev
  libdbus-1-dev
  # The offline track pool of synth-core's engine (oneTBB).
  libtbb-dev
  # test peers: outside readers of our exports (the product never runs them;
  # bench/install-bench-peers.sh installs the speed comparison's peers)
  sox
  python3
  python3-mido
  fluidsynth
  fluid-soundfont-gm
  # private buses for the real-time scheduling and file dialog tests
  dbus-daemon
  # the prepared FFT's benchmark peer (bench/ only, never the product)
  libfftw3-dev
  # the chord charts: xmllint parses the SVG, rsvg-convert draws it,
  # headless Chromium loads, dumps and screenshots the HTML practice sheet
  libxml2-utils
  librsvg2-bin
  chromium
)

packages+=("$@")

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and no root access to install them" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
