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
import platform
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
ROAD_VIDEO = os.path.join(SOURCE, "tests/data/road/lanes-solid-white-right.mp4")
CGROUP_CPU = "/sys/fs/cgroup/cpu"

FILE_SECS = 20
FPS = 30.0
FRAME = 1.0 / FPS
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
# The GUI-thread lateness the application measures itself: every second it
# writes "longest_ms N" (since its start), "period_ms N" and "uptime_ms N" to
# run/gui-lateness under the board root, and once a minute traces "GUI thread
# late by N ms at most ...". The one place that reads either.
GUI_LATENESS_FILE = "run/gui-lateness"
GUI_LATE_TRACE = re.compile(r"GUI thread late by (\d+) ms at most")


def gui_late_file_ms(root):
    """The longest lateness the running application has written, or None."""
    try:
        with open(os.path.join(root, GUI_LATENESS_FILE)) as f:
            for line in f:
                words = line.split()
                if len(words) == 2 and words[0] == "longest_ms":
                    return float(words[1])
    except (OSError, ValueError):
        pass
    return None


def gui_late_ms(line):
    """The lateness in ms a trace line reports, or None for any other line."""
    m = GUI_LATE_TRACE.search(line)
    return float(m.group(1)) if m else None


# --------------------------------------------------------------------------
# Board set-up


def setup_file(version_file, adas):
    """The board's first-start settings; driver assistance with the lane
    warning at its lowest speed threshold when `adas`."""
    product, hw, sw = "DC-2CH", "1.0", "1.0.0"
    try:
        with open(version_file) as f:
            words = f.read().split()
        if len(words) >= 3:
            product, hw, sw = words[0], words[1], words[2]
    except OSError:
        pass
    lines = [
        "Product Name            : " + product,
        "H/W Version             : " + hw,
        "S/W Version             : " + sw,
        "Acc Trigger Level       : 3",
        "REC Video Qulity        : 2",
        "REC Audio Enable        : 1",
        "SPK Vol                 : 5",
        "Video Channels          : 2",
        "Car Battery Volt        : 0",
        "Battery CutOff Volt     : 3",
        "Power Off Timer         : 2",
        "SD Allocation           : 0",
        "LCD Off Time            : 0",
        "LDWS Set On             : " + ("1" if adas else "0"),
        "FCWS Set On             : 0",
        "FVSA Set On             : 0",
        "Sensitivity_ADAS        : " + ("1" if adas else "0"),
        "Night Vision OnOff      : 0",
        "Parking Record          : 1",
    ]
    return "\n".join(lines) + "\n"


def set_conf_keys(path, keys):
    """Sets `key = value` lines of the library's configuration file."""
    with open(path) as f:
        lines = [l for l in f.read().split("\n") if l.strip()]
    for key, value in keys.items():
        pattern = re.compile(r"^\s*" + re.escape(key) + r"\s*=")
        lines = [l for l in lines if not pattern.match(l)]
        lines.append("%s = %s" % (key, value))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# The board revision line the application reads for its front camera's
# size: 0 for 1080p, 1 for 720p.
REVISION_LINE = "sys/class/gpio/gpio204/value"


