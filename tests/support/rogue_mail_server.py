#!/usr/bin/python3
# A mail server that misbehaves in one way, on 127.0.0.1:PORT.
# Usage: rogue_mail_server.py PORT MODE
#   pop3-endless  RETR answers "+OK" and then bytes without end and without a line end
#   pop3-trickle  RETR answers "+OK" and then one line a second, never the final "."
#   smtp-bare-250 an SMTP server taking every message, answering DATA with "250" and no text
import socket
import sys
import threading
import time

port, mode = int(sys.argv[1]), sys.argv[2]


def pop3(conn, reader):
    conn.sendall(b"+OK ready\r\n")
    for line in reader:
        verb = line.strip().split(b" ")[0].upper()
        if verb == b"CAPA":
            conn.sendall(b"+OK\r\nUIDL\r\n.\r\n")
        elif verb == b"UIDL":
            conn.sendall(b"+OK 1 first\r\n" if b" " in line.strip() else b"+OK\r\n1 first\r\n.\r\n")
        elif verb == b"RETR":
            conn.sendall(b"+OK\r\n")
            if mode == "pop3-endless":
                while True:
                    conn.sendall(b"x" * 65536)
            while True:
                conn.sendall(b"still coming\r\n")
                time.sleep(1)
        elif verb == b"QUIT":
            conn.sendall(b"+OK\r\n")
            return
        else:
            conn.sendall(b"+OK\r\n")


def smtp(conn, reader):
    conn.sendall(b"220 ready\r\n")
    for line in reader:
        verb = line.strip().split(b" ")[0].upper()
        if verb == b"EHLO":
            conn.sendall(b"250-here\r\n250 AUTH PLAIN\r\n")
        elif verb == b"AUTH":
            conn.sendall(b"235 ok\r\n")
        elif verb == b"DATA":
            conn.sendall(b"354 go on\r\n")
            for data in reader:
                if data == b".\r\n":
                    break
            conn.sendall(b"250\r\n")
        elif verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        else:
            conn.sendall(b"250 ok\r\n")


def serve(conn):
    try:
        with conn, conn.makefile("rb") as reader:
            (smtp if mode.startswith("smtp") else pop3)(conn, reader)
    except OSError:
        pass  # the script gave up on us, as it should


listener = socket.create_server(("127.0.0.1", port))
print("ready", flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
