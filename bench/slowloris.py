#!/usr/bin/env python3
"""Normal clients against ostrel_cmd while many slow clients hold request heads open.

For each given binary (e.g. two builds, before and after a change) and each number of slow
clients: requests per second of normal clients (wrk, one request per connection, 1 KiB file)
and the server's CPU time and context switches per request, median of BENCH_REPS runs,
binaries alternated within each repetition. Everything on 127.0.0.1; not part of the tests.
The kinds of slow client (--kind):
  heads       send "GET /a.txt HTTP/1.1\\r\\n", then one header byte every 5 s
  nonreaders  ask for an 8 MiB file through a 4 KiB receive buffer and never read
  bodies      announce a 1,000-byte POST body to a PHP page and send one byte of it every 5 s

Usage: bench/slowloris.py [--kind heads] [--slow 0,200] [--seconds 5] [--reps 3]
                          BINARY [BINARY ...]
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_and_switches(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = sum(int(x) for x in fields[11:15]) / os.sysconf("SC_CLK_TCK")
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
        except OSError:
            pass
    return cpu, switches


class SlowClients:
    """`count` connections of one kind that never finish their exchange."""

    OPENINGS = {
        "heads": b"GET /a.txt HTTP/1.1\r\n",
        "nonreaders": b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "bodies": b"POST /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n",
    }

    def __init__(self, port, count, kind):
        self.socks = []
        self.stop = threading.Event()
        for _ in range(count):
            s = socket.socket()
            if kind == "nonreaders":
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", port))
            s.sendall(self.OPENINGS[kind])
            self.socks.append(s)
        self.drips = kind != "nonreaders"
        self.thread = threading.Thread(target=self.drip, daemon=True)
        self.thread.start()

    def drip(self):
        while not self.stop.wait(5):
            for s in self.socks if self.drips else []:
                try:
                    s.send(b"X")
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.socks:
            s.close()


def wrk(port, seconds, conns):
    cmd = ["wrk", "-t1", f"-c{conns}", f"-d{seconds}s", "--timeout", "10s",
           "-H", "Connection: close", f"http://127.0.0.1:{port}/a.txt"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 60).stdout
    count = re.search(r"(\d+) requests in", out)
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    # A server that answers nobody gives wrk nothing to report.
    return (float(rps.group(1)) if rps else 0.0), (int(count.group(1)) if count else 0)


def measure(binary, slow, kind, seconds, conns, site):
    port = free_port()
    proc = subprocess.Popen([binary, "--host=127.0.0.1", f"--port={port}", f"--docpath={site}/www",
                             "--loglevel=0"], cwd=site, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        clients = SlowClients(port, slow, kind) if slow else None
        time.sleep(0.5)
        cpu0, sw0 = cpu_and_switches(proc.pid)
        rps, count = wrk(port, seconds, conns)
        cpu1, sw1 = cpu_and_switches(proc.pid)
        if clients:
            clients.close()
        return rps, (cpu1 - cpu0) / max(count, 1) * 1e6, (sw1 - sw0) / max(count, 1)
    finally:
        proc.terminate()
        proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--slow", default="0,200")
    parser.add_argument("--kind", choices=sorted(SlowClients.OPENINGS), default="heads")
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("BENCH_SECONDS", 5)))
    parser.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", 3)))
    parser.add_argument("--conns", type=int, default=16)
    args = parser.parse_args()
    # The servers run inside the temporary site.
    args.binaries = [os.path.abspath(b) for b in args.binaries]
    site = tempfile.mkdtemp(prefix="ostrel-slowloris-")
    try:
        os.makedirs(f"{site}/www")
        with open(f"{site}/www/a.txt", "w") as f:
            f.write("a" * 1024)
        with open(f"{site}/www/big.bin", "w") as f:
            f.write("b" * (8 << 20))
        with open(f"{site}/www/echo.php", "w") as f:
            f.write("<?php echo strlen(file_get_contents('php://input'));")
        shutil.copytree(f"{REPO}/cfg", f"{site}/cfg")
        rows = {}
        for _ in range(args.reps):
            for slow in [int(x) for x in args.slow.split(",")]:
                for binary in args.binaries:
                    rows.setdefault((binary, slow), []).append(
                        measure(binary, slow, args.kind, args.seconds, args.conns, site))
        print(f"slow clients: {args.kind}")
        print(f"{'binary':50} {'slow':>5} {'req/s':>9} {'CPU us/req':>11} {'switches/req':>13}")
        for (binary, slow), runs in rows.items():
            med = [statistics.median(r[i] for r in runs) for i in range(3)]
            print(f"{binary:50} {slow:>5} {med[0]:>9.0f} {med[1]:>11.1f} {med[2]:>13.2f}")
        print(f"load average: {os.getloadavg()[0]:.2f}")
    finally:
        shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
