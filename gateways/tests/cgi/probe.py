#!/usr/bin/python3
# One CGI program with several behaviours, chosen by the query string.
import os
import sys
import time

mode = os.environ.get("QUERY_STRING", "")
out = sys.stdout.buffer
err = sys.stderr.buffer


def read_body():
    length = int(os.environ.get("CONTENT_LENGTH", "0"))
    data = b""
    while len(data) < length:
        chunk = sys.stdin.buffer.read(length - len(data))
        if not chunk:
            break
        data += chunk
    return data


if mode == "echo":
    body = read_body()
    out.write(b"Content-Type: application/octet-stream\n\n")
    out.write(b"length=%d\n" % len(body))
    out.write(body)
elif mode == "flood":
    # Fill both output pipes long before the request body is read.
    out.write(b"Content-Type: text/plain\n\n")
    for _ in range(256):
        out.write(b"O" * 4096)
        out.flush()
        err.write(b"E" * 4096)
        err.flush()
    body = read_body()
    out.write(b"read=%d\n" % len(body))
elif mode == "status":
    out.write(b"Content-Type: text/plain\r\nStatus: 404 Not Found\r\nX-Probe: 1\r\n\r\nmissing")
elif mode == "location":
    out.write(b"Location: http://127.0.0.1/elsewhere\n\n")
elif mode == "location-status":
    out.write(b"Status: 303 See Other\nLocation: /next\n\n")
elif mode == "noheader":
    out.write(b"just text\nStatus: 500\n\nmore")
elif mode == "stderr-only":
    err.write(b"broken script\n")
elif mode == "silent":
    pass
elif mode == "warning":
    out.write(b"Content-Type: text/plain\n\npage")
    out.flush()
    err.write(b"warning: something\n")
elif mode == "hang":
    out.write(b"Content-Type: text/plain\n\nstarted\n")
    out.flush()
    time.sleep(600)
elif mode in ("linger", "linger-stubborn"):
    # The whole answer, then both streams closed, then a long life of its own.
    if mode == "linger-stubborn":
        import signal

        def noted(signum, frame):
            open("/tmp/ostrel-probe-term-%d" % os.getpid(), "w").close()

        signal.signal(signal.SIGTERM, noted)
    out.write(b"Content-Type: text/plain\n\npid=%d" % os.getpid())
    out.flush()
    os.close(1)
    os.close(2)
    sys.stdout = sys.stderr = open(os.devnull, "w")
    time.sleep(30)
