"""A SOCKS 4 and 4A CONNECT server for the tests (no Debian package resolves
4A host names). Each CONNECT is logged as "CONNECT host:port user"."""
import asyncio
import socket
import struct
import sys

port, log_path = int(sys.argv[1]), sys.argv[2]


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def read_zero_terminated(reader):
    data = b""
    while (c := await reader.readexactly(1)) != b"\0":
        data += c
    return data


async def handle(reader, writer):
    try:
        version, command, dport = struct.unpack("!BBH", await reader.readexactly(4))
        ip = await reader.readexactly(4)
        user = await read_zero_terminated(reader)
        host = socket.inet_ntoa(ip)
        if ip[:3] == b"\0\0\0" and ip[3] != 0:
            host = (await read_zero_terminated(reader)).decode()
        with open(log_path, "a") as log:
            log.write("CONNECT %s:%d %s\n" % (host, dport, user.decode()))
        if version != 4 or command != 1:
            raise ConnectionError
        try:
            up_reader, up_writer = await asyncio.open_connection(host, dport)
        except OSError:
            writer.write(struct.pack("!BBH4s", 0, 91, 0, b"\0\0\0\0"))
            await writer.drain()
            writer.close()
            return
        writer.write(struct.pack("!BBH4s", 0, 90, dport, ip))
        await writer.drain()
        await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))
    except (asyncio.IncompleteReadError, ConnectionError):
        writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", port)
    async with server:
        await server.serve_forever()


asyncio.run(main())
