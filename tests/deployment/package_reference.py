#!/usr/bin/python3
"""Independent build of a script package, for the C++ tests.

Usage: package_reference.py OUTPUT [forward|scattered]

Reads lines "FORM NAMEHEX CONTENTHEX" from standard input; FORM is utf16 or ansi
(the key form an entry is enciphered with) or foreign (a check block of another
key), NAMEHEX the stored name bytes, CONTENTHEX the plain content ("-" for none).
A line "COUNT n" sets the stored entry count instead of the number of entries.

forward puts the data behind the directory in the entries' order; scattered puts
it in reverse order with filler bytes between, as the format allows.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "settings"))
from cipher_reference import encipher  # noqa: E402

PACKAGE_KEY = "g7)Hm2^Lq9=Tz4~Rw1+Kc8-Vn3#Yb6*Ps0@Fd5!Jx2%Ue7&Ao4_Ni9r5"


def main():
    output = sys.argv[1]
    layout = sys.argv[2] if len(sys.argv) > 2 else "forward"
    entries = []
    count = None
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "COUNT":
            count = int(parts[1])
            continue
        form, namehex, contenthex = parts
        content = b"" if contenthex == "-" else bytes.fromhex(contenthex)
        if form == "foreign":
            data = encipher("utf16", "another key", content)
        else:
            data = encipher(form, PACKAGE_KEY, content)
        entries.append((bytes.fromhex(namehex), data))

    header_size = 4 + 272 * len(entries)
    positions = [0] * len(entries)
    body = b""
    order = range(len(entries))
    if layout == "scattered":
        order = reversed(range(len(entries)))
    for i in order:
        if layout == "scattered":
            body += b"\xa5" * 7
        positions[i] = header_size + len(body)
        body += entries[i][1]

    out = struct.pack("<I", len(entries) if count is None else count)
    for (name, data), pos in zip(entries, positions):
        out += struct.pack("<B", len(name)) + name.ljust(255, b"\0") + struct.pack("<qq", len(data), pos)
    with open(output, "wb") as f:
        f.write(out + body)


if __name__ == "__main__":
    main()