def lay_out(build, root, media, file_secs, front="1080p"):
    sim = os.path.join(build, "sim/dashcam-sim")
    subprocess.run([sim, "--root", root, "--layout-only"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(root, REVISION_LINE), "w") as f:
        f.write("0\n" if front == "1080p" else "1\n")
    set_conf_keys(os.path.join(root, "system/app/Ma/quenor.conf"), {"file-duration-secs": str(file_secs)})
    card = os.path.join(root, "mnt/extsd")
    os.makedirs(card, exist_ok=True)
    with open(os.path.join(card, "setup.cfg"), "w") as f:
        f.write(setup_file(os.path.join(root, "system/app/Version"), media == "road"))


# --------------------------------------------------------------------------
# CPU: cgroups, cores and busy loops


class CpuQuota:
    """A CPU cgroup of its own holding `share` of one core."""

    def __init__(self, share, name):
        self.path = os.path.join(CGROUP_CPU, name)
        os.mkdir(self.path)
        period = 100000
        with open(os.path.join(self.path, "cpu.cfs_period_us"), "w") as f:
            f.write(str(period))
        with open(os.path.join(self.path, "cpu.cfs_quota_us"), "w") as f:
            f.write(str(int(share * period)))

    def enter(self):
        """For preexec_fn: moves the calling (child) process into the group
        before it execs, so everything it starts follows."""
        with open(os.path.join(self.path, "tasks"), "w") as f:
            f.write(str(os.getpid()))

    def throttled(self):
        try:
            with open(os.path.join(self.path, "cpu.stat")) as f:
                stat = dict(l.split() for l in f if l.strip())
            return int(stat.get("nr_throttled", 0)), int(stat.get("throttled_time", 0)) / 1e9
        except OSError:
            return 0, 0.0

    def remove(self):
        for _ in range(50):
            try:
                os.rmdir(self.path)
                return
            except OSError:
                time.sleep(0.1)
        print("boardbench: could not remove %s" % self.path, file=sys.stderr)


def cpu_times():
    with open("/proc/stat") as f:
        rows = [l.split() for l in f if re.match(r"cpu\d", l)]
    return {int(r[0][3:]): (sum(map(int, r[1:])), int(r[4]) + int(r[5])) for r in rows}


def quiet_cores(count):
    """The `count` cores that were idlest over the last second."""
    a = cpu_times()
    time.sleep(1.0)
    b = cpu_times()
    idle = {c: (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]) for c in b}
    return sorted(sorted(idle, key=lambda c: -idle[c])[:count])


class BusyLoops:
    def __init__(self, count, cores):
        self.procs = [
            subprocess.Popen(["taskset", "-c", cores, "sh", "-c", "while :; do :; done"]) for _ in range(count)
        ]

    def stop(self):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


# --------------------------------------------------------------------------
# The board and what it prints


class Board:
    """dashcam-sim on a board root, its output read line by line with the
    time each line came."""

    def __init__(self, build, root, media, debug=True, cores=None, quota=None, log_path=None):
        self.root = root
        self.lines = []  # (monotonic time, text)
        self.lock = threading.Lock()
        self.log = open(log_path, "w") if log_path else None
        self.t0 = time.monotonic()
        cmd = [os.path.join(build, "sim/dashcam-sim"), "--root", root]
        if debug:
            cmd.append("--debug")
        if media == "road":
            cmd += ["--front-camera", ROAD_VIDEO]
        if cores:
            cmd = ["taskset", "-c", cores] + cmd
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen(
            cmd,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            env=env,
            preexec_fn=quota.enter if quota else None,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.lock:
                self.lines.append((now, text))
            if self.log:
                self.log.write("%9.3f %s\n" % (now - self.t0, text))
        if self.log:
            self.log.flush()

    def snapshot(self, start=0):
        with self.lock:
            return self.lines[start:]

    def wait_for(self, pattern, timeout, start=0):
        """The index and time of the first line from `start` on matching, or None."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        i = start
        while time.monotonic() < end:
            lines = self.snapshot()
            for j in range(i, len(lines)):
                if rx.search(lines[j][1]):
                    return j, lines[j][0]
            i = len(lines)
            if self.proc.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def command(self, text, timeout=30.0):
        """Sends one command on the control socket; the answer and its time in s."""
        start = time.monotonic()
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(timeout)
                s.connect(os.path.join(self.root, "run/sim.sock"))
                s.sendall((text + "\n").encode())
                answer = b""
                while not answer.endswith(b"\n"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            return answer.decode().strip(), time.monotonic() - start
        except OSError as e:
            return "error " + str(e), time.monotonic() - start

    def wait_socket(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.command("state", 2.0)[0].startswith("ok"):
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def app_pid(self):
        """The pid of the dashcam the simulation runs now, or None."""
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                for pid in f.read().split():
                    try:
                        with open("/proc/%s/comm" % pid) as c:
                            if c.read().strip() == "dashcam":
                                return int(pid)
                    except OSError:
                        pass
        except OSError:
            pass
        return None

    def quit(self, timeout=30.0):
        """The clean stop: `quit`, then the time until the simulation ended."""
        start = time.monotonic()
        self.command("quit", 5.0)
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5.0)
        if self.log:
            self.log.close()
            self.log = None
        return time.monotonic() - start

    def kill(self):
        """Ends the application and then the simulation, by their pids."""
        if self.proc.poll() is None:
            pid = self.app_pid()
            if pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.proc.kill()
            self.proc.wait()


# --------------------------------------------------------------------------
# Watching the application from outside

# The system calls a Qt event loop waits in: poll, ppoll, select, pselect6,
# epoll_wait, epoll_pwait on x86-64; ppoll, pselect6, epoll_pwait on arm64.
EVENT_WAITS = {"7", "271", "23", "270", "232", "281"} if platform.machine() == "x86_64" else {"73", "72", "22"}


class GuiWatch(threading.Thread):
    """The longest time the application's GUI thread (its main thread) was
    out of its event loop's wait: busy, blocked in another call (a child's
    wait4, a lock) or runnable but given no CPU. Sampled every `period` s
    from /proc/<pid>/task/<pid>/syscall."""

    def __init__(self, board, period=0.004):
        super().__init__(daemon=True)
        self.board = board
        self.period = period
        self.stop_flag = threading.Event()
        self.longest = 0.0
        self.longest_what = ""
        self.longest_split = (0.0, 0.0)  # ms of the longest on the CPU, waiting for it
        self.pid = None

    def run(self):
        since = None
        what = set()
        path = None
        started = (0, 0)
        while not self.stop_flag.is_set():
            if self.pid is None:
                self.pid = self.board.app_pid()
                path = "/proc/%d/task/%d/syscall" % (self.pid, self.pid) if self.pid else None
                since = None
            if path:
                try:
                    with open(path) as f:
                        call = f.read().split(" ", 1)[0].strip()
                except OSError:
                    self.pid, path, since = None, None, None
                    time.sleep(0.1)
                    continue
                now = time.monotonic()
                if call in EVENT_WAITS:
                    if since is not None and now - since > self.longest:
                        self.longest = now - since
                        self.longest_what = ",".join(sorted(what))
                        ran, waited = self.schedstat()
                        self.longest_split = ((ran - started[0]) / 1e6, (waited - started[1]) / 1e6)
                    since = None
                else:
                    if since is None:
                        since, what, started = now, set(), self.schedstat()
                    what.add(call)
            else:
                time.sleep(0.1)
            time.sleep(self.period)

    def schedstat(self):
        """The main thread's ns on the CPU and ns waiting for it."""
        try:
            with open("/proc/%d/task/%d/schedstat" % (self.pid, self.pid)) as f:
                ran, waited = f.read().split()[:2]
            return int(ran), int(waited)
        except (OSError, ValueError, TypeError):
            return 0, 0

    def stop(self):
        self.stop_flag.set()
        self.join(2.0)


