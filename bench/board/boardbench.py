#!/usr/bin/env python3
"""The whole simulated board under pressure.

Runs the real dashcam through dashcam-sim, short of CPU (a CPU quota of its
own cgroup, or two cores shared with busy loops), records continuous files
with two impacts a run, and prints per run what a driver would lose:

  411s and reboots, files lacking an attached camera, the largest end
  difference between a file's streams, event clip lengths against the span
  asked, frames dropped, the longest GUI stall, impact -> event sound, the
  peak resident size of dashcam, and the clean stop at the end.

  boardbench.py [--seconds S] [--build DIR] [--keep DIR] [RUN...]
  boardbench.py --soak [--seconds S] ...      # one long run, figures every minute

A RUN is CPU-MEDIA: CPU is q1.0, q0.5, q0.3 (that share of one core) or
loops8 (two cores beside 8 busy loops); MEDIA is pattern (1080p front and
720p rear test pictures) or road (the road video as front camera with driver
assistance on at 80 km/h). Without RUN: all eight.

Only the standard library; root for the CPU cgroups (cgroup v1 at
/sys/fs/cgroup/cpu). Everything it starts it ends by pid; the cgroups it made
it removes.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from board import (CGROUP_CPU, SOURCE, BusyLoops, Board, CpuQuota, GuiWatch, gui_late_file_ms, gui_late_ms,
                   lay_out, proc_cpu_secs, proc_status, quiet_cores)
from cost import cost
from recordings import FRAME, judge_files


FILE_SECS = 20


CLIP_SECS = 20.0  # the library's event clip: 10 s before the impact, 10 s after
# A clip begins at the front keyframe at or before its span (keyframes every
# 15 frames), so it holds the span asked and up to that much more.
CLIP_REACH_SECS = 15 * FRAME
IMPACT_SOUND = "79"
SOUND_WAIT_SECS = 10.0

GOALS = {
    "reboots": 0,
    "lacking": 0,
    "end_diff": FRAME,
    "clip_off": FRAME,
    "gui_ms": 50.0,
    "sound_s": 0.5,
    "peak_mb": 200.0,
}

MATRIX_CPU = ["q1.0", "q0.5", "q0.3", "loops8"]
MATRIX_MEDIA = ["pattern", "road"]


# --------------------------------------------------------------------------
# One run


def parse_run(cpu, media):
    if cpu not in MATRIX_CPU or media not in MATRIX_MEDIA:
        raise ValueError("unknown run %s-%s" % (cpu, media))
    return cpu, media


def count(lines, pattern):
    rx = re.compile(pattern)
    return sum(1 for _, l in lines if rx.search(l))


def run_one(args, cpu, media, seconds, impacts=2, soak_report=None):
    name = "%s-%s" % (cpu, media)
    keep = args.keep or tempfile.mkdtemp(prefix="boardbench-")
    root = os.path.join(keep, name)
    subprocess.run(["rm", "-rf", root])
    os.makedirs(root)
    lay_out(args.build, root, media, args.file_secs, args.front)

    quota = loops = board = watch = None
    cores = None
    result = {"run": name, "seconds": seconds, "front": args.front}
    try:
        if cpu.startswith("q"):
            quota = CpuQuota(float(cpu[1:]), "dashbench-%d-%s" % (os.getpid(), name))
        else:
            cores = args.cores or ",".join(map(str, quiet_cores(2)))
            loops = BusyLoops(int(cpu[len("loops"):]), cores)
            result["cores"] = cores
        board = Board(args.build, root, media, cores=cores, quota=quota, log_path=os.path.join(root, "sim.log"))
        if not board.wait_socket(60):
            result["error"] = "the simulation did not start"
            return result
        watch = GuiWatch(board)
        watch.start()
        started = board.wait_for(r"onStarted Recording started", 180)
        if not started:
            result["error"] = "no recording started"
            return result
        t_rec = started[1]
        result["start_s"] = t_rec - board.t0
        board.command("gps fix on")
        board.command("gps speed 80")

        # Impacts spread over the run, after the G-sensor's start-up hold and
        # with a clip's span between them.
        first = max(15.0, seconds / (impacts + 1))
        plan = [first + i * max(CLIP_SECS + 5, (seconds - first) / impacts) for i in range(impacts)]
        plan = [t for t in plan if t < seconds - 5]
        pending = list(plan)
        shots = []  # (time sent, line index then)
        hwm = 0
        pids = set()
        cpu_secs = {}
        rss = []  # (s since start, KiB)
        probe_max = -1.0
        end = t_rec + seconds
        next_report = time.monotonic() + 60
        while time.monotonic() < end and board.proc.poll() is None:
            now = time.monotonic()
            if pending and now - t_rec >= pending[0]:
                pending.pop(0)
                index = len(board.snapshot())
                answer, _ = board.command("impact 3")
                shots.append((now, index, answer))
            late = gui_late_file_ms(root)
            if late is not None:
                probe_max = max(probe_max, late)
            pid = board.app_pid()
            if pid:
                pids.add(pid)
                hwm = max(hwm, proc_status(pid, "VmHWM") or 0)
                c = proc_cpu_secs(pid)
                if c is not None:
                    cpu_secs[pid] = c
                rss.append((now - t_rec, proc_status(pid, "VmRSS") or 0, pid))
            if soak_report and now >= next_report:
                next_report = now + 60
                soak_report(name, now - t_rec, board, rss, pids)
            time.sleep(0.5)

        lines = board.snapshot()
        # Impact -> event sound: the launcher's line for the sound after each jolt.
        latencies = []
        for sent, index, answer in shots:
            hit = None
            for t, l in lines[index:]:
                if t > sent + SOUND_WAIT_SECS + 5:
                    break
                if re.search(r"launcher: received %s\.wav" % IMPACT_SOUND, l):
                    hit = t - sent
                    break
            latencies.append(hit)
        result["impacts"] = len(shots)
        result["sound_s"] = latencies

        watch.stop()
        probe_ms = [v for v in (gui_late_ms(l) for _, l in lines) if v is not None]
        if probe_max >= 0:
            probe_ms.append(probe_max)
        result["gui_outside_ms"] = watch.longest * 1000
        result["gui_outside_calls"] = watch.longest_what
        result["gui_outside_split_ms"] = watch.longest_split
        result["gui_probe_ms"] = max(probe_ms) if probe_ms else None
        _, state_secs = board.command("state")
        result["peak_mb"] = hwm / 1024.0
        result["cpu_s"] = sum(cpu_secs.values())
        result["rss_first_last_mb"] = (rss[0][1] / 1024.0 if rss else 0, rss[-1][1] / 1024.0 if rss else 0)
        result["rss_samples"] = [(round(t, 1), k, p) for t, k, p in rss[:: max(1, len(rss) // 2000)]]
        if quota:
            result["throttled"] = quota.throttled()

        result["quit_s"] = board.quit()
        lines = board.snapshot()
        m = [re.search(r"dashcam exited with (-?\d+)", l) for _, l in lines]
        codes = [int(x.group(1)) for x in m if x]
        result["exit"] = codes[-1] if codes else None
        result["e411"] = count(lines, r"reason: 411\b")
        result["reboots"] = count(lines, r"launcher: reboot\b")
        result["app_starts"] = len(pids)
        result["drops_601"] = sum(
            int(x.group(1)) for x in (re.search(r"reason: 601\b.*?, (\d+) frames", l) for _, l in lines) if x
        )
        result["state_answer_s"] = state_secs
    finally:
        if watch:
            watch.stop()
        if board:
            board.kill()
        if loops:
            loops.stop()
        if quota:
            quota.remove()

    files = judge_files(os.path.join(root, "mnt/extsd"))
    result["files"] = files
    driving = [f for f in files if not f["event"]]
    clips = [f for f in files if f["event"]]
    result["n_files"] = len(driving)
    result["lacking"] = sum(1 for f in files if f["lacking"])
    result["end_diff"] = max([f["end_diff"] for f in files] or [0.0])
    result["header_diff"] = max([f["header_diff"] for f in files] or [0.0])
    result["clips"] = [round(f["length"], 2) for f in clips]
    result["longest_file"] = max([f["length"] for f in driving] or [0.0])
    result["empty_slots"] = sum(f["empty"] for f in files if not f["event"])
    result["unfinished"] = [f["name"] for f in files if not f["finished"]]
    result["last_finished"] = bool(driving) and driving[-1]["finished"]
    result["root"] = root
    return result


# --------------------------------------------------------------------------
# Printing


def fmt_s(v, digits=2):
    return "none" if v is None else ("%.*f" % (digits, v))


def gui_ms(r):
    """The GUI stall: the application's own probe where it has one, else
    the outside watch."""
    return r.get("gui_probe_ms") if r.get("gui_probe_ms") is not None else r.get("gui_outside_ms")


def print_run(r):
    print("== %s (%d s, front %s)%s" % (r["run"], r["seconds"], r.get("front", "?"),
                                       " on cores " + r["cores"] if r.get("cores") else ""))
    if r.get("error"):
        print("   ERROR: %s (board in %s)" % (r["error"], r.get("root", "?")))
    print("   411s %s, reboots %s, application starts %s" % (r.get("e411"), r.get("reboots"), r.get("app_starts")))
    print("   files %s, lacking an attached camera %s" % (r.get("n_files"), r.get("lacking")))
    for f in r.get("files", []):
        print(
            "     %-40s %6.2f s  pictures %-12s sound %6.2f  ends %.3f apart (headers %.3f)%s%s"
            % (
                f["name"], f["length"], "/".join(map(str, f["pictures"])), f["sound"], f["end_diff"],
                f.get("header_diff", 0.0),
                "  LACKS " + "+".join(f["lacking"]) if f["lacking"] else "",
                "" if f["finished"] else "  UNFINISHED",
            )
        )
    print("   largest end difference %.3f s (last pictures; headers %.3f s); longest continuous file %.2f s"
          % (r.get("end_diff", 0), r.get("header_diff", 0), r.get("longest_file", 0)))
    print("   clips %s s (asked %.0f s, reaching back to a keyframe up to %.1f s more)" % (r.get("clips"), CLIP_SECS, CLIP_REACH_SECS))
    print("   frames dropped (601) %s, empty slots in continuous files %s" % (r.get("drops_601"), r.get("empty_slots")))
    print(
        "   GUI stall: probe %s ms, outside watch %.0f ms (in %s; %.0f ms of it on the CPU, %.0f ms waiting for it)"
        % (fmt_s(r.get("gui_probe_ms"), 0), r.get("gui_outside_ms", 0), r.get("gui_outside_calls") or "-",
           *r.get("gui_outside_split_ms", (0.0, 0.0)))
    )
    print("   impact -> sound %s s" % ", ".join(fmt_s(v) for v in r.get("sound_s", [])))
    print("   peak resident %.0f MB; CPU %.1f s (%.2f cores)" % (r.get("peak_mb", 0), r.get("cpu_s", 0), r.get("cpu_s", 0) / max(1, r["seconds"])))
    if r.get("throttled"):
        print("   throttled %d periods, %.1f s" % r["throttled"])
    print("   quit %.1f s, exit %s, last file finished %s, unfinished %s" % (
        r.get("quit_s", 0), r.get("exit"), r.get("last_finished"), r.get("unfinished") or "none"))
    sys.stdout.flush()


def clip_off(r):
    """How far the clip furthest from its span was: short of it, or longer
    than the span reaching back to a keyframe."""
    off = [max(CLIP_SECS - c, c - CLIP_SECS - CLIP_REACH_SECS, 0.0) for c in r.get("clips", [])]
    return max(off or [0.0])


def table(results):
    head = "| run | 411s / reboots | files lacking a camera | largest end difference | clips (20 s asked) | frames dropped (601 / empty slots) | longest GUI stall | impact → sound | peak resident |"
    rows = [head, "|" + "---|" * 9]
    for r in results:
        if r.get("error"):
            rows.append("| %s | %s |" % (r["run"], r["error"]) + " |" * 7)
            continue
        rows.append(
            "| %s | %s / %s | %s of %s | %.3f s | %s | %s / %s | %s ms | %s s | %.0f MB |"
            % (
                r["run"], r["e411"], r["reboots"], r["lacking"], r["n_files"] + len(r["clips"]), r["end_diff"],
                ", ".join("%.2f" % c for c in r["clips"]) or "none", r["drops_601"], r["empty_slots"],
                fmt_s(gui_ms(r), 0), ", ".join(fmt_s(v) for v in r["sound_s"]), r["peak_mb"],
            )
        )
    return "\n".join(rows)


def misses(r):
    """The goals a run missed, as words."""
    if r.get("error"):
        return [r["error"]]
    out = []
    if r["reboots"] > GOALS["reboots"]:
        out.append("reboots")
    if r["lacking"] > GOALS["lacking"]:
        out.append("lacking camera")
    if r["end_diff"] > GOALS["end_diff"] + 1e-3:
        out.append("end difference")
    if clip_off(r) > GOALS["clip_off"] + 1e-3:
        out.append("clip length")
    g = gui_ms(r)
    if g is None or g > GOALS["gui_ms"]:
        out.append("GUI stall")
    if any(v is None or v > GOALS["sound_s"] for v in r["sound_s"]):
        out.append("impact sound")
    if r["peak_mb"] > GOALS["peak_mb"]:
        out.append("peak resident")
    return out


# --------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runs", nargs="*", help="CPU-MEDIA, e.g. q0.3-road (default: the whole matrix)")
    ap.add_argument("--seconds", type=float, default=180, help="recorded seconds a run (default 180)")
    ap.add_argument("--build", default=os.path.join(SOURCE, "build"), help="build folder with sim/ and app/")
    ap.add_argument("--keep", help="folder for the boards (default: a new temporary folder)")
    ap.add_argument("--cores", help="cores of the loops runs, e.g. 4,5 (default: the two idlest)")
    ap.add_argument("--file-secs", type=int, default=FILE_SECS, help="continuous file length (default 20)")
    ap.add_argument("--json", help="write the results here")
    ap.add_argument("--front", choices=["1080p", "720p"], default="1080p", help="front camera (rear: 720p)")
    ap.add_argument("--soak", action="store_true", help="one long run (loops0-road on 2 cores unless named)")
    ap.add_argument("--cost", action="store_true",
                    help="CPU of the whole camera against a plain pipeline, --seconds each (use 60)")
    ap.add_argument("--rounds", type=int, default=3, help="cost: rounds (default 3)")
    ap.add_argument("--pattern", default="smpte horizontal-speed=4",
                    help="cost: both cameras' test pattern (default \"smpte horizontal-speed=4\")")
    ap.add_argument("--road", action="store_true", help="cost: also the road video with driver assistance")
    ap.add_argument("--x264-threads", type=int, default=4,
                    help="cost: the encoders' threads in both (default 4, the camera's; 0: x264's choice)")
    args = ap.parse_args()

    def stop(signum, frame):
        raise SystemExit(128 + signum)

    # Ended from outside, what the run started still ends and its cgroup goes.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if os.geteuid() != 0:
        sys.exit("boardbench: run as root (CPU cgroups)")
    if not os.path.isdir(CGROUP_CPU):
        sys.exit("boardbench: no cgroup v1 cpu controller at %s" % CGROUP_CPU)

    if args.soak:
        return soak(args)
    if args.cost:
        return cost(args)
    runs = [parse_run(*r.split("-", 1)) for r in args.runs] or [(c, m) for m in MATRIX_MEDIA for c in MATRIX_CPU]
    results = []
    for cpu, media in runs:
        r = run_one(args, cpu, media, args.seconds)
        print_run(r)
        results.append(r)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
    print()
    print(table(results))
    print()
    for r in results:
        m = misses(r)
        print("%-16s %s" % (r["run"], "all goals met" if not m else "missed: " + ", ".join(m)))
    return 0


def soak(args):
    """Two cores for the board alone, the road video and driver assistance:
    reboots and resident size, a line a minute and a summary at the end."""
    MATRIX_CPU.append("loops0")
    cpu, media = parse_run(*(args.runs[0].split("-", 1) if args.runs else ("loops0", "road")))

    def report(name, secs, board, rss, pids):
        lines = board.snapshot()
        kib = rss[-1][1] if rss else 0
        print(
            "%s %6.0f s: resident %.1f MB, 411s %d, reboots %d, application starts %d, growth %s MB/h"
            % (time.strftime("%H:%M:%S"), secs, kib / 1024.0, count(lines, r"reason: 411\b"),
               count(lines, r"launcher: reboot\b"), len(pids), fmt_s(growth(rss), 2)),
            flush=True,
        )

    r = run_one(args, cpu, media, args.seconds, impacts=0, soak_report=report)
    print_run(r)
    print("resident growth %s MB an hour (after the first 10 minutes, one application life)" % fmt_s(growth(r.get("rss_samples", [])), 2))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(r, f, indent=1)
    return 0


def growth(rss):
    """MB an hour of resident size, a least-squares line through the samples
    of the last application life from its 10th minute on."""
    if not rss:
        return None
    last_pid = rss[-1][2] if len(rss[-1]) > 2 else None
    pts = [(t, k) for t, k, *p in rss if (not p or p[0] == last_pid)]
    if not pts:
        return None
    t0 = pts[0][0]
    pts = [(t, k) for t, k in pts if t - t0 >= 600]
    if len(pts) < 10:
        return None
    n = len(pts)
    mt = sum(t for t, _ in pts) / n
    mk = sum(k for _, k in pts) / n
    var = sum((t - mt) ** 2 for t, _ in pts)
    if var == 0:
        return None
    slope = sum((t - mt) * (k - mk) for t, k in pts) / var  # KiB/s
    return slope * 3600 / 1024.0


if __name__ == "__main__":
    sys.exit(main())
