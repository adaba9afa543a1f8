#!/usr/bin/python3
# One CGI program with several behaviours, chosen by the query string.
import os
import sys
import time
import urllib.parse

# The mode, then "&" and parameters for it.
mode, _, rest = os.environ.get("QUERY_STRING", "").partition("&")
params = urllib.parse.parse_qs(rest)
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
elif mode == "status999":
    out.write(b"Status: 999 Odd\nContent-Type: text/plain\n\nbody")
elif mode == "dies-in-header":
    # One header line, then the request's own text on standard error, then the end.
    out.write(b"Content-Type: text/html\n")
    out.flush()
    err.write(b"bad id: " + params.get("id", [""])[0].encode())
    err.flush()
    os._exit(1)
elif mode == "stderr-flood":
    # Numbered lines, so that any part of them shows where it came from.
    data = b"".join(b"%07d\n" % i for i in range(37500))
    for at in range(0, len(data), 4096):
        err.write(data[at:at + 4096])
        err.flush()
elif mode == "stderr-only":
    err.write(b"broken script\n")
elif mode == "silent":
    pass
elif mode == "warning":
    out.write(b"Content-Type: text/plain\n\npage")
    out.flush()
    err.write(b"warning: something\n")
elif mode in ("hang", "hang-silent"):
    # The log learns who to look for afterwards.
    err.write(b"pid=%d\n" % os.getpid())
    err.flush()
    if mode == "hang":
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
