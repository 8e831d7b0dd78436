#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up and memory of Kasbelo beside the two things a user could run instead.

Under a private Xvfb it runs, interleaved and each with a fresh profile:
  kasbelo      the program (its embedded start page);
  chromium     Debian's chromium in app mode (--app=) on the same page from a local file;
  minibrowser  WebKitGTK's MiniBrowser on the same page from a local file.
For each run it measures, from outside the process (kasbelo_paint_probe):
  mapped_ms      exec until the program's window is mapped (its first frame can be seen);
  background_ms  exec until a point of the page's background, on the window's centre line, shows
                 the page's #fafaf3 (later than mapped_ms: the window flashed another colour,
                 listed in centre_colours);
  paint_ms       exec until the logo tile of the start page is on screen;
  pss_mib   once the page is idle, the Pss sum (/proc/PID/smaps_rollup) over the process tree
            (every process of the program's session and their descendants; threads are not
            processes and are not counted twice).
For Kasbelo alone it also gives the stripped executable size and, in a private mount and network
namespace where the store host resolves to a local TLS server the web view trusts, the time from
exec until the store start URL is requested (store_ms) and until the reachability probe arrives
(ping_ms).

With --desktop each run gets a session bus of its own with the accessibility bus already started
on it (dbus-daemon, at-spi-bus-launcher), as a desktop session has them; by default the programs
run with D-Bus disabled and no accessibility bridge.

Usage: python3 bench/startup/run.py [--build build/bench] [--runs 5] [--desktop] [--json out.json]
Needs: Xvfb, chromium, MiniBrowser, openssl, unshare/mount (for the store runs, as root);
dbus-daemon, dbus-send and at-spi2-core for --desktop.
"""

import argparse
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = [
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
]
SCREEN = (1920, 1080)
# Kasbelo opens 1280 x 800 centred; the browser's app window is put at the same place.
WINDOW = (1280, 800)
STORE_HOST = "kasbelo.dz"
START_PATH = "/?source=desktop"
PROGRAMS = ("kasbelo", "chromium", "minibrowser")


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Processes and memory


def read_stat(pid):
    """(ppid, session) of a process, or None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[3])


def process_tree(leader):
    """The leader's session plus every descendant of the leader: helpers that a program starts
    through a double fork stay in its session, helpers that call setsid stay its descendants."""
    parents, members = {}, set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_stat(int(entry))
        if stat is None:
            continue
        parents[int(entry)] = stat[0]
        if stat[1] == leader:
            members.add(int(entry))
    if leader in parents:
        members.add(leader)
    grew = True
    while grew:
        grew = False
        for pid, ppid in parents.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return members


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss_mib(leader):
    pids = process_tree(leader)
    return sum(pss_kib(p) for p in pids) / 1024.0, len(pids)


def pss_by_name(leader):
    """MiB of Pss per process name (the kernel's comm, e.g. "WebKitWebProces") in the tree."""
    by_name = {}
    for pid in process_tree(leader):
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        by_name[name] = by_name.get(name, 0.0) + pss_kib(pid) / 1024.0
    return by_name


