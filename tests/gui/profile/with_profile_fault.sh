#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a program with its profile folder made unusable the way a machine can make it, inside a
# private mount namespace (root only) so that the rest of the machine sees nothing.
# Usage: with_profile_fault.sh <fault> <data home> <command> [args...]
#   file:       <data home>/dz.kasbelo.store is a file
#   read-only:  <data home>/dz.kasbelo.store exists but is mounted read-only
#   parent:     <data home> is mounted read-only and has no dz.kasbelo.store
#   full:       <data home>/dz.kasbelo.store is on a file system with no space left
fault=$1 data=$2
shift 2
profile="$data/dz.kasbelo.store"
mkdir -p "$data" || exit 96
case "$fault" in
  file)
    printf 'not a folder' > "$profile"
    exec "$@" ;;
  read-only)
    mkdir -p "$profile"
    exec unshare --mount --propagation private -- sh -c '
      mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$profile" "$@" ;;
  parent)
    exec unshare --mount --propagation private -- sh -c '
      mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$data" "$@" ;;
  full)
    mkdir -p "$profile"
    exec unshare --mount --propagation private -- sh -c '
      mount -t tmpfs -o size=256k tmpfs "$0" || exit 95
      dd if=/dev/zero of="$0/filler" bs=4k 2>/dev/null
      exec "$@"' "$profile" "$@" ;;
esac
echo "unknown fault: $fault" >&2
exit 2
