#!/bin/sh
# Installs the Debian packages the build and the tests need; installs nothing when all are present.
set -eu

packages="cmake make g++ zlib1g-dev googletest libbenchmark-dev clang
g++-mingw-w64-i686 mingw-w64-i686-dev libz-mingw-w64-dev
wine wine32:i386 fonts-wine xvfb x11-apps imagemagick
fonts-dejavu-core lhasa libarchive-tools jlha-utils openjdk-17-jdk-headless"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "installing:$missing"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
