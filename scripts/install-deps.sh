#!/bin/sh
# Installs everything Quillex needs to build, and with --test also the real
# peers the test suite starts (mail, web, proxy, FTP and SOCKS servers and
# mail clients). Debian 12, as root.
set -eu

build_pkgs="build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libcurl4-openssl-dev libasio-dev libpugixml-dev libsqlite3-dev libssl-dev libproxy-dev
  libcap2-bin locales ccache qt6-base-dev libqt6svg6 fonts-dejavu-core"
test_pkgs="xvfb xauth openbox trayer xdotool x11-utils imagemagick
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format clang libclang-rt-14-dev
  python3 python3-cryptography
  dovecot-core dovecot-pop3d python3-aiosmtpd swaks libnet-ssleay-perl fetchmail php-cli
  nginx-light stunnel4 tinyproxy-bin python3-pyftpdlib microsocks dante-server iproute2 curl"

pkgs="$build_pkgs"
[ "${1:-}" = "--test" ] && pkgs="$pkgs $test_pkgs"

export DEBIAN_FRONTEND=noninteractive
# Server packages must not start their system daemons on shared ports.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $pkgs
# Tests of dates and number formats need a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
