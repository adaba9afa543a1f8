#!/usr/bin/env python3
"""Ostrel side by side with the servers users would pick, on 127.0.0.1, in one run.

Started by bench/run after it has installed the peers and built ostrel_cmd. Every server gets a
minimal configuration in a temporary folder and a port of its own; the cases alternate the servers
within each repetition and report the median. Every load loop is bounded in time, and every server
is stopped by its process id (its process group when it does not end by itself).
"""

import argparse
import os
import re
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CASES = ["static", "bigfile", "php", "cgi", "memory", "phpinfo", "dokuwiki", "mediawiki",
         "desktop"]
CASE_TITLES = {
    "static": "a 1 KiB static",
    "bigfile": "b 100 MiB file",
    "php": "c PHP hello",
    "cgi": "d CGI hello",
    "memory": "e memory",
    "phpinfo": "f PHP phpinfo 52 KB",
    "dokuwiki": "g DokuWiki start",
    "mediawiki": "h MediaWiki main",
    # The desktop program serving the same site as the console program: the front end's cost.
    "desktop-static": "i desktop 1 KiB static",
    "desktop-php": "j desktop PHP hello",
}
# PHP pages, each against the in-process peer and the FastCGI pair, with the same files and the
# same php.ini (the shipped cfg/php.ini, opcode cache on) for every server.
PAGES = {
    "php": "/hello.php",
    "phpinfo": "/phpinfo.php",
    "dokuwiki": "/dokuwiki/doku.php",
    "mediawiki": "/mediawiki/index.php?title=Main_Page",
}
PAGE_PEERS = ["php -S", "nginx+fpm 2"]
MIB = 1024 * 1024

PHP_HELLO = '<?php echo "hello";\n'
# The modules' part: the same on every server (the other parts list each server's own
# variables).
PHP_INFO = "<?php phpinfo(INFO_MODULES);\n"
OPCACHE_PROBE = ("<?php $s = function_exists('opcache_get_status') ? opcache_get_status(false) "
                 ": false;\necho $s && $s['opcache_enabled'] ? 'on' : 'off';\n")
PERL_HELLO = '#!/usr/bin/perl\nprint "Content-Type: text/plain\\r\\n\\r\\nhello\\n";\n'


