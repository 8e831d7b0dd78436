#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a private mount namespace where the store host resolves to
# loopback and a test authority is trusted; the rest of the machine sees neither.
# Usage: in_store_namespace.sh <hosts file> <CA bundle> <command> [args...]
hosts=$1 bundle=$2
shift 2
exec unshare --mount --propagation private -- sh -c '
  mount --bind "$0" /etc/hosts &&
  mount --bind "$1" /etc/ssl/certs/ca-certificates.crt &&
  shift && exec "$@"' "$hosts" "$bundle" "$@"
