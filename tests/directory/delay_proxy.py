#!/usr/bin/env python3
"""A directory across a network, on this machine: a TCP proxy on 127.0.0.1
that holds every piece of data DELAY milliseconds before it passes it on, in
each direction, so that a request and its answer cost 2 * DELAY more than
they would without it. The kernel answers a connection's handshake at once;
to charge it as a real network would (one round trip before the client can
send), the first piece a client sends is held 2 * DELAY longer.

  delay_proxy.py --target HOST:PORT --delay MS [--port-file FILE]
                 [--stats FILE] [--lifetime SECONDS] [--parent PID]

Prints the port it listens on, and writes it to FILE when asked (the file
appears whole, once the proxy listens). Ends after --lifetime seconds
(default 600), or within a second of its parent process going: the one
named by --parent (give it: a parent that ends at once could be gone before
the proxy asks who its parent is), else the one that started it.

--stats FILE is rewritten whenever a connection opens or closes, with the
counts since the start on one line:

  connections=N open=N turns=N requests=N searches=N

  turns     pieces a client sent after the proxy had last handed it
            something (or first on its connection): the round trips it
            waited for, however many requests went in one piece
  requests  LDAP messages the clients sent (binds, searches, unbinds, ...)
  searches  of those, search requests
"""

import argparse
import asyncio
import os
import sys

counts = {"connections": 0, "open": 0, "turns": 0, "requests": 0,
          "searches": 0}
stats_path = None

SEARCH_REQUEST = 0x63  # [APPLICATION 3], constructed


def write_stats():
    if stats_path is None:
        return
    text = " ".join(f"{k}={v}" for k, v in counts.items()) + "\n"
    temp = f"{stats_path}.{os.getpid()}"
    with open(temp, "w") as f:
        f.write(text)
    os.replace(temp, stats_path)


class MessageCounter:
    """Counts the LDAP messages in a client's byte stream by their BER
    framing; gives up (counts no more) on bytes that are not LDAP."""

    def __init__(self):
        self.pending = b""
        self.broken = False

    def feed(self, data):
        if self.broken:
            return
        buf = self.pending + data
        at = 0
        while len(buf) - at >= 2:
            if buf[at] != 0x30:
                self.broken = True
                return
            first = buf[at + 1]
            if first < 0x80:
                head, length = 2, first
            else:
                n = first & 0x7F
                if n == 0 or n > 4:
                    self.broken = True
                    return
                if len(buf) - at < 2 + n:
                    break
                head = 2 + n
                length = int.from_bytes(buf[at + 2:at + head], "big")
            if len(buf) - at < head + length:
                break
            body = buf[at + head:at + head + length]
            counts["requests"] += 1
            # messageID INTEGER, then the operation's tag.
            if len(body) >= 2 and body[0] == 0x02 and len(body) > 2 + body[1]:
                if body[2 + body[1]] == SEARCH_REQUEST:
                    counts["searches"] += 1
            at += head + length
        self.pending = buf[at:]


async def carry(reader, writer, delay, first_extra, on_piece, on_handed):
    """Passes what `reader` gives to `writer`, each piece `delay` seconds
    after it came (the first `first_extra` seconds more), in order; then
    the end of the stream, as late."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
            on_handed()

    sender = asyncio.create_task(send())
    extra = first_extra
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            on_piece(data)
            queue.put_nowait((loop.time() + delay + extra, data))
            extra = 0
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((loop.time() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def main():
    global stats_path
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--target", required=True, help="HOST:PORT to forward to")
    p.add_argument("--delay", type=float, default=0, help="ms each way")
    p.add_argument("--port-file")
    p.add_argument("--stats")
    p.add_argument("--lifetime", type=float, default=600)
    p.add_argument("--parent", type=int, default=os.getppid())
    a = p.parse_args()
    host, _, port = a.target.rpartition(":")
    target_port = int(port)
    delay = a.delay / 1000.0
    stats_path = a.stats
    parent = a.parent

    async def handle(client_reader, client_writer):
        counts["connections"] += 1
        counts["open"] += 1
        write_stats()
        answered = [True]

        def from_client(data):
            if answered[0]:
                counts["turns"] += 1
                answered[0] = False
            counter.feed(data)

        def handed_to_client():
            answered[0] = True

        counter = MessageCounter()
        server_writer = None
        try:
            server_reader, server_writer = await asyncio.open_connection(
                host or "127.0.0.1", target_port)
            await asyncio.gather(
                carry(client_reader, server_writer, delay, 2 * delay,
                      from_client, lambda: None),
                carry(server_reader, client_writer, delay, 0,
                      lambda data: None, handed_to_client))
        except (ConnectionError, OSError):
            pass
        finally:
            for w in (client_writer, server_writer):
                if w is not None:
                    w.close()
            counts["open"] -= 1
            write_stats()

    server = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=256)
    listening = server.sockets[0].getsockname()[1]
    write_stats()
    if a.port_file:
        temp = f"{a.port_file}.{os.getpid()}"
        with open(temp, "w") as f:
            f.write(f"{listening}\n")
        os.replace(temp, a.port_file)
    print(listening, flush=True)

    loop = asyncio.get_running_loop()
    end = loop.time() + a.lifetime
    while loop.time() < end and os.getppid() == parent:
        await asyncio.sleep(min(1.0, max(0.0, end - loop.time())))
    server.close()
    write_stats()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(130)
