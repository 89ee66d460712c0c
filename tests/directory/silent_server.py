#!/usr/bin/env python3
"""A directory endpoint on 127.0.0.1 that stops answering, for the tests of
bounded directory waits.

  silent_server.py MODE SECONDS [PORTFILE]

MODE
  accept            accepts every TCP connection, keeps it open and never
                    sends a byte;
  bind-then-silent  answers the first LDAP BindRequest of each connection
                    with a successful BindResponse (same message id), then
                    never answers anything else;
  bind-then-close   answers the bind like bind-then-silent, then closes the
                    connection, as a server that dies right after the bind;
  accept-for:N      like accept, but closes each connection N seconds after
                    accepting it, so that a client stuck on it gets free.

The server listens on a free port, writes that port (a line of digits) to
PORTFILE, or to standard output when none is given, once it is listening,
and exits by itself after SECONDS seconds, closing every connection.
Only the standard library is used.
"""

import os
import selectors
import socket
import sys
import time

# Larger LDAP messages than this are never answered (nothing here needs them).
MAX_MESSAGE = 64 * 1024


def ber_element(buf, pos):
    """Returns (tag, content start, content end) of the BER element at pos,
    or None while buf does not yet hold all of it. Raises ValueError on a
    form that LDAP does not use (indefinite or over-long lengths)."""
    if pos + 2 > len(buf):
        return None
    tag = buf[pos]
    first = buf[pos + 1]
    pos += 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        if count == 0 or count > 4:
            raise ValueError("unsupported BER length")
        if pos + count > len(buf):
            return None
        length = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    if length > MAX_MESSAGE:
        raise ValueError("message too long")
    if pos + length > len(buf):
        return None
    return tag, pos, pos + length


def bind_response(message_id):
    """A successful BindResponse: resultCode success, empty matchedDN and
    diagnosticMessage, with the request's message id (its INTEGER bytes)."""
    result = bytes([0x0A, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00])
    op = bytes([0x61, len(result)]) + result
    ident = bytes([0x02, len(message_id)]) + message_id
    body = ident + op
    return bytes([0x30, len(body)]) + body


class Connection:
    def __init__(self, sock, answer_bind, close_after_bind=False):
        self.sock = sock
        self.buf = bytearray()
        # Whether the next complete message is still to be looked at.
        self.waiting_for_bind = answer_bind
        self.close_after_bind = close_after_bind
        # Set once the connection is to be closed by the server.
        self.done = False
        self.accepted = time.monotonic()

    def received(self, data):
        if not self.waiting_for_bind:
            return  # silent from now on: read and drop
        self.buf += data
        try:
            message = ber_element(self.buf, 0)
            if message is None:
                return
            tag, start, end = message
            self.waiting_for_bind = False
            if tag != 0x30:
                return
            ident = ber_element(self.buf, start)
            if ident is None or ident[0] != 0x02:
                return
            _, id_start, id_end = ident
            op = ber_element(self.buf, id_end)
            if op is None or op[0] != 0x60:  # [APPLICATION 0] BindRequest
                return
            message_id = bytes(self.buf[id_start:id_end])
            if not 1 <= len(message_id) <= 4:
                return
            self.sock.sendall(bind_response(message_id))
            self.done = self.close_after_bind
        except (ValueError, OSError):
            self.waiting_for_bind = False
        finally:
            if not self.waiting_for_bind:
                self.buf = bytearray()


def main(argv):
    hold = None
    if len(argv) in (3, 4) and argv[1].startswith("accept-for:"):
        hold = float(argv[1].split(":", 1)[1])
        argv = [argv[0], "accept"] + argv[2:]
    if len(argv) not in (3, 4) or argv[1] not in ("accept", "bind-then-silent",
                                               "bind-then-close"):
        sys.stderr.write(__doc__)
        return 2
    mode = argv[1]
    lifetime = float(argv[2])
    deadline = time.monotonic() + lifetime

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.setblocking(False)
    port = listener.getsockname()[1]

    if len(argv) == 4:
        tmp = argv[3] + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n")
        os.replace(tmp, argv[3])
    else:
        print(port, flush=True)

    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ, None)
    connections = []
    try:
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            if hold is not None:
                for conn in [c for c in connections
                             if time.monotonic() - c.accepted >= hold]:
                    sel.unregister(conn.sock)
                    conn.sock.close()
                    connections.remove(conn)
            wait = min(remaining, 1.0 if hold is None else 0.1)
            for key, _ in sel.select(timeout=wait):
                if key.data is None:
                    try:
                        sock, _ = listener.accept()
                    except OSError:
                        continue
                    sock.setblocking(True)
                    sock.settimeout(5)
                    conn = Connection(sock, mode != "accept",
                                      mode == "bind-then-close")
                    connections.append(conn)
                    sel.register(sock, selectors.EVENT_READ, conn)
                    continue
                conn = key.data
                try:
                    data = conn.sock.recv(65536)
                except OSError:
                    data = b""
                if data:
                    conn.received(data)
                if not data or conn.done:
                    sel.unregister(conn.sock)
                    conn.sock.close()
                    connections.remove(conn)
    finally:
        for conn in connections:
            conn.sock.close()
        listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
