#!/bin/sh
# SPDX-License-Identifier: MIT
# Holds a private network and mount namespace for the store round trip, so the
# fake store never binds the machine's port 443 and the rest of the machine sees
# none of this. Inside: loopback, and a pair of virtual interfaces with
# 10.254.0.1 and a default route (with loopback alone WebKit counts itself
# offline); the store host resolves to 10.254.0.1 and a test authority is
# trusted. Prints "ready", then sleeps until killed; run commands inside with
#   nsenter --target <pid> --net --mount -- <command>
# Usage: store_namespace.sh <hosts file> <CA bundle>
exec unshare --net --mount --propagation private -- sh -c '
  set -e
  ip link set lo up
  ip link add kasbelo0 type veth peer name kasbelo1
  ip addr add 10.254.0.1/24 dev kasbelo0
  ip link set kasbelo0 up
  ip link set kasbelo1 up
  ip route add default via 10.254.0.2 dev kasbelo0
  mount --bind "$0" /etc/hosts
  mount --bind "$1" /etc/ssl/certs/ca-certificates.crt
  echo ready
  exec sleep infinity' "$1" "$2"
