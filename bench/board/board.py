"""The simulated board for the benchmarks: its set-up, the CPU it is given
(a cgroup's quota, cores and busy loops), dashcam-sim with its output and
control socket, and what can be read of the application from outside."""

import os
import platform
import re
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
ROAD_VIDEO = os.path.join(SOURCE, "tests/data/road/lanes-solid-white-right.mp4")
CGROUP_CPU = "/sys/fs/cgroup/cpu"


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
            self.kill()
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

