#!/usr/bin/env bash
# Checks a built Debian package of Halvane (cmake --build build/bundle --target deb):
#  - its entries, with their modes, owners and link targets, are exactly packaging/debian/contents.table;
#  - its maintainer scripts are the repository's (packaging/debian), executable, and none of them changes
#    a user's groups or touches a home folder; the control archive holds nothing else;
#  - its control fields: name, architecture, the Qt platform plugin among the dependencies besides the
#    shared-library scan's, squashfuse recommended;
#  - the bundle inside is sealed (with halvane-seal from the build folder, when given);
#  - lintian reports no error (when lintian is installed; scripts/setup.sh installs it).
# Usage: scripts/check-deb.sh <halvane_*.deb> [<halvane-seal>]
set -euo pipefail
deb=${1:?usage: scripts/check-deb.sh <halvane_*.deb> [<halvane-seal>]}
seal_tool=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-deb: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Entries against the table.
grep -v -e '^#' -e '^$' "$root/packaging/debian/contents.table" > "$tmp/expected"
dpkg-deb -c "$deb" | awk '{ line=$1" "$2" "$6; if ($7=="->") line=line" -> "$8; print line }' > "$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual" > "$tmp/diff"; then
  cat "$tmp/diff" >&2
  fail "the package's entries differ from packaging/debian/contents.table (- table, + package)"
fi

# Maintainer scripts and the control archive.
dpkg-deb -e "$deb" "$tmp/control"
[ "$(cd "$tmp/control" && ls | sort | tr '\n' ' ')" = "control md5sums postinst postrm " ] ||
  fail "unexpected control files: $(cd "$tmp/control" && ls | tr '\n' ' ')"
for script in postinst postrm; do
  cmp -s "$tmp/control/$script" "$root/packaging/debian/$script" || fail "$script is not packaging/debian/$script"
  [ "$(stat -c %a "$tmp/control/$script")" = 755 ] || fail "$script is not mode 0755"
  # A user's groups and files are the user's own: no script adds anyone to a group or reaches into a home.
  if grep -v '^[[:space:]]*#' "$tmp/control/$script" |
      grep -E -q 'usermod|gpasswd|adduser|deluser|delgroup|groupdel|/home|\$HOME|~/|\.config'; then
    fail "$script changes a user's groups or files"
  fi
done
grep -q 'udevadm control --reload-rules' "$tmp/control/postinst" || fail "postinst does not reload the udev rules"
grep -q 'udevadm trigger --subsystem-match=i2c-dev' "$tmp/control/postinst" || fail "postinst does not trigger the i2c devices"
grep -q 'modprobe i2c-dev' "$tmp/control/postinst" || fail "postinst does not load i2c-dev"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = halvane ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ "$(field Recommends)" = squashfuse ] || fail "recommends $(field Recommends)"
depends=$(field Depends)
for dep in qt6-qpa-plugins libqt6widgets6 libc6; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$dep\b" || fail "no dependency on $dep in: $depends"
done

# The bundle's seal, as installed.
if [ -n "$seal_tool" ]; then
  dpkg-deb -x "$deb" "$tmp/data"
  "$seal_tool" verify "$tmp/data/usr/lib/halvane/Halvane.app" > /dev/null || fail "the bundle's seal does not verify"
fi

if command -v lintian > /dev/null 2>&1; then
  lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges' || true
  lintian --fail-on error "$deb" > /dev/null 2>&1 || fail "lintian reports an error"
fi
echo "check-deb: $(basename "$deb") matches its table"