def is_zombie(pid):
    """True once the process has ended (gone, or dead and not yet reaped)."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return text[text.rindex(")") + 2] == "Z"


def end_tree(proc):
    """Stops the program and everything it started, and waits until none of it is left."""
    leader = proc.pid
    for sig, grace in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 5.0)):
        pids = process_tree(leader)
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            proc.poll()
            if all(is_zombie(p) for p in process_tree(leader)):
                proc.wait(timeout=5)
                return
            time.sleep(0.05)
    proc.wait(timeout=5)


# ---------------------------------------------------------------------------------------------
# The display and the probe


class xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def start_probe(probe, display, timeout_ms):
    env = dict(os.environ, DISPLAY=display)
    proc = subprocess.Popen([str(probe), "--timeout-ms", str(timeout_ms)], env=env,
                            stdout=subprocess.PIPE, text=True)
    if proc.stdout.readline().strip() != "ready":
        raise RuntimeError("the paint probe did not start")
    return proc


def wait_probe(proc):
    """What the probe saw, as CLOCK_MONOTONIC ns: {"mapped", "background", "painted"} (each
    missing when not seen) and "centre", the colours the centre pixel took in order."""
    seen = {"centre": []}
    for line in proc.stdout:
        words = line.split()
        if not words:
            continue
        if words[0] in ("mapped", "background", "painted"):
            seen[words[0]] = int(words[1])
        elif words[0] == "centre":
            seen["centre"].append((int(words[1]), words[2]))
        if words[0] in ("painted", "timeout"):
            break
    proc.wait()
    return seen


# ---------------------------------------------------------------------------------------------
# The programs


def fresh_environment(display, root):
    """A clean environment with a profile of its own under `root`."""
    dirs = {name: root / name for name in ("home", "data", "cache", "config", "runtime")}
    for path in dirs.values():
        path.mkdir(mode=0o700, parents=True)
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "DISPLAY": display,
        "HOME": str(dirs["home"]),
        "XDG_DATA_HOME": str(dirs["data"]),
        "XDG_CACHE_HOME": str(dirs["cache"]),
        "XDG_CONFIG_HOME": str(dirs["config"]),
        "XDG_RUNTIME_DIR": str(dirs["runtime"]),
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        "NO_AT_BRIDGE": "1",
        "LANG": "C.UTF-8",
    }


def command(program, kasbelo, page_url, root):
    if program.startswith("kasbelo"):
        return [str(kasbelo)]
    if program == "chromium":
        x = (SCREEN[0] - WINDOW[0]) // 2
        y = (SCREEN[1] - WINDOW[1]) // 2
        return [CHROMIUM, f"--app={page_url}", f"--user-data-dir={root / 'chromium-profile'}",
                *CHROMIUM_FLAGS, f"--window-size={WINDOW[0]},{WINDOW[1]}",
                f"--window-position={x},{y}"]
    if program == "minibrowser":
        return [MINIBROWSER, page_url]
    raise ValueError(program)


class desktop_session:
    """A session bus with the accessibility bus already running on it, as a desktop session has
    them before the merchant starts a program; the program's environment is set to use them."""

    def __init__(self, env):
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        address = self.bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        env.pop("NO_AT_BRIDGE", None)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Asking for the accessibility bus's address starts it (at-spi-bus-launcher).
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=20)

    def close(self):
        end_tree(self.bus)


def run_once(program, args, display, work):
    root = Path(tempfile.mkdtemp(prefix=f"{program}-", dir=work))
    env = fresh_environment(display, root)
    env.update(args.variants.get(program, {}))
    desktop = desktop_session(env) if args.desktop else None
    try:
        return measure_once(program, args, display, root, env)
    finally:
        if desktop:
            desktop.close()


