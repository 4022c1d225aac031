#!/bin/sh
# A Chromium-family browser in a real Flatpak sandbox reaches the engine
# through what `vaultquillctl register --browser chromium-flatpak` writes.
#   run_flatpak_test.sh VAULTQUILLCTL ENGINE FAKE_BROWSER PRIVATE_SYSTEM_SH
# Builds a minimal runtime offline from the files of installed Debian packages
# (dash, flatpak-spawn from flatpak-xdg-utils, and the libraries they load),
# an app org.chromium.Chromium whose program is FAKE_BROWSER, installs both per
# user in a temporary HOME, and runs them with `flatpak run` on a private
# session bus inside a private mount namespace, with the system-wide Flatpak
# installation hidden. Checks: without the permission doctor fails and the app
# gets no reply; with it doctor passes and the app gets the reply to a request
# that reads a file in the real home, which the sandbox cannot see; unregister
# leaves the app's folders as they were.
# Exit status 77: skipped, when not root, or when a tool is missing and
# ENGINE_REQUIRE_FLATPAK is not 1 (then a missing tool is a failure).
set -eu

skip() {
  echo "SKIP: $*"
  if [ "${ENGINE_REQUIRE_FLATPAK:-}" = 1 ]; then exit 1; fi
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

SPAWN=/usr/libexec/flatpak-xdg-utils/flatpak-spawn
APP=org.chromium.Chromium
RUNTIME=org.vaultquill.TestPlatform

# On the private session bus: the checks themselves.
if [ "${1:-}" = --session ]; then
  work=$2
  ctl=$3
  engine=$4
  run() { flatpak run --no-a11y-bus "$APP" "$@"; }
  # The first start makes the app's folder, as a browser's first start does.
  run none none none >/dev/null 2>&1 || true
  before=$(cd "$HOME/.var" && find . | sort)

  out=$("$ctl" register --browser chromium-flatpak --engine "$engine" 2>&1) ||
    fail "register: $out"
  case $out in
  *"flatpak override --user --talk-name=org.freedesktop.Flatpak $APP"*"any program outside its sandbox"* | \
    *"any program outside its sandbox"*"flatpak override --user --talk-name=org.freedesktop.Flatpak $APP"*) ;;
  *) fail "register did not print the permission and what it allows: $out" ;;
  esac
  folder="$HOME/.var/app/$APP/config/chromium/NativeMessagingHosts"
  manifest=$(ls "$folder"/*.json)
  host=$(basename "$manifest" .json)
  origin=$(grep -o 'chrome-extension://[a-p]*/' "$manifest" | head -n 1)
  request='{"cmd":"GetCredentials","url":"https://a.example","directory":"'"$HOME/credentials"'"}'

  # Without the permission: doctor fails on it, and the app gets no reply.
  if doctor=$("$ctl" doctor --browser chromium-flatpak 2>&1); then
    fail "doctor passed without the permission: $doctor"
  fi
  case $doctor in
  FAIL*"may not talk to org.freedesktop.Flatpak"*) ;;
  *) fail "doctor did not name the missing permission: $doctor" ;;
  esac
  status=0
  reply=$(run "$host" "$origin" "$request" 2>"$work/err") || status=$?
  [ "$status" = 3 ] ||
    fail "without the permission the app should get no reply (3), got $status: $reply $(cat "$work/err")"

  # With it: doctor passes, and the engine answers from outside the sandbox.
  out=$("$ctl" register --browser chromium-flatpak --engine "$engine" --grant-flatpak-permission 2>&1) ||
    fail "register --grant-flatpak-permission: $out"
  grep -qx "org.freedesktop.Flatpak=talk" "$HOME/.local/share/flatpak/overrides/$APP" ||
    fail "no permission in flatpak's override file"
  doctor=$("$ctl" doctor --browser chromium-flatpak 2>&1) ||
    fail "doctor failed with the permission: $doctor"
  case $doctor in
  OK*"round trip: GetCredentials replied null"*) ;;
  *) fail "doctor made no round trip: $doctor" ;;
  esac
  reply=$(run "$host" "$origin" "$request" 2>"$work/err") ||
    fail "the app got no reply with the permission: $(cat "$work/err")"
  case $reply in
  *secret-from-the-host*) ;;
  *) fail "the reply lacks the credential: $reply" ;;
  esac
  flatpak run --no-a11y-bus --command=sh "$APP" -c "test ! -e '$HOME/credentials/a.json'" ||
    fail "the sandbox sees the credential file: the engine may not have run outside it"

  # unregister leaves the app's folders as they were.
  "$ctl" unregister --browser chromium-flatpak >"$work/log" 2>&1 || fail "unregister: $(cat "$work/log")"
  after=$(cd "$HOME/.var" && find . | sort)
  [ "$before" = "$after" ] || fail "unregister left the folders changed: before: $before after: $after"
  echo "PASS"
  exit 0
fi


if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" != 0 ]; then
    # flatpak run in a private mount namespace; the test command counts this reason.
    echo "SKIP: needs root"
    exit 77
  fi
  for tool in flatpak bwrap dbus-run-session unshare ldd; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -x "$SPAWN" ] || skip "flatpak-spawn (flatpak-xdg-utils) is not installed"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/scratch" "$work/empty"
  status=0
  unshare -m "$4" "$work/scratch" /var/lib/flatpak="$work/empty" -- \
    sh "$0" --inside "$work" "$@" || status=$?
  exit "$status"
fi

work=$2
ctl=$3
engine=$4
browser=$5
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/run"
export NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
arch=$(flatpak --default-arch)

# The runtime: /usr of the sandbox.
rt="$work/runtime"
mkdir -p "$rt/files" "$rt/usr/bin"
cp "$(command -v dash || echo /bin/sh)" "$rt/usr/bin/sh"
cp "$SPAWN" "$rt/usr/bin/flatpak-spawn"
# Each library (and the loader) where the same path below /usr finds it.
for lib in $(ldd "$SPAWN" "$rt/usr/bin/sh" "$browser" | sed -n 's/.*[ \t]\(\/[^ ]*\) (0x.*/\1/p' | sort -u); do
  rel=${lib#/}
  rel=${rel#usr/}
  mkdir -p "$rt/usr/$(dirname "$rel")"
  cp -L "$lib" "$rt/usr/$rel"
done
cat >"$rt/metadata" <<META
[Runtime]
name=$RUNTIME
runtime=$RUNTIME/$arch/test
sdk=$RUNTIME/$arch/test
META

# The app: the browser's part.
app="$work/app"
mkdir -p "$app/files/bin"
cp "$browser" "$app/files/bin/fake_browser"
cat >"$app/metadata" <<META
[Application]
name=$APP
runtime=$RUNTIME/$arch/test
command=fake_browser
META

quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$*"; }; }
quiet flatpak build-export --runtime "$work/repo" "$rt" test
quiet flatpak build-finish "$app" --command=fake_browser
quiet flatpak build-export "$work/repo" "$app" test
quiet flatpak --user remote-add --no-gpg-verify vaultquill-test "$work/repo"
quiet flatpak --user install -y --noninteractive vaultquill-test "$RUNTIME" "$APP"

# A credential in the real home, which only the host can read.
mkdir -p "$HOME/credentials"
printf '%s' '{"url":"https://a.example","label":"A","credentials":"secret-from-the-host"}' \
  >"$HOME/credentials/a.json"

exec dbus-run-session -- sh "$0" --session "$work" "$ctl" "$engine"
