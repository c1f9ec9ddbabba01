#!/bin/sh
# Installs what Quillex needs, builds it, installs it under /usr/local and runs it:
# the desktop program when a display is there, the gateway without windows otherwise.
# Debian 12, as root: ./scripts/setup.sh
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLEX_BUILD_TESTS=OFF
cmake --build build-release
cmake --install build-release --prefix /usr/local

# The local servers listen on 110, 995, 25, 587 and 465 by default.
for exe in /usr/local/bin/quillex-gateway /usr/local/bin/quillex; do
  [ -x "$exe" ] && setcap cap_net_bind_service=+ep "$exe"
done

# On a desktop the program with its window and tray icon, elsewhere the
# servers alone.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x /usr/local/bin/quillex ]; then
  exec /usr/local/bin/quillex
fi
if [ -x /usr/local/bin/quillex-gateway ]; then
  exec /usr/local/bin/quillex-gateway
fi
exec /usr/local/bin/quillexctl reg query 'HKCU\Software\Orvane Software\Quillex' /s