def log(text):
    print(text, file=sys.stderr, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_status(port, path, timeout=2.0):
    """Status code of one GET on 127.0.0.1, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET {path} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
            head = s.recv(64)
        m = re.match(rb"HTTP/1\.[01] (\d{3})", head)
        return int(m.group(1)) if m else None
    except OSError:
        return None


def http_body(port, path, timeout=5.0):
    """Body of one GET on 127.0.0.1 (the answer ends with the connection), or ""."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET {path} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        return data.partition(b"\r\n\r\n")[2].decode(errors="replace")
    except OSError:
        return ""


def age(path):
    """Dates a file one minute back: the opcode cache leaves files younger than 2 s uncached."""
    past = time.time() - 60
    os.utime(path, (past, past))


def descendants(pid):
    """pid and every process below it (through /proc/<pid>/task/*/children)."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


def memory_of(pid):
    """(RSS, PSS) in bytes summed over the process tree; PSS counts shared pages once."""
    rss = pss = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss += int(line.split()[1]) * 1024
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1]) * 1024
        except OSError:
            pass
    return rss, pss


def cpu_seconds_of(pid):
    """User + system CPU time of the process tree, reaped children (CGI) included, in seconds."""
    ticks = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += sum(int(x) for x in fields[11:15])
        except (OSError, IndexError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def switches_of(pid):
    """Context switches (voluntary + involuntary) of every thread of the live process tree."""
    total = 0
    for p in descendants(pid):
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches:",
                                            "nonvoluntary_ctxt_switches:")):
                            total += int(line.split()[1])
        except OSError:
            pass
    return total


class Server:
    """One peer: a process tree started from a command, ready when `probe` answers 200."""

    def __init__(self, name, workdir, command, port, probe, env=None, cwd=None):
        self.name, self.workdir, self.command = name, workdir, command
        self.port, self.probe, self.env, self.cwd = port, probe, env, cwd
        self.proc = None
        self.helpers = []  # processes this server needs (php-fpm behind nginx)

    def start(self):
        os.makedirs(self.workdir, exist_ok=True)
        out = open(os.path.join(self.workdir, "output.txt"), "wb")
        self.proc = subprocess.Popen(self.command, cwd=self.cwd or self.workdir, stdout=out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=self.env, start_new_session=True)
        out.close()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                break
            if http_status(self.port, self.probe) == 200:
                return
            time.sleep(0.1)
        tail = open(os.path.join(self.workdir, "output.txt"), errors="replace").read()[-2000:]
        raise RuntimeError(f"{self.name} did not come up on port {self.port}:\n{tail}")

    def stop(self):
        for proc in [self.proc] + [h.proc for h in self.helpers]:
            stop_process(proc)

    def cpu_seconds(self):
        return sum(cpu_seconds_of(p.pid) for p in [self.proc] + [h.proc for h in self.helpers])

    def switches(self):
        return sum(switches_of(p.pid) for p in [self.proc] + [h.proc for h in self.helpers])

    def memory(self):
        rss = pss = 0
        for proc in [self.proc] + [h.proc for h in self.helpers]:
            r, p = memory_of(proc.pid)
            rss, pss = rss + r, pss + p
        return rss, pss


def stop_process(proc):
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # its own session: the group id is its pid
        except ProcessLookupError:
            pass
        proc.wait(timeout=10)


class Helper:
    """A back-end process (php-fpm) started before its front server."""

    def __init__(self, workdir, command):
        self.workdir, self.command, self.proc = workdir, command, None

    def start(self, port):
        os.makedirs(self.workdir, exist_ok=True)
        out = open(os.path.join(self.workdir, "output.txt"), "wb")
        self.proc = subprocess.Popen(self.command, cwd=self.workdir, stdout=out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
        out.close()
        end = time.monotonic() + 30
        while time.monotonic() < end and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError(f"back end {self.command[0]} did not listen on port {port}")


class Bench:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="ostrel-bench.")
        os.chmod(self.tmp, 0o755)
        self.www = os.path.join(self.tmp, "www")
        self.running = {}
        self.rows = []  # (case, server, value, unit, p99 ms, errors, note)
        self.values = {}  # (case, server) -> value
        self.cpu = {}  # (case, server) -> server CPU microseconds per request
        self.opcache = {}  # server -> what its PHP says of the opcode cache
        self.root = os.geteuid() == 0
        # One php.ini for every server's PHP: the shipped one, its error log in this folder.
        self.php_ini = os.path.join(self.tmp, "php.ini")
        self.php_errors = os.path.join(self.tmp, "php_errors.log")

    # ---- document root -------------------------------------------------------------------
    def lay_out_docroot(self):
        os.makedirs(self.www)
        block = os.urandom(MIB)
        with open(os.path.join(self.www, "1k.bin"), "wb") as f:
            f.write(block[:1024])
        with open(os.path.join(self.www, "100k.bin"), "wb") as f:
            f.write(block[: 100 * 1024])
        with open(os.path.join(self.www, "100m.bin"), "wb") as f:
            for _ in range(100):
                f.write(block)
        with open(os.path.join(self.www, "index.html"), "w") as f:
            f.write("<p>bench</p>\n")
        with open(os.path.join(self.args.repo, "cfg", "php.ini")) as f:
            ini = f.read()
        with open(self.php_ini, "w") as f:
            f.write(ini + f"\n[PHP]\nerror_log = {self.php_errors}\n")
        for name, text in (("hello.php", PHP_HELLO), ("phpinfo.php", PHP_INFO),
                           ("opcache.php", OPCACHE_PROBE)):
            with open(os.path.join(self.www, name), "w") as f:
                f.write(text)
            age(os.path.join(self.www, name))
        with open(os.path.join(self.www, "hello.pl"), "w") as f:
            f.write(PERL_HELLO)
        os.chmod(os.path.join(self.www, "hello.pl"), 0o755)
        os.chmod(self.www, 0o755)

    # ---- servers -------------------------------------------------------------------------
    def make_ostrel(self, folder="ostrel"):
        work = os.path.join(self.tmp, folder)
        os.makedirs(os.path.join(work, "cfg"), exist_ok=True)
        for name in ("mime.txt", "cgi.txt", "vdir.txt"):
            shutil.copy(os.path.join(self.args.repo, "cfg", name), os.path.join(work, "cfg"))
        shutil.copy(self.php_ini, os.path.join(work, "cfg", "php.ini"))
        port = free_port()
        with open(os.path.join(work, "cfg", "init.txt"), "w") as f:
            f.write(f"httpHost = 127.0.0.1\nhttpPort = {port}\ndocPath = {self.www}\n"
                    "startURL =\nautoFinish = 0\n")
        binary = os.path.join(self.args.build, "ostrel_cmd")
        return Server("ostrel", work, [binary, "--loglevel=0"], port, "/1k.bin")

    def make_ostrel_gui(self):
        """The desktop program started as at log-in (-autostart), on the offscreen platform: no
        display, no tray. It takes the folder it lies in as its working folder when that holds
        cfg/, so a copy of it lies beside its own configuration."""
        server = self.make_ostrel("ostrel_gui")
        work = server.workdir
        binary = os.path.join(work, "ostrel_gui")
        shutil.copy(os.path.join(self.args.build, "ostrel_gui"), binary)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                   XDG_CONFIG_HOME=os.path.join(work, "config"))
        return Server("ostrel_gui", work, [binary, "-autostart"], server.port, "/1k.bin", env=env)

    def make_nginx(self, name, workers, fpm_port=None):
        work = os.path.join(self.tmp, name)
        os.makedirs(work, exist_ok=True)
        port = free_port()
        php = ""
        if fpm_port:
            php = f"""
        location ~ \\.php$ {{
            fastcgi_pass 127.0.0.1:{fpm_port};
            include /etc/nginx/fastcgi_params;
            fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;
        }}"""
        temp = "".join(f"    {k}_temp_path {work}/{k};\n"
                       for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        conf = f"""daemon off;
master_process on;
worker_processes {workers};
pid {work}/nginx.pid;
error_log {work}/error.log error;
{"user root;" if self.root else ""}
events {{ worker_connections 4096; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    types {{ application/octet-stream bin; text/html html; }}
    default_type application/octet-stream;
{temp}    server {{
        listen 127.0.0.1:{port} backlog=511;
        root {self.www};{php}
    }}
}}
"""
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(conf)
        cmd = ["nginx", "-p", work, "-c", os.path.join(work, "nginx.conf"),
               "-e", os.path.join(work, "error.log")]
        return Server(name, work, cmd, port, "/hello.php" if fpm_port else "/1k.bin")

    def make_nginx_fpm(self, name, children):
        work = os.path.join(self.tmp, name + "-fpm")
        os.makedirs(work, exist_ok=True)
        fpm_port = free_port()
        conf = f"""[global]
pid = {work}/fpm.pid
error_log = {work}/error.log
daemonize = no
[www]
listen = 127.0.0.1:{fpm_port}
listen.backlog = 511
pm = static
pm.max_children = {children}
"""
        with open(os.path.join(work, "php-fpm.conf"), "w") as f:
            f.write(conf)
        cmd = ["php-fpm8.2", "-F", "-c", self.php_ini, "-y", os.path.join(work, "php-fpm.conf")]
        if self.root:
            cmd.append("-R")
        helper = Helper(work, cmd)
        helper.start(fpm_port)
        server = self.make_nginx(name, 2, fpm_port)
        server.helpers.append(helper)
        return server

    def make_php_builtin(self):
        work = os.path.join(self.tmp, "php-S")
        port = free_port()
        cmd = ["php8.2", "-c", self.php_ini, "-S", f"127.0.0.1:{port}", "-t", self.www]
        return Server("php -S", work, cmd, port, "/hello.php")

    def make_lighttpd(self, name="lighttpd", fastcgi_children=0):
        work = os.path.join(self.tmp, name.replace("+", "-"))
        os.makedirs(work, exist_ok=True)
        port = free_port()
        modules = '"mod_cgi", "mod_fastcgi"' if fastcgi_children else '"mod_cgi"'
        fastcgi = ""
        if fastcgi_children:
            fastcgi = f"""fastcgi.server = (".php" => ((
    "bin-path" => "/usr/bin/php-cgi8.2",
    "socket" => "{work}/php.sock",
    "max-procs" => 1,
    "bin-environment" => ("PHPRC" => "{self.php_ini}",
                          "PHP_FCGI_CHILDREN" => "{fastcgi_children}",
                          "PHP_FCGI_MAX_REQUESTS" => "0")
)))
"""
        conf = f"""server.document-root = "{self.www}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/error.log"
server.max-connections = 4096
server.modules = ({modules})
cgi.assign = (".pl" => "/usr/bin/perl")
mimetype.assign = (".bin" => "application/octet-stream", ".html" => "text/html")
{fastcgi}"""
        with open(os.path.join(work, "lighttpd.conf"), "w") as f:
            f.write(conf)
        cmd = ["lighttpd", "-D", "-f", os.path.join(work, "lighttpd.conf")]
        return Server(name, work, cmd, port, "/hello.php" if fastcgi_children else "/1k.bin")

    def server(self, name):
        """The running server of that name, started on first use."""
        if name not in self.running:
            makers = {
                "ostrel": self.make_ostrel,
                "ostrel_gui": self.make_ostrel_gui,
                "nginx 1w": lambda: self.make_nginx("nginx-1w", 1),
                "nginx 2w": lambda: self.make_nginx("nginx-2w", 2),
                "lighttpd": self.make_lighttpd,
                "php -S": self.make_php_builtin,
                "nginx+fpm 2": lambda: self.make_nginx_fpm("nginx-fpm2", 2),
                "nginx+fpm 15": lambda: self.make_nginx_fpm("nginx-fpm15", 15),
                "lighttpd+php-cgi 2": lambda: self.make_lighttpd("lighttpd+php-cgi", 2),
            }
            s = makers[name]()
            s.name = name
            try:
                s.start()
            except BaseException:
                s.stop()
                raise
            self.running[name] = s
            if s.probe.endswith(".php") or name == "ostrel":
                self.opcache[name] = http_body(s.port, "/opcache.php") or "?"
        return self.running[name]

    def stop_all(self):
        for s in self.running.values():
            s.stop()
        self.running.clear()

    # ---- load generators -----------------------------------------------------------------
    def wrk(self, port, path, seconds, conns):
        cmd = ["wrk", "-t1", f"-c{conns}", f"-d{seconds}s", "--timeout", "30s", "--latency",
               "-H", "Connection: close", f"http://127.0.0.1:{port}{path}"]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 60).stdout
        rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        tm = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
        scale = {"B": 1, "KB": 1024, "MB": MIB, "GB": 1024 * MIB}[tm.group(2)]
        mbps = float(tm.group(1)) * scale / MIB
        lm = re.search(r"\s99%\s+([\d.]+)(us|ms|s)", out)
        p99 = float(lm.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[lm.group(2)]
        errors = sum(int(n) for n in re.findall(
            r"(?:connect|read|write|timeout) (\d+)", out))
        non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
        errors += int(non2xx.group(1)) if non2xx else 0
        count = int(re.search(r"(\d+) requests in", out).group(1))
        return {"rps": rps, "mbps": mbps, "p99": p99, "errors": errors, "count": count}

    def ab(self, port, path, seconds, conns):
        csv = os.path.join(self.tmp, "ab.csv")
        cmd = ["ab", "-r", "-q", "-l", "-t", str(seconds), "-n", "1000000", "-c", str(conns),
               "-s", "30", "-e", csv, f"http://127.0.0.1:{port}{path}"]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 60).stdout
        rps = float(re.search(r"Requests per second:\s+([\d.]+)", out).group(1))
        errors = int(re.search(r"Failed requests:\s+(\d+)", out).group(1))
        non2xx = re.search(r"Non-2xx responses:\s+(\d+)", out)
        errors += int(non2xx.group(1)) if non2xx else 0
        p99 = float("nan")
        with open(csv) as f:
            for line in f:
                if line.startswith("99,"):
                    p99 = float(line.split(",")[1])
        count = int(re.search(r"Complete requests:\s+(\d+)", out).group(1))
        return {"rps": rps, "mbps": 0.0, "p99": p99, "errors": errors, "count": count}

    # ---- one case: servers alternate inside each repetition ------------------------------
    def measure(self, case, names, run, metric, unit):
        servers = [self.server(n) for n in names]
        for s in servers:  # warm-up: caches, lazy start-up, PHP opcache
            run(s, 1)
        results = {s.name: [] for s in servers}
        for rep in range(self.args.reps):
            for s in servers:
                cpu = s.cpu_seconds()
                switches = s.switches()
                r = run(s, self.args.seconds)
                r["cpu"] = (s.cpu_seconds() - cpu) * 1e6 / r["count"] if r["count"] else float("nan")
                # Threads that ended meanwhile (CGI children) are not counted.
                r["switches"] = ((s.switches() - switches) / r["count"] if r["count"]
                                 else float("nan"))
                results[s.name].append(r)
                log(f"  {case} rep {rep + 1} {s.name}: {r[metric]:.1f} {unit}, "
                    f"p99 {r['p99']:.2f} ms, errors {r['errors']}")
        for name in names:
            rs = results[name]
            value = statistics.median(r[metric] for r in rs)
            p99 = statistics.median(r["p99"] for r in rs)
            errors = sum(r["errors"] for r in rs)
            cpu = statistics.median(r["cpu"] for r in rs)
            switches = statistics.median(r["switches"] for r in rs)
            self.rows.append((CASE_TITLES[case], name, value, unit, p99, errors,
                              f"server CPU {cpu:.0f} us/request, {switches:.1f} switches/request"))
            self.values[(case, name)] = value
            self.cpu[(case, name)] = cpu

    def case_static(self):
        names = ["ostrel", "nginx 1w", "nginx 2w", "lighttpd"]
        c = self.args.connections
        self.measure("static", names, lambda s, t: self.wrk(s.port, "/1k.bin", t, c),
                     "rps", "req/s")

    def case_bigfile(self):
        names = ["ostrel", "nginx 2w", "lighttpd"]
        self.measure("bigfile", names, lambda s, t: self.wrk(s.port, "/100m.bin", t, 2),
                     "mbps", "MB/s")

    def case_php(self):
        names = ["ostrel", "php -S", "nginx+fpm 2", "nginx+fpm 15", "lighttpd+php-cgi 2"]
        c = self.args.connections
        self.measure("php", names, lambda s, t: self.ab(s.port, "/hello.php", t, c),
                     "rps", "req/s")

    def case_cgi(self):
        names = ["ostrel", "lighttpd"]
        c = self.args.connections
        self.measure("cgi", names, lambda s, t: self.ab(s.port, "/hello.pl", t, c),
                     "rps", "req/s")

    def case_desktop(self):
        names = ["ostrel", "ostrel_gui"]
        c = self.args.connections
        self.measure("desktop-static", names, lambda s, t: self.wrk(s.port, "/1k.bin", t, c),
                     "rps", "req/s")
        self.measure("desktop-php", names, lambda s, t: self.ab(s.port, "/hello.php", t, c),
                     "rps", "req/s")

    def case_page(self, case):
        c = self.args.connections
        for name in ["ostrel"] + PAGE_PEERS:  # the first view compiles and fills caches: slow
            http_body(self.server(name).port, PAGES[case], timeout=120)
        self.measure(case, ["ostrel"] + PAGE_PEERS,
                     lambda s, t: self.ab(s.port, PAGES[case], t, c), "rps", "req/s")

    # ---- applications: Debian's packages, copied into the document root -------------------
    def copy_tree(self, source, target):
        """source with its symbolic links resolved; dangling ones (parts of the package that
        were never configured) are left out. Through sudo for parts only root may read."""
        if self.root:
            shutil.copytree(source, target, symlinks=False, ignore_dangling_symlinks=True)
        else:
            subprocess.run(["sudo", "cp", "-rL", source, target])  # reports dangling links
            subprocess.run(["sudo", "chown", "-R", f"{os.getuid()}:{os.getgid()}", target],
                           check=True)

    def prepare_dokuwiki(self):
        top = os.path.join(self.www, "dokuwiki")
        self.copy_tree("/usr/share/dokuwiki", top)
        self.copy_tree("/etc/dokuwiki", os.path.join(top, "conf"))
        self.copy_tree("/var/lib/dokuwiki/data", os.path.join(top, "data"))
        # Debian's preload sends DokuWiki to /etc/dokuwiki; this copy keeps everything inside.
        preload = os.path.join(top, "inc", "preload.php")
        with open(preload, "w") as f:
            f.write("<?php\ndefine('DOKU_CONF', dirname(__DIR__) . '/conf/');\n")
        main = os.path.join(top, "conf", "dokuwiki.php")
        with open(main) as f:
            text = f.read()
        with open(main, "w") as f:
            f.write(re.sub(r"\$conf\['savedir'\]\s*=\s*'[^']*';", "$conf['savedir'] = './data';",
                           text))
        for path in (preload, main):
            age(path)
        # The start page: the package's page about DokuWiki.
        shutil.copy(os.path.join(top, "data", "pages", "wiki", "dokuwiki.txt"),
                    os.path.join(top, "data", "pages", "start.txt"))

    def prepare_mediawiki(self):
        top = os.path.join(self.www, "mediawiki")
        self.copy_tree("/usr/share/mediawiki", top)
        settings = os.path.join(top, "LocalSettings.php")
        if os.path.lexists(settings):  # a configured machine's own wiki
            os.remove(settings)
        data = os.path.join(self.tmp, "mediawiki-data")
        os.makedirs(data)
        out = subprocess.run(
            ["php8.2", "-c", self.php_ini, "maintenance/install.php", "--dbtype=sqlite",
             f"--dbpath={data}", "--dbname=wiki", "--server=http://127.0.0.1",
             "--scriptpath=/mediawiki", "--lang=en", f"--pass={secrets.token_hex(12)}",
             "Bench", "admin"], cwd=top, capture_output=True, text=True, timeout=300)
        if out.returncode != 0 or not os.path.exists(settings):
            raise RuntimeError(f"MediaWiki's installer failed:\n{out.stdout[-2000:]}"
                               f"{out.stderr[-2000:]}")
        age(settings)

    def memory_rows(self, label, names):
        for name in names:
            rss, pss = self.server(name).memory()
            self.rows.append((CASE_TITLES["memory"] + " " + label, name, rss / MIB, "MiB RSS",
                              float("nan"), 0, f"PSS {pss / MIB:.1f} MiB"))
            self.values[("memory " + label, name)] = rss / MIB

    # ---- output --------------------------------------------------------------------------
    def ratio(self, case, peer):
        ours, theirs = self.values.get((case, "ostrel")), self.values.get((case, peer))
        if ours is None or not theirs:
            return None
        return ours / theirs

    def print_table(self):
        head = f"{'case':<24} {'server':<20} {'value':>16} {'p99 ms':>9} {'errors':>7}  ostrel/peer"
        print()
        print(head)
        print("-" * len(head))
        for case, name, value, unit, p99, errors, note in self.rows:
            key = next(k for k, t in CASE_TITLES.items() if case.startswith(t))
            if key == "memory":
                key = "memory " + case.split()[-1]
            r = self.ratio(key, name) if name != "ostrel" else None
            rtext = f"{r:.2f}x" if r is not None else ""
            p99text = "" if p99 != p99 else f"{p99:.2f}"
            print(f"{case:<24} {name:<20} {value:>10.1f} {unit:<7} {p99text:>7} {errors:>7}  "
                  f"{rtext:<7}{'  ' + note if note else ''}")
        checks = []

        def check(label, r, goal, higher=True):
            if r is None:
                return
            ok = r >= goal if higher else r <= goal
            checks.append(f"{label}: {r:.2f}x (target {'>=' if higher else '<='} {goal}) "
                          f"{'met' if ok else 'MISSED'}")

        best = [self.values[("static", n)] for n in ("nginx 1w", "nginx 2w", "lighttpd")
                if ("static", n) in self.values]
        if ("static", "ostrel") in self.values and best:
            check("a static vs best of nginx/lighttpd",
                  self.values[("static", "ostrel")] / max(best), 1.0)
        check("b 100 MiB vs nginx", self.ratio("bigfile", "nginx 2w"), 0.9)
        check("c PHP vs php -S", self.ratio("php", "php -S"), 2.0)
        check("c PHP vs nginx+fpm 2", self.ratio("php", "nginx+fpm 2"), 0.8)
        check("d CGI vs lighttpd", self.ratio("cgi", "lighttpd"), 1.2)
        check("e idle memory vs nginx 1w", self.ratio("memory idle", "nginx 1w"), 2.0, False)
        for case in PAGES:
            label = CASE_TITLES[case]
            check(f"{label} req/s vs php -S", self.ratio(case, "php -S"), 1.0)
            check(f"{label} req/s vs nginx+fpm 2", self.ratio(case, "nginx+fpm 2"), 0.6)
            ours, theirs = self.cpu.get((case, "ostrel")), self.cpu.get((case, "php -S"))
            if ours is not None and theirs:
                check(f"{label} CPU/request vs php -S", ours / theirs, 1.0, False)
        for case in ("desktop-static", "desktop-php"):
            r = self.ratio(case, "ostrel_gui")
            if r:
                check(f"{CASE_TITLES[case]}: ostrel_gui vs ostrel_cmd", 1.0 / r, 0.9)
        if checks:
            print()
            for line in checks:
                print(line)
        print()
        if self.opcache:
            print("Opcode cache: " + ", ".join(f"{n} {v}" for n, v in self.opcache.items()))
        if os.path.exists(self.php_errors):
            with open(self.php_errors, errors="replace") as f:
                lines = f.readlines()
            print(f"PHP's error log: {len(lines)} lines"
                  + (f", the last: {lines[-1].strip()}" if lines else ""))
        print(f"{self.args.reps} repetitions of {self.args.seconds} s, median; static and file "
              f"cases with wrk (Connection: close), PHP and CGI with ab; errors summed over the "
              f"repetitions. Load average at the end: {os.getloadavg()[0]:.2f}.")

    def run(self, cases):
        self.lay_out_docroot()
        log(f"bench: document root and configurations in {self.tmp}")
        log(f"bench: load average before: {os.getloadavg()[0]:.2f}")
        if "memory" in cases:
            self.memory_rows("idle", ["ostrel", "nginx 1w", "nginx 2w", "lighttpd"])
        if "static" in cases:
            self.case_static()
        elif "memory" in cases:  # memory alone still needs the load of the static case
            for name in ["ostrel", "nginx 1w", "nginx 2w", "lighttpd"]:
                self.wrk(self.server(name).port, "/1k.bin", self.args.seconds,
                         self.args.connections)
        if "memory" in cases:
            self.memory_rows("loaded", ["ostrel", "nginx 1w", "nginx 2w", "lighttpd"])
        for case in ("bigfile", "php", "cgi"):
            if case in cases:
                self.stop_all()  # one case's servers at a time
                getattr(self, "case_" + case)()
        if "desktop" in cases:
            self.stop_all()
            self.case_desktop()
        for case in ("phpinfo", "dokuwiki", "mediawiki"):
            if case in cases:
                self.stop_all()
                prepare = getattr(self, "prepare_" + case, None)
                if prepare is not None:
                    log(f"bench: installing {case} into the document root")
                    prepare()
                self.case_page(case)
        self.stop_all()
        self.print_table()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cases", nargs="*", help=f"cases to run: {' '.join(CASES)} (default: all)")
    parser.add_argument("--repo", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("BENCH_SECONDS", 5)))
    parser.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", 3)))
    parser.add_argument("--connections", type=int,
                        default=int(os.environ.get("BENCH_CONNECTIONS", 16)))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    unknown = [c for c in args.cases if c not in CASES]
    if unknown:
        parser.error(f"unknown case {unknown[0]}; cases: {' '.join(CASES)}")
    cases = [c for c in CASES if c in args.cases] if args.cases else CASES

    bench = Bench(args)

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(signum)

    signal.signal(signal.SIGTERM, on_signal)
    try:
        bench.run(cases)
    finally:
        bench.stop_all()
        if not args.keep:
            shutil.rmtree(bench.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
