#!/usr/bin/env python3
"""Sends random datagrams (seeded) to the game port 3658 and the discovery
port 9999 of every address given, about 200 a second, until killed."""
import random
import socket
import sys
import time

rng = random.Random(1234)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
while True:
    for address in sys.argv[1:]:
        for port in (3658, 9999):
            n = rng.choice([1, 7, 8, 9, 16, 224, 240, 300, rng.randint(0, 520)])
            data = bytes(rng.getrandbits(8) for _ in range(n))
            if rng.random() < 0.3 and n >= 12:
                # A plausible head: a data sequence and an acknowledgement.
                data = (101 + rng.randint(0, 50)).to_bytes(4, "little") + data[4:]
            try:
                s.sendto(data, (address, port))
            except OSError:
                pass
    time.sleep(0.02)
