#!/usr/bin/python3
"""Independent computation of the stored cipher form, for the C++ tests.

Reads lines "FORM KEYHEX PLAINHEX" from standard input (FORM is utf16 or ansi,
KEYHEX the key text's UTF-8 bytes in hex, PLAINHEX the plain bytes in hex;
"-" stands for no bytes) and writes one line per input: the check block followed by the
enciphered bytes, in hex.
"""
import hashlib
import sys
import warnings

warnings.filterwarnings("ignore")

try:  # newer releases moved the old ciphers here
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def key_bytes(form, text):
    if form == "utf16":
        return text.encode("utf-16-le")
    if form == "ansi":
        return text.encode("cp1252")
    raise ValueError("unknown form " + form)


def encipher(form, text, plain):
    k = hashlib.sha1(key_bytes(form, text)).digest() + b"\xff" * 12
    ecb = Cipher(Blowfish(k), modes.ECB()).encryptor()

    def block(b):
        return ecb.update(b)

    iv = block(b"\xff" * 8)

    def chain(data):
        out = bytearray()
        prev = iv
        full = len(data) - len(data) % 8
        for i in range(0, full, 8):
            prev = block(bytes(x ^ y for x, y in zip(data[i:i + 8], prev)))
            out += prev
        tail = data[full:]
        if tail:
            pad = block(prev)
            out += bytes(x ^ y for x, y in zip(tail, pad))
        return bytes(out)

    return chain(k) + chain(plain)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        form, keyhex, plainhex = parts
        text = "" if keyhex == "-" else bytes.fromhex(keyhex).decode("utf-8")
        plain = b"" if plainhex == "-" else bytes.fromhex(plainhex)
        print(encipher(form, text, plain).hex())


if __name__ == "__main__":
    main()
