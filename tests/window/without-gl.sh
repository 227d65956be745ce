#!/bin/sh
# Runs a command as on a machine without any GL driver, to check that the
# window tests pass there too (as root, in a mount namespace of its own):
#   tests/window/without-gl.sh sh -c 'cd build/sanitize && ctest -R Window'
# The DRI drivers' folder is empty and the GL, GLX and EGL libraries are
# empty files, for flyover and for the tests' Xvfb alike.
set -eu
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
lib=/usr/lib/$(gcc -print-multiarch)
unshare -m sh -c '
empty=$1 lib=$2
shift 2
[ -d "$lib/dri" ] && mount --bind "$empty" "$lib/dri"
for f in libGL.so.1 libGLX.so.0 libGLX_mesa.so.0 libGLX_indirect.so.0 libEGL.so.1 libEGL_mesa.so.0 libGLESv2.so.2; do
  [ -e "$lib/$f" ] && mount --bind /dev/null "$lib/$f"
done
"$@"' sh "$empty" "$lib" "$@"