def measure_once(program, args, display, root, env):
    probe = start_probe(args.probe, display, args.timeout * 1000)
    with open(root / "output.log", "wb") as output:
        started = time.monotonic_ns()
        proc = subprocess.Popen(command(program, args.kasbelo, args.page_url, root), env=env,
                                stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            seen = wait_probe(probe)
            result = {"program": program}
            for key, name in (("mapped", "mapped_ms"), ("background", "background_ms"),
                              ("painted", "paint_ms")):
                if key in seen:
                    result[name] = (seen[key] - started) / 1e6
            # The colours the window showed before the page's own, e.g. "000000 ffffff fafaf3".
            result["centre_colours"] = " ".join(colour for _, colour in seen["centre"])
            if "painted" not in seen:
                result["error"] = "the start page was not seen in time"
                return result
            time.sleep(args.settle)
            mib, count = tree_pss_mib(proc.pid)
            result["pss_mib"] = mib
            result["processes"] = count
            result["pss_by_name"] = {k: round(v, 1) for k, v in pss_by_name(proc.pid).items()}
            return result
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
            end_tree(proc)
            shutil.rmtree(root, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The store answering at once (inside a private mount and network namespace)


def make_certificates(folder):
    """A private authority and a certificate for the store host signed by it."""
    def openssl(*argv):
        subprocess.run(["openssl", *argv], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=Kasbelo bench authority", "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={STORE_HOST}",
            "-keyout", "store.key", "-out", "store.csr")
    (folder / "ext.cnf").write_text(
        f"subjectAltName=DNS:{STORE_HOST}\nbasicConstraints=CA:FALSE\n"
        "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "store.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "ext.cnf", "-out", "store.pem")


class store_server:
    """The store on 127.0.0.1:443, answering every request at once and noting when each
    arrived."""

    def __init__(self, certs):
        self.requests = []
        self.lock = threading.Lock()
        owner = self

        class handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with owner.lock:
                    owner.requests.append((time.monotonic_ns(), self.path))
                body = b"<!doctype html><title>store</title><p>store</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 443), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs / "store.pem", certs / "store.key")
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def take(self):
        with self.lock:
            taken, self.requests = self.requests, []
        return taken

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def store_child(args):
    """Runs inside `unshare -m`: the store host on loopback, our authority trusted."""
    work = Path(tempfile.mkdtemp(prefix="kasbelo-store-"))
    try:
        certs = work / "certs"
        certs.mkdir()
        make_certificates(certs)
        (work / "hosts").write_text(f"127.0.0.1 localhost {STORE_HOST}\n")
        (work / "ca-bundle.crt").write_text((certs / "ca.pem").read_text())
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        subprocess.run(["mount", "--bind", str(work / "hosts"), "/etc/hosts"], check=True)
        subprocess.run(["mount", "--bind", str(work / "ca-bundle.crt"),
                        "/etc/ssl/certs/ca-certificates.crt"], check=True)
        server = store_server(certs)
        results = []
        for _ in range(args.runs):
            results.append(store_once(args, server, work))
        server.close()
        print(json.dumps(results))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def store_once(args, server, work):
    root = Path(tempfile.mkdtemp(prefix="kasbelo-", dir=work))
    env = fresh_environment(args.display, root)
    server.take()
    with open(root / "output.log", "wb") as output:
        started = time.monotonic_ns()
        proc = subprocess.Popen([str(args.kasbelo)], env=env, stdout=output, stderr=output,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        result = {"program": "kasbelo"}
        try:
            deadline = time.monotonic() + args.timeout
            seen = []
            while time.monotonic() < deadline:
                seen += server.take()
                if any(path == START_PATH for _, path in seen):
                    break
                time.sleep(0.002)
            for at, path in seen:
                if path.startswith("/manifest.webmanifest?ping=") and "ping_ms" not in result:
                    result["ping_ms"] = (at - started) / 1e6
                if path == START_PATH and "store_ms" not in result:
                    result["store_ms"] = (at - started) / 1e6
            if "store_ms" not in result:
                result["error"] = "the store start URL was never requested"
                result["requests"] = [path for _, path in seen]
                result["log"] = (root / "output.log").read_text(errors="replace")[-2000:]
            return result
        finally:
            end_tree(proc)
            shutil.rmtree(root, ignore_errors=True)


def run_store(args):
    argv = ["unshare", "-m", "--", sys.executable, str(Path(__file__).resolve()),
            "--store-child", "--display", args.display, "--kasbelo", str(args.kasbelo),
            "--runs", str(args.runs), "--timeout", str(args.timeout)]
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        log("store runs failed (they need root for unshare and mount)")
        return []
    return json.loads(done.stdout)


# ---------------------------------------------------------------------------------------------
# Figures


def spread(values):
    if not values:
        return None
    return {"min": min(values), "median": statistics.median(values), "max": max(values),
            "n": len(values)}


def fmt(s, unit):
    if s is None:
        return "n/a"
    return f"{s['min']:.0f} / **{s['median']:.0f}** / {s['max']:.0f} {unit} (n={s['n']})"


def summarise(runs, store_runs, exe_bytes):
    summary = {"exe_stripped_bytes": exe_bytes, "programs": {}}
    for program in dict.fromkeys(r["program"] for r in runs):
        mine = [r for r in runs if r["program"] == program]
        if not mine:
            continue
        summary["programs"][program] = {
            "mapped_ms": spread([r["mapped_ms"] for r in mine if "mapped_ms" in r]),
            "background_ms": spread([r["background_ms"] for r in mine if "background_ms" in r]),
            "paint_ms": spread([r["paint_ms"] for r in mine if "paint_ms" in r]),
            "pss_mib": spread([r["pss_mib"] for r in mine if "pss_mib" in r]),
            "failures": sum(1 for r in mine if "error" in r),
            "pss_by_name": {},
        }
        names = {n for r in mine for n in r.get("pss_by_name", {})}
        for n in sorted(names):
            summary["programs"][program]["pss_by_name"][n] = spread(
                [r["pss_by_name"][n] for r in mine if n in r.get("pss_by_name", {})])
    summary["store_ms"] = spread([r["store_ms"] for r in store_runs if "store_ms" in r])
    summary["ping_ms"] = spread([r["ping_ms"] for r in store_runs if "ping_ms" in r])
    return summary


def report(summary):
    programs = summary["programs"]
    lines = ["| program | window mapped | page colour at the centre | logo drawn | idle Pss |",
             "| --- | --- | --- | --- | --- |"]
    for name, figures in programs.items():
        failed = f" ({figures['failures']} failed)" if figures["failures"] else ""
        lines.append(f"| {name}{failed} | {fmt(figures['mapped_ms'], 'ms')} | "
                     f"{fmt(figures['background_ms'], 'ms')} | {fmt(figures['paint_ms'], 'ms')} | "
                     f"{fmt(figures['pss_mib'], 'MiB')} |")
    for name, figures in programs.items():
        parts = [f"{n} {f['median']:.0f}" for n, f in figures["pss_by_name"].items()
                 if f and f["median"] >= 1]
        if parts:
            lines.append(f"{name} Pss by process (medians, MiB): " + ", ".join(parts))
    lines.append("(min / median / max of each; the centre pixel is a point of the page's "
                 "background, so the page colour arriving after the window is mapped is a flash)")
    mine = programs.get("kasbelo")
    for peer in [p for p in programs if p != "kasbelo"]:
        theirs = programs.get(peer)
        if not mine or not theirs:
            continue
        ratios = []
        for metric in ("paint_ms", "pss_mib"):
            if mine[metric] and theirs[metric]:
                ratios.append(f"{metric} {mine[metric]['median'] / theirs[metric]['median']:.2f}")
        lines.append(f"\nKasbelo / {peer} (medians): " + ", ".join(ratios))
    lines.append(f"\nKasbelo executable, stripped: {summary['exe_stripped_bytes']} bytes "
                 f"({summary['exe_stripped_bytes'] / 1048576:.2f} MiB)")
    if summary["store_ms"]:
        lines.append(f"Kasbelo, exec until the store start URL is requested (store answering at "
                     f"once): {fmt(summary['store_ms'], 'ms')}")
        lines.append(f"Kasbelo, exec until the reachability probe arrives: "
                     f"{fmt(summary['ping_ms'], 'ms')}")
    return "\n".join(lines)


def stripped_size(executable, work):
    copy = Path(work) / "kasbelo.stripped"
    subprocess.run(["strip", "-o", str(copy), str(executable)], check=True)
    return copy.stat().st_size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build" / "bench",
                        help="build folder holding shell/kasbelo and the probe")
    parser.add_argument("--runs", type=int, default=5, help="runs per program (rounds)")
    parser.add_argument("--programs", default=",".join(PROGRAMS),
                        help="comma-separated subset of " + ",".join(PROGRAMS))
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds after the paint before memory is read")
    parser.add_argument("--timeout", type=int, default=30, help="seconds per run at most")
    parser.add_argument("--no-store", action="store_true", help="skip the store runs")
    parser.add_argument("--json", type=Path, help="also write every figure here")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME:VAR=VALUE,...",
                        help="also run Kasbelo as program kasbelo-NAME with these environment "
                             "variables (to try engine switches side by side); repeatable")
    parser.add_argument("--desktop", action="store_true",
                        help="run each program in a D-Bus session with the accessibility bus, "
                             "as on a desktop (default: no D-Bus, no accessibility bridge)")
    parser.add_argument("--store-child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--display", help=argparse.SUPPRESS)
    parser.add_argument("--kasbelo", type=Path,
                        help="the executable to measure (default: <build>/shell/kasbelo)")
    args = parser.parse_args()

    if args.store_child:
        return store_child(args)

    args.kasbelo = args.kasbelo or args.build / "shell" / "kasbelo"
    args.probe = args.build / "bench" / "startup" / "kasbelo_paint_probe"
    page = args.build / "frontend" / "kasbelo_frontend"
    for needed in (args.kasbelo, args.probe, page / "index.html"):
        if not needed.exists():
            sys.exit(f"missing {needed}: build the targets kasbelo and kasbelo_paint_probe")
    programs = [p for p in args.programs.split(",") if p]
    for p in programs:
        if p not in PROGRAMS:
            sys.exit(f"unknown program {p}")
    args.variants = {}
    for variant in args.variant:
        name, _, assignments = variant.partition(":")
        args.variants["kasbelo-" + name] = dict(a.split("=", 1) for a in assignments.split(",")
                                                if "=" in a)
        programs.append("kasbelo-" + name)

    work = tempfile.mkdtemp(prefix="kasbelo-bench-")
    display = xvfb()
    args.display = display.display
    try:
        # The peers read the very page Kasbelo embeds, from a local file.
        shutil.copytree(page, Path(work) / "page")
        args.page_url = (Path(work) / "page" / "index.html").as_uri()
        runs = []
        for round_number in range(args.runs):
            # Each round starts with a different program, so none always runs first.
            shift = round_number % len(programs)
            for program in programs[shift:] + programs[:shift]:
                result = run_once(program, args, display.display, work)
                log(f"round {round_number + 1}: {json.dumps(result)}")
                runs.append(result)
        store_runs = []
        if "kasbelo" in programs and not args.no_store:
            store_runs = run_store(args)
            for r in store_runs:
                log(f"store: {json.dumps(r)}")
        summary = summarise(runs, store_runs, stripped_size(args.kasbelo, work))
        print(report(summary))
        if args.json:
            args.json.write_text(json.dumps({"summary": summary, "runs": runs,
                                             "store_runs": store_runs}, indent=2))
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
