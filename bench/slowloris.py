#!/usr/bin/env python3
"""Normal clients against ostrel_cmd while many slow clients hold request heads open.

For each given binary (e.g. two builds, before and after a change) and each number of slow
clients: requests per second of normal clients (wrk, one request per connection, 1 KiB file)
and the server's CPU time and context switches per request, median of BENCH_REPS runs,
binaries alternated within each repetition. Slow clients send "GET /a.txt HTTP/1.1\\r\\n" and
then one header byte every 5 s. Everything on 127.0.0.1; not part of the tests.

Usage: bench/slowloris.py [--slow 0,200] [--seconds 5] [--reps 3] BINARY [BINARY ...]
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
    """`count` connections that never finish their request head."""

    def __init__(self, port, count):
        self.socks = []
        self.stop = threading.Event()
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /a.txt HTTP/1.1\r\n")
            self.socks.append(s)
        self.thread = threading.Thread(target=self.drip, daemon=True)
        self.thread.start()

    def drip(self):
        while not self.stop.wait(5):
            for s in self.socks:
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
    count = int(re.search(r"(\d+) requests in", out).group(1))
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    return rps, count


def measure(binary, slow, seconds, conns, site):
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
        clients = SlowClients(port, slow) if slow else None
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
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("BENCH_SECONDS", 5)))
    parser.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", 3)))
    parser.add_argument("--conns", type=int, default=16)
    args = parser.parse_args()
    site = tempfile.mkdtemp(prefix="ostrel-slowloris-")
    try:
        os.makedirs(f"{site}/www")
        with open(f"{site}/www/a.txt", "w") as f:
            f.write("a" * 1024)
        shutil.copytree(f"{REPO}/cfg", f"{site}/cfg")
        rows = {}
        for _ in range(args.reps):
            for slow in [int(x) for x in args.slow.split(",")]:
                for binary in args.binaries:
                    rows.setdefault((binary, slow), []).append(
                        measure(binary, slow, args.seconds, args.conns, site))
        print(f"{'binary':50} {'slow':>5} {'req/s':>9} {'CPU us/req':>11} {'switches/req':>13}")
        for (binary, slow), runs in rows.items():
            med = [statistics.median(r[i] for r in runs) for i in range(3)]
            print(f"{binary:50} {slow:>5} {med[0]:>9.0f} {med[1]:>11.1f} {med[2]:>13.2f}")
        print(f"load average: {os.getloadavg()[0]:.2f}")
    finally:
        shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
