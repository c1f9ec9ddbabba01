#!/bin/sh
# Runs a test command on a machine that does what users' machines do to test
# suites: mail programs running (thunderbird, seamonkey, outlook.exe under
# Wine), the mail and proxy ports taken, a German locale, an odd time zone,
# umask 077, a dead proxy in the environment and in ~/.curlrc and ~/.swaksrc,
# and a home and XDG folders that the tests must neither read nor write.
# Everything lives in private PID, network and mount namespaces, so nothing
# of it reaches other programs (and other test runs' namespaces stay out of
# sight). Fails when the command fails or when anything was written into the
# home. Root only.
#   ./scripts/test-hostile-machine.sh ctest --test-dir build -j2 --output-on-failure
set -eu
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }
h=$(mktemp -d "${TMPDIR:-/tmp}/quillex-hostile-XXXXXX")
trap 'rm -rf "$h"' EXIT
mkdir -p "$h/home" "$h/config" "$h/data" "$h/runtime" "$h/cache" "$h/bin"
printf 'proxy = "http://127.0.0.1:9"\n' >"$h/home/.curlrc"
printf -- '--server 127.0.0.1:9\n' >"$h/home/.swaksrc"
programs="thunderbird thunderbird-bin seamonkey outlook.exe msimn.exe"
for p in $programs; do cp /bin/sleep "$h/bin/$p"; done

status=0
unshare --pid --fork --mount-proc --net sh -c '
  set -eu
  h=$1; programs=$2; shift 2
  ip link set lo up
  mkdir -p /run/netns && mount -t tmpfs none /run/netns
  for p in $programs; do "$h/bin/$p" 1000000 & done
  for port in 110 25 995 465 587 143 993 21 8080 3128 1080; do
    python3 -c "import socket, sys, time
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind((\"::\", int(sys.argv[1]))); s.listen(5); time.sleep(1000000)" $port &
  done
  tries=0
  until [ "$(ss -ltnH | wc -l)" -ge 11 ] && [ "$(pgrep -c -x "$(echo $programs | tr " " "|")")" -ge 5 ]; do
    tries=$((tries + 1)); [ $tries -lt 200 ] || { echo "the hostile machine did not come up" >&2; exit 1; }
    sleep 0.05
  done
  umask 077
  export HOME=$h/home XDG_CONFIG_HOME=$h/config XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/runtime \
         XDG_CACHE_HOME=$h/cache LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 TZ=Pacific/Chatham
  for v in http_proxy https_proxy all_proxy ftp_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY; do
    export $v=http://127.0.0.1:9
  done
  unset no_proxy NO_PROXY
  "$@"
' sh "$h" "$programs" "$@" || status=$?

written=$(find "$h/home" "$h/config" "$h/data" "$h/runtime" "$h/cache" -mindepth 1 \
  ! -path "$h/home/.curlrc" ! -path "$h/home/.swaksrc")
if [ -n "$written" ]; then
  echo "written into the home or XDG folders:" >&2
  echo "$written" >&2
  [ $status -ne 0 ] || status=1
fi
exit $status
