#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A slow link in front of the store: a TCP relay and a name server that add a round trip.

This kernel has no netem queueing discipline, so latency is added here, above TCP: every chunk
read from one side is written to the other half a round trip later, in order, in each direction.
The TCP handshake, which the relay cannot delay (the kernel completes it before accept), is
charged to the connection's first chunk from the client: it reaches the store one and a half
round trips after connect(), as it would on a real link. The name server answers A queries for
the names it is given after one round trip (a resolver one link away); any other query gets an
empty answer after the same wait.

Modes of the relay: "delay" (the above), "blackhole" (connections are accepted and never
answered), "off" (nothing listens: connections are refused with a reset). Modes of the name
server: "answer", "fail" (SERVFAIL at once: no name resolution).

Every accepted connection and every query is printed to stdout as
"conn <CLOCK_MONOTONIC ns>" or "dns <ns> <name>", for the bench's timeline.

Usage: link.py --listen ADDR:PORT --to ADDR:PORT [--rtt-ms N] [--mode delay|blackhole|off]
               [--dns ADDR:PORT --name NAME=ADDR ... --dns-mode answer|fail]
Prints "ready" once listening.
"""

import argparse
import asyncio
import socket
import struct
import sys
import time


def note(*words):
    print(*words, flush=True)


class relay:
    def __init__(self, target, rtt, blackhole):
        self.target = target
        self.half = rtt / 2.0
        self.rtt = rtt
        self.blackhole = blackhole

    async def serve(self, client_reader, client_writer):
        note("conn", time.monotonic_ns())
        if self.blackhole:
            # Take the bytes and never answer, like a link that has gone quiet.
            while await client_reader.read(65536):
                pass
            client_writer.close()
            return
        try:
            store_reader, store_writer = await asyncio.open_connection(*self.target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(
            self.carry(client_reader, store_writer, self.rtt),
            self.carry(store_reader, client_writer, 0.0),
            return_exceptions=True)
        for w in (store_writer, client_writer):
            w.close()

    async def carry(self, reader, writer, first_extra):
        """Copies reader to writer, each chunk half a round trip late; `first_extra` more for
        the first chunk."""
        loop = asyncio.get_running_loop()
        chunks = asyncio.Queue()

        async def take():
            extra = first_extra
            while True:
                try:
                    data = await reader.read(65536)
                except OSError:
                    data = b""
                chunks.put_nowait((loop.time() + self.half + extra, data))
                extra = 0.0
                if not data:
                    return

        taker = asyncio.ensure_future(take())
        try:
            while True:
                due, data = await chunks.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except OSError:
            return
        finally:
            taker.cancel()


def dns_answer(query, names, fail):
    """The reply to a DNS query (bytes), or None for a packet that is not a query."""
    if len(query) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", query[:6])
    if flags & 0x8000 or qdcount != 1:
        return None
    at, labels = 12, []
    while at < len(query) and query[at]:
        labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace").lower())
        at += 1 + query[at]
    question = query[12:at + 5]
    qtype = struct.unpack("!H", query[at + 1:at + 3])[0] if at + 3 <= len(query) else 0
    name = ".".join(labels)
    rd = flags & 0x0100
    if fail:
        return struct.pack("!HHHHHH", ident, 0x8000 | rd | 0x0080 | 2, 1, 0, 0, 0) + question, name
    address = names.get(name)
    if address is None:
        # NXDOMAIN for names we do not know.
        return struct.pack("!HHHHHH", ident, 0x8000 | rd | 0x0080 | 3, 1, 0, 0, 0) + question, name
    answers = b""
    if qtype == 1:
        answers = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(address)
    count = 1 if answers else 0
    header = struct.pack("!HHHHHH", ident, 0x8000 | rd | 0x0080, 1, count, 0, 0)
    return header + question + answers, name


class name_server(asyncio.DatagramProtocol):
    def __init__(self, names, rtt, fail):
        self.names = names
        self.rtt = rtt
        self.fail = fail
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        answer = dns_answer(data, self.names, self.fail)
        if answer is None:
            return
        reply, name = answer
        note("dns", time.monotonic_ns(), name)
        delay = 0.0 if self.fail else self.rtt
        asyncio.get_running_loop().call_later(delay, self.transport.sendto, reply, addr)


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=address, required=True)
    parser.add_argument("--to", type=address, required=True)
    parser.add_argument("--rtt-ms", type=float, default=0.0)
    parser.add_argument("--mode", choices=("delay", "blackhole", "off"), default="delay")
    parser.add_argument("--dns", type=address)
    parser.add_argument("--name", action="append", default=[], metavar="NAME=ADDR")
    parser.add_argument("--dns-mode", choices=("answer", "fail"), default="answer")
    args = parser.parse_args()
    rtt = args.rtt_ms / 1000.0
    if args.mode != "off":
        hop = relay(args.to, rtt, args.mode == "blackhole")
        await asyncio.start_server(hop.serve, *args.listen, reuse_address=True)
    if args.dns:
        names = dict(n.split("=", 1) for n in args.name)
        await asyncio.get_running_loop().create_datagram_endpoint(
            lambda: name_server(names, rtt, args.dns_mode == "fail"), local_addr=args.dns)
    note("ready")
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
