#!/bin/sh
# Installs the Debian packages that the build needs and that are missing.
set -eu

if ! command -v dpkg-query >/dev/null; then
  echo "This is not a Debian system: install the equivalents of cmake/debian-packages.txt." >&2
  exit 0
fi

missing=
for package in $(cat "$(dirname "$0")/debian-packages.txt"); do
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing="$missing $package"
done
[ -n "$missing" ] || exit 0

echo "Installing$missing"
[ "$(id -u)" = 0 ] && as_root= || as_root=sudo
$as_root apt-get update -qq
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
