#!/usr/bin/env python3
"""The window's smooth view measured: frame pacing and CPU.

    python3 bench/window_pacing.py [--size 1920x1080] [--seconds 20]
        [--renderer auto|software] [FLYOVER]

Runs FLYOVER (default build/release/host/flyover) in a window of its own X
server (Xvfb), resized to --size, over the built-in terrain under the
autopilot: first the exact view, then F2's smooth view, --seconds each. It
reports the process's CPU in each (a share of one core, from
/proc/PID/stat, the X server's beside it), and from the window's pacing log
(FLYOVER_PACING_LOG) the spread of the presented pictures' intervals, the
refreshes that got no new picture while flying (the one before shown
twice), and how long after its tick each program frame was presented in
either view (the wait's timing, which the smooth view must leave alone).

Xvfb has no vsync and no GPU: the window draws on the CPU path (Mesa's
llvmpipe is passed over) or through SDL's software renderer, presents are
paced by the window's own timer at the refresh rate the X server reports
(60 Hz where it reports none), and the X server copies each picture.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_xvfb(width, height, folder):
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width + 64}x{height + 64}x24", "-nolisten", "tcp"],
        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "xvfb.log"), "w"))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True).stdout.strip()


def measure(pid, server, seconds):
    start, start_x, at = cpu_seconds(pid), cpu_seconds(server.pid), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - at
    return (cpu_seconds(pid) - start) / wall, (cpu_seconds(server.pid) - start_x) / wall


def percentiles(values, qs=(0.01, 0.5, 0.99)):
    ordered = sorted(values)
    return [ordered[min(len(ordered) - 1, int(q * len(ordered)))] for q in qs]


def report(log, size):
    lines = open(log).read().split("\n")
    period = int(lines[0].split()[1]) / 1e6
    frames = [line.split() for line in lines if line.startswith("frame ")]
    presents = [line.split() for line in lines if line.startswith("present ")]
    width, height = size  # the drawable's, drawn within 3840x2160 and scaled up beyond
    if width > 3840 or height > 2160:
        scale = min(3840 / width, 2160 / height)
        width, height = min(3840, int(width * scale)), min(2160, int(height * scale))
    presents = [p for p in presents if (int(p[6]), int(p[7])) == (width, height)][30:]  # settled at the size
    print(f"smooth pictures drawn at {width}x{height}")
    let_go = sum(int(line.split()[1]) for line in lines if line.startswith("let_go "))
    print(f"refresh period {period:.3f} ms; refreshes let go rather than end a wait late: {let_go}")
    for smooth, name in (("0", "exact"), ("1", "smooth")):
        late = [int(f[3]) / 1e6 for f in frames if f[4] == smooth][20:]
        if late:
            p = percentiles(late, (0.5, 0.9, 0.99))
            print(f"{name} view: {len(late)} frames presented after their tick by median {p[0]:.3f} ms, "
                  f"p90 {p[1]:.3f}, p99 {p[2]:.3f}, max {max(late):.3f}")
    if len(presents) < 3:
        print("too few smooth pictures at the size to measure")
        return
    # Each picture is drawn for a refresh of the display. With vsync a
    # picture handed over before its refresh is shown at it, so the shown
    # intervals are the display's own; one handed over late, or a refresh
    # no picture was drawn for, shows the picture before twice.
    refreshes = [int(p[2]) / 1e6 for p in presents]
    flying = [p[10] == "1" for p in presents]
    skipped = sum(round((b - a) / period) - 1 for a, b, f in zip(refreshes, refreshes[1:], flying[1:]) if f)
    late = [(int(p[1]) - int(p[5]) - int(p[2])) / 1e6 for p in presents]  # the present asked for, less the refresh
    late_flying = sum(1 for d, f in zip(late, flying) if f and d > 0)
    span = round((refreshes[-1] - refreshes[0]) / period) + 1
    print(f"smooth pictures: {len(presents)} for {span} refreshes; refreshes with no picture while flying "
          f"{skipped}, pictures handed over after their refresh {late_flying}: with vsync "
          f"{skipped + late_flying} of {span} refreshes would show the picture before twice")
    p1, p50, p99 = percentiles(late)
    print(f"handed over before the refresh by median {-p50:.3f} ms (p1 {-p99:.3f}, p99 {-p1:.3f})")
    # Without vsync (Xvfb) the presents are what the window's timer made.
    at = [int(p[1]) / 1e6 for p in presents]
    intervals = [b - a for a, b in zip(at, at[1:])]
    p1, p50, p99 = percentiles(intervals)
    print(f"presented intervals (no vsync here): median {p50:.3f} ms, stdev {statistics.pstdev(intervals):.3f}, "
          f"p1..p99 {p1:.3f}..{p99:.3f} (spread {p99 - p1:.3f}), min {min(intervals):.3f}, max {max(intervals):.3f}")
    for column, name in ((3, "drawing"), (4, "handing over"), (5, "presenting")):
        values = [int(p[column]) / 1e6 for p in presents]
        print(f"{name}: median {statistics.median(values):.3f} ms, p99 {percentiles(values, (0.99,))[0]:.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("flyover", nargs="?", default="build/release/host/flyover")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--renderer", choices=["auto", "software"], default="auto")
    parser.add_argument("--keep-log", metavar="FILE", help="keep the pacing log there")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.lower().split("x"))
    flyover = os.path.abspath(args.flyover)
    with tempfile.TemporaryDirectory() as folder:
        server, display = start_xvfb(width, height, folder)
        log = os.path.join(folder, "pacing.txt")
        env = {**os.environ, "DISPLAY": display, "FLYOVER_PACING_LOG": log}
        if args.renderer == "software":
            env.update(SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0")
        program = subprocess.Popen([flyover, "--scale", "2"], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "err.txt"), "w"))
        try:
            window = ""
            for _ in range(100):
                window = xdotool(display, "search", "--pid", str(program.pid), "--name", "^flyover$")
                if window:
                    break
                time.sleep(0.1)
            window = window.split("\n")[0]
            xdotool(display, "windowsize", window, str(width), str(height))
            xdotool(display, "windowfocus", window)
            time.sleep(2)
            exact = measure(program.pid, server, args.seconds)
            xdotool(display, "key", "F2")
            time.sleep(2)
            smooth = measure(program.pid, server, args.seconds)
            xdotool(display, "key", "Escape")
            program.wait(60)
        finally:
            if program.poll() is None:
                program.kill()
            server.send_signal(signal.SIGTERM)
            server.wait()
        print(f"{args.size}, {args.renderer} renderer, {args.seconds:g} s each; share of one core:")
        print(f"  exact view: flyover {100 * exact[0]:.1f}%, the X server {100 * exact[1]:.1f}%")
        print(f"  smooth view: flyover {100 * smooth[0]:.1f}%, the X server {100 * smooth[1]:.1f}%")
        report(log, (width, height))
        if args.keep_log:
            os.replace(log, args.keep_log)


if __name__ == "__main__":
    main()