def proc_status(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def proc_cpu_secs(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError):
        return None


# --------------------------------------------------------------------------
# The files


def probe(path):
    """Per stream of a recording: kind, pictures (non-empty packets), slots,
    start and end (s, in the file's time), from ffprobe's packets."""
    out = subprocess.run(
        [
            "ffprobe", "-v", "error", "-show_entries",
            "stream=index,codec_type,avg_frame_rate,start_time,duration:packet=stream_index,pts_time,dts_time,duration_time,size",
            "-of", "json", path,
        ],
        capture_output=True, text=True,
    )
    try:
        data = json.loads(out.stdout or "{}")
    except ValueError:
        data = {}
    streams = {}
    for s in data.get("streams", []):
        if s.get("codec_type") in ("video", "audio"):
            head = None
            try:
                head = float(s.get("start_time", 0)) + float(s["duration"])
            except (KeyError, ValueError, TypeError):
                pass
            streams[s["index"]] = {"kind": s["codec_type"], "pictures": 0, "slots": 0, "start": None, "end": None,
                                   "header_end": head}
    for p in data.get("packets", []):
        s = streams.get(p.get("stream_index"))
        if s is None:
            continue
        s["slots"] += 1
        if int(p.get("size", 0)) == 0:
            continue
        at = p.get("pts_time", p.get("dts_time"))
        if at in (None, "N/A"):
            continue
        at = float(at)
        dur = p.get("duration_time")
        dur = float(dur) if dur not in (None, "N/A") else (FRAME if s["kind"] == "video" else 0.0)
        s["pictures"] += 1
        s["start"] = at if s["start"] is None else min(s["start"], at)
        s["end"] = at + dur if s["end"] is None else max(s["end"], at + dur)
    return {"streams": [streams[i] for i in sorted(streams)], "error": out.stderr.strip()[:200]}


def finished(path):
    """A closed AVI: its RIFF size is set and it has an index."""
    try:
        with open(path, "rb") as f:
            head = f.read(12)
            size = os.path.getsize(path)
            f.seek(max(0, size - 4 * 1024 * 1024))
            tail = f.read()
        riff = int.from_bytes(head[4:8], "little")
        return head[:4] == b"RIFF" and riff != 0xFFFFFFFF and b"idx1" in tail
    except OSError:
        return False


def recordings(card):
    found = []
    for folder, _, names in os.walk(card):
        for n in names:
            if n.lower().endswith(".avi"):
                found.append(os.path.join(folder, n))
    return sorted(found, key=lambda p: (os.path.getmtime(p), p))


def judge_files(card, rear_attached=True):
    """What the files hold: per file its streams, and the run's figures."""
    files = []
    for path in recordings(card):
        info = probe(path)
        name = os.path.relpath(path, card)
        videos = [s for s in info["streams"] if s["kind"] == "video"]
        audios = [s for s in info["streams"] if s["kind"] == "audio"]
        lacking = []
        if not videos or videos[0]["pictures"] == 0:
            lacking.append("front")
        if rear_attached and (len(videos) < 2 or videos[1]["pictures"] == 0):
            lacking.append("rear")
        ends = [s["end"] for s in info["streams"] if s["end"] is not None]
        heads = [s["header_end"] for s in info["streams"] if s["header_end"] is not None]
        front_span = videos[0]["end"] if videos and videos[0]["end"] is not None else 0.0
        length = max(ends) if ends else 0.0
        # Slots a camera left empty in the part of the file it covers.
        empty = sum(max(0, round((s["end"] - s["start"]) * FPS) - s["pictures"]) for s in videos if s["end"])
        files.append(
            {
                "name": name,
                "event": "EVENT" in name.upper().split(os.sep)[0] or os.path.basename(name).startswith("EVT"),
                "lacking": lacking,
                "end_diff": (max(ends) - min(ends)) if len(ends) > 1 else 0.0,
                "header_diff": (max(heads) - min(heads)) if len(heads) > 1 else 0.0,
                "length": length,
                "front": front_span,
                "pictures": [s["pictures"] for s in videos],
                "sound": audios[0]["end"] if audios and audios[0]["end"] else 0.0,
                "empty": empty,
                "finished": finished(path),
                "partial": os.path.basename(name).startswith(".") or name.endswith(".next"),
            }
        )
    return files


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
# Cost: the whole camera against a plain pipeline doing the same work

# The moving test pattern of both cameras in both, and the encoder settings
# the recorder gives its own (as the recorder benchmark's plain pipeline).
COST_SOURCE = "videotestsrc is-live=true pattern=%s"
X264 = ("x264enc byte-stream=true bframes=0 b-adapt=false option-string=level=4.2 "
        "speed-preset=ultrafast tune=zerolatency key-int-max=15 cabac=true threads=%(threads)d ")
PLAIN = (
    "gst-launch-1.0 -q " + COST_SOURCE + " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! "
    "textoverlay text=\"2024/01/31 23:59:00  12.3V  37C\" font-desc=\"Serif 10\" color=0xffff8000 "
    "wait-text=false shaded-background=false ! queue ! " + X264 + "qp-min=24 qp-max=34 bitrate=10485 ! "
    "video/x-h264,profile=high ! fakesink " + COST_SOURCE + " ! "
    "video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! queue ! " + X264 +
    "qp-min=10 qp-max=45 bitrate=4194 ! video/x-h264,profile=main ! fakesink "
    "audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! fakesink"
)


def thread_cpu(pid):
    """CPU seconds of each thread of `pid`, by thread id: (name, seconds)."""
    out = {}
    tick = os.sysconf("SC_CLK_TCK")
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
            name = text[text.index("(") + 1 : text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            out[tid] = (name, (int(fields[11]) + int(fields[12])) / tick)
        except (OSError, ValueError, IndexError):
            pass
    return out


def thread_use(before, after, secs):
    """Per cent of one core by thread name (threads of one name added)."""
    use = {}
    for tid, (name, cpu) in after.items():
        name = re.sub(r"\d+", "#", name)
        use[name] = use.get(name, 0.0) + (cpu - before.get(tid, (name, 0.0))[1]) * 100 / secs
    return use


def cost_camera(args, warm, secs, media):
    root = os.path.join(args.keep or tempfile.mkdtemp(prefix="boardbench-"), "cost-" + media)
    subprocess.run(["rm", "-rf", root])
    os.makedirs(root)
    lay_out(args.build, root, media, 60, args.front)
    if media == "pattern":
        set_conf_keys(os.path.join(root, "system/app/Ma/quenor.conf"),
                      {"front-source": COST_SOURCE % args.pattern, "rear-source": COST_SOURCE % args.pattern,
                       "x264-threads": str(args.x264_threads)})
    board = Board(args.build, root, media, debug=False, cores=args.cores)
    try:
        if not board.wait_for(r"onStarted Recording started", 120):
            return None
        if media == "road":
            board.command("gps fix on")
            board.command("gps speed 80")
        time.sleep(warm)
        pid = board.app_pid()
        t1, before, c1 = time.monotonic(), thread_cpu(pid), proc_cpu_secs(pid)
        time.sleep(secs)
        t2, after, c2 = time.monotonic(), thread_cpu(pid), proc_cpu_secs(pid)
        hwm = proc_status(pid, "VmHWM") or 0
        board.quit()
        return (c2 - c1) / (t2 - t1), thread_use(before, after, t2 - t1), hwm / 1024.0
    finally:
        board.kill()


def cost_plain(args, warm, secs):
    plain = PLAIN.replace("%s", args.pattern).replace("%(threads)d", str(args.x264_threads))
    cmd = plain if not args.cores else "taskset -c %s %s" % (args.cores, plain)
    p = subprocess.Popen("exec " + cmd, shell=True)
    try:
        time.sleep(warm)
        t1, before, c1 = time.monotonic(), thread_cpu(p.pid), proc_cpu_secs(p.pid)
        time.sleep(secs)
        t2, after, c2 = time.monotonic(), thread_cpu(p.pid), proc_cpu_secs(p.pid)
        return (c2 - c1) / (t2 - t1), thread_use(before, after, t2 - t1)
    finally:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def cost(args):
    """Rounds of the whole camera (test pictures, 1080p + 720p, the live view
    drawn offscreen) and of the plain pipeline in turn, the first of a pair
    alternating; CPU per second of each, their ratio, the median ratio, and
    the camera's threads."""
    warm, secs = 10.0, args.seconds
    ratios = []
    for i in range(args.rounds):
        first_camera = i % 2 == 0
        if first_camera:
            cam = cost_camera(args, warm, secs, "pattern")
            plain = cost_plain(args, warm, secs)
        else:
            plain = cost_plain(args, warm, secs)
            cam = cost_camera(args, warm, secs, "pattern")
        if cam is None:
            print("round %d: the camera did not record" % (i + 1))
            continue
        ratios.append(cam[0] / plain[0])
        print("round %d (%s first): camera %.3f CPU s/s, plain pipeline %.3f CPU s/s: %.2f x; camera peak %.0f MB"
              % (i + 1, "camera" if first_camera else "pipeline", cam[0], plain[0], ratios[-1], cam[2]))
        names = sorted(set(cam[1]) | set(plain[1]), key=lambda n: -max(cam[1].get(n, 0), plain[1].get(n, 0)))
        print("   %-20s %8s %8s   (per cent of one core)" % ("thread", "camera", "pipeline"))
        for name in names[:16]:
            print("   %-20s %8.1f %8.1f" % (name, cam[1].get(name, 0), plain[1].get(name, 0)))
        sys.stdout.flush()
    if ratios:
        ratios.sort()
        print("median %.2f x over %d rounds (%s)" % (ratios[len(ratios) // 2], len(ratios),
                                                     ", ".join("%.2f" % r for r in ratios)))
    if args.road:
        cam = cost_camera(args, warm, secs, "road")
        if cam:
            print("road video, driver assistance: camera %.3f CPU s/s, peak %.0f MB" % (cam[0], cam[2]))
            for name, use in sorted(cam[1].items(), key=lambda kv: -kv[1])[:14]:
                print("   %-20s %6.1f %%" % (name, use))
    return 0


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
