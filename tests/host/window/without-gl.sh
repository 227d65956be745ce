#!/bin/sh
# Runs a command as on a machine without a GL driver: in a mount namespace
# of its own, Mesa's driver folders are empty. The GL libraries stay (Xvfb
# and SDL link them; Debian's xvfb needs libgl1), so what goes missing is
# what a machine without libgl1-mesa-dri lacks.
#   tests/host/window/without-gl.sh sh -c 'cd build/sanitize && ctest -R Window'
#   tests/host/window/without-gl.sh build/debug/host/flyover   (a client without
#                          a driver on an X server that has GLX)
# As root in a mount namespace, otherwise in a user namespace of its own;
# exits 125 where neither may be made.
set -eu
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
lib=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo "$(uname -m)-linux-gnu")
if [ "$(id -u)" -eq 0 ]; then namespace="-m"; else namespace="-rm"; fi
unshare $namespace true 2>/dev/null || { echo "without-gl.sh: cannot make a mount namespace here" >&2; exit 125; }
unshare $namespace sh -c '
empty=$1 lib=$2
shift 2
for dri in "$lib/dri" /usr/lib/dri; do
  if [ -d "$dri" ]; then mount --bind "$empty" "$dri" || exit 125; fi
done
exec "$@"' sh "$empty" "$lib" "$@"
