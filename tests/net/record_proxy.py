#!/usr/bin/env python3
"""A recording TCP proxy: record_proxy.py LISTEN_PORT TARGET_PORT OUT_PREFIX.
Forwards every connection on 127.0.0.1:LISTEN_PORT to 127.0.0.1:TARGET_PORT
and appends what each side sent to OUT_PREFIX.up (client to server) and
OUT_PREFIX.down; each connection's first client bytes also go to
OUT_PREFIX.first<N>. Prints "proxy ready" once it listens; runs until killed."""
import socket
import sys
import threading

listen_port, target_port, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lock = threading.Lock()
count = [0]


def pipe(src, dst, name, first):
    wrote_first = False
    while True:
        try:
            data = src.recv(65536)
        except OSError:
            data = b""
        if not data:
            break
        with lock:
            with open(prefix + name, "ab") as f:
                f.write(data)
            if first and not wrote_first:
                with open(first, "wb") as f:
                    f.write(data)
                wrote_first = True
        try:
            dst.sendall(data)
        except OSError:
            break
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", listen_port))
server.listen(16)
print("proxy ready", flush=True)
while True:
    client, _ = server.accept()
    upstream = socket.create_connection(("127.0.0.1", target_port))
    count[0] += 1
    first = "%s.first%d" % (prefix, count[0])
    threading.Thread(target=pipe, args=(client, upstream, ".up", first), daemon=True).start()
    threading.Thread(target=pipe, args=(upstream, client, ".down", None), daemon=True).start()
