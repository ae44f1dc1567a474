#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds each chunk of the server's answers
for a while: a build-cache server on loopback with a network's round trip.

    delay_proxy.py UPSTREAM_PORT DELAY_MS PORT_FILE

listens on a free loopback port, writes it to PORT_FILE, and serves until it
is ended."""
import asyncio
import sys


async def pipe(reader, writer, delay):
    try:
        while data := await reader.read(65536):
            if delay:
                await asyncio.sleep(delay)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main():
    upstream, delay, port_file = int(sys.argv[1]), int(sys.argv[2]) / 1000, sys.argv[3]

    async def serve(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream)
        await asyncio.gather(pipe(client_reader, server_writer, 0),
                             pipe(server_reader, client_writer, delay))

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


asyncio.run(main())
