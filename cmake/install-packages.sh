#!/bin/sh
# Installs the Debian packages that the build needs and that are missing: those of
# debian-packages.txt, and with DESKTOP=ON (the default) those of desktop-packages.txt too.
# As root it runs apt-get; otherwise it stops with the one line to run.
set -eu

folder="$(dirname "$0")"
lists="$folder/debian-packages.txt"
[ "${DESKTOP:-ON}" = OFF ] || lists="$lists $folder/desktop-packages.txt"

if ! command -v dpkg-query >/dev/null; then
  echo "This is not a Debian system: install the equivalents of $lists." >&2
  exit 0
fi

missing=
for package in $(cat $lists); do
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Packages are missing. Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
echo "Installing$missing"
apt-get update -qq
env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
