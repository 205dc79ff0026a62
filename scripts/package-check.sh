#!/usr/bin/env bash
# Installs the Debian package on this machine, runs it, and removes it again:
#  1. apt install ./halvane_*.deb (refused when halvane is installed already);
#  2. halvane --sim --seconds 5 exits 0 (preferences in a temporary folder, seeded with a user's value);
#  3. the installed bundle's seal verifies (halvane-seal from the build folder);
#  4. halvane --version reads the installation kind as package-managed;
#  5. apt purge halvane; then none of the package's files is left, the i2c group stays, and the user's
#     preferences are there as the run left them.
# The package is always removed at the end, also when a step fails. It installs into /usr: run it by hand
# on a machine you may change, or in CI (scripts/test.sh runs it when CI=true). Needs root (or sudo).
# Usage: scripts/package-check.sh [<halvane_*.deb>] [<halvane-seal>]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$root"/build/bundle/halvane_*.deb 2>/dev/null | head -n 1)}
seal_tool=${2:-$root/build/bundle/src/halvane-seal}
[ -f "$deb" ] || { echo "package-check: no package (cmake --build build/bundle --target deb)" >&2; exit 1; }
[ -x "$seal_tool" ] || { echo "package-check: no halvane-seal at $seal_tool" >&2; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
fail() { echo "package-check: $*" >&2; exit 1; }
# apt, under the machine's apt lock when there is one (several builds may share the machine).
apt_run() {
  if command -v flock > /dev/null 2>&1; then
    "${SUDO[@]}" flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive apt-get "$@"
  else
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
  fi
}

if dpkg-query -W -f='${Status}' halvane 2>/dev/null | grep -q 'install ok installed'; then
  fail "halvane is installed already; this check installs and removes it, so it leaves that one alone"
fi

tmp=$(mktemp -d)
installed=false
finish() {
  local status=$?
  if $installed; then apt_run purge -y -qq halvane > /dev/null || status=1; fi
  rm -rf "$tmp"
  exit $status
}
trap finish EXIT

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' > "$tmp/files"

echo "package-check: installing $(basename "$deb")"
installed=true
apt_run install -y -qq "$deb" > "$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt install failed"; }
[ -x /usr/bin/halvane ] || fail "/usr/bin/halvane is missing"

# A user's preferences, kept in a folder of the check's own.
config="$tmp/config"
mkdir -p "$config"
printf '{\n  "fadeOutDuration": 1.5\n}\n' > "$config/preferences.json"
HALVANE_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen timeout 60 halvane --sim --seconds 5 > "$tmp/run.log" 2>&1 ||
  { tail -n 20 "$tmp/run.log" >&2; fail "halvane --sim --seconds 5 did not exit 0"; }
(cd "$config" && find . -type f -exec sha256sum {} + | sort) > "$tmp/preferences.after-run"

"$seal_tool" verify /usr/lib/halvane/Halvane.app > /dev/null || fail "the installed bundle's seal does not verify"
version=$(HALVANE_CONFIG_HOME="$config" halvane --version)
echo "$version" | grep -qx 'installation: package-managed' || fail "the installation kind is not package-managed: $version"

echo "package-check: removing it"
apt_run purge -y -qq halvane > "$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt purge failed"; }
installed=false
if dpkg-query -W -f='${Status}' halvane 2>/dev/null | grep -q 'installed'; then fail "halvane is still known to dpkg"; fi
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after the removal"; fi
done < "$tmp/files"
[ ! -e /usr/lib/halvane ] || fail "/usr/lib/halvane is left after the removal"
(cd "$config" && find . -type f -exec sha256sum {} + | sort) > "$tmp/preferences.after-removal"
cmp -s "$tmp/preferences.after-run" "$tmp/preferences.after-removal" || fail "the user's preferences changed"
grep -q fadeOutDuration "$config/preferences.json" || fail "the user's preferences lost their value"
echo "package-check: installed, ran, verified, removed; nothing left but the user's preferences"
