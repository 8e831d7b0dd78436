#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A system bus that is slow to let a client in, as a busy machine's can be: it relays every
connection to the real bus, and holds the bus's answers for the first <delay ms> of each
connection (the handshake), then passes everything on at once.

Usage: slow_bus.py <socket to listen on> <real bus socket> <delay ms>; says "ready" once it
listens."""
import os
import socket
import sys
import threading
import time

listen_path, bus_path, delay = sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1000


def pump(source, sink, hold_until=0.0):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            wait = hold_until - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(client):
    bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    bus.connect(bus_path)
    opened = time.monotonic()
    threading.Thread(target=pump, args=(client, bus), daemon=True).start()
    threading.Thread(target=pump, args=(bus, client, opened + delay), daemon=True).start()


if os.path.exists(listen_path):
    os.unlink(listen_path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(listen_path)
server.listen(16)
print("ready", flush=True)
while True:
    connection, _ = server.accept()
    relay(connection)
