#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test's web server and a program in a network of their own with nothing but loopback:
# the server's port is private to this run and nothing reaches the outside.
# Usage: in_private_network.sh <server.py> <server argument> <command> [args...]
# The server is started as `python3 <server.py> <ready file> <server argument>` and creates the
# ready file once it listens.
# The servers import test_server.py from this folder.
export PYTHONPATH="$(dirname "$0")${PYTHONPATH:+:$PYTHONPATH}"
exec unshare --net -- sh -c '
  ip link set lo up || exit 97
  ready=$(mktemp -u)
  python3 "$0" "$ready" "$1" &
  tries=0
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 500 ] && exit 98
    sleep 0.02
  done
  rm -f "$ready"
  shift
  exec "$@"' "$@"
