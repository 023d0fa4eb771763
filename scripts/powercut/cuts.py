#!/usr/bin/env python3
"""The power cuts of scripts/powercut.sh: boots the guest, cuts it (kill -9 of
the emulator) at a chosen moment, checks the card image from outside, boots
again for the start-up repair (cut during it now and then), checks again.

Each cut is one row of DIR/cuts.tsv; a run appends to the rows there, and the
totals at the end are those of every row. A cut that fails its check keeps
its card images (after the cut and after the repair) and serial logs in
DIR/failed/NNNN/. Several machines can be cut side by side (--lanes).
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

SYNC_S = 1.0          # sync-interval-ms of the guest's recorder
FILE_MS = 4000        # file-duration-secs
EVENT_PRE_MS, EVENT_POST_MS = 1000, 2000
BOUND_S = SYNC_S + 1.0
COLUMNS = ["cut", "moment", "at_s", "lost_s", "files_lost", "changed", "doubled", "hidden", "unfinished",
           "unplayable", "setup_bad", "fsck_cut", "fsck_repaired", "readonly", "verdict", "notes"]
KINDS = [("random", 30), ("file-cut", 20), ("clip", 15), ("setup", 15), ("repair", 20)]
# POWERCUT_MOMENTS=repair,clip cuts only at those moments (to look at one of them again).
if os.environ.get("POWERCUT_MOMENTS"):
    KINDS = [(k, w) for k, w in KINDS if k in os.environ["POWERCUT_MOMENTS"].split(",")]
os.environ["MTOOLS_SKIP_CHECK"] = "1"


LIVE = set()  # the emulators running, ended with the rig


def end_guests(*_):
    for proc in list(LIVE):
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGKILL)
    os._exit(1)


class Guest:
    """One boot of the virtual machine; its serial output parsed as it comes."""

    def __init__(self, rig, img, mode, seed, log, idle=0):
        self.log_path = log
        self.events = []       # (guest ms, kind, words)
        self.other = []        # the kernel's lines and anything else
        self.offset = None     # host seconds at guest ms 0, from the earliest lines
        open(log, "w").close()
        cmd = ["qemu-system-x86_64", "-nodefaults", "-display", "none", "-no-reboot", "-m", "1024",
               "-smp", "2", "-kernel", rig.kernel, "-initrd", rig.initrd,
               "-append", f"console=ttyS0 quiet pcmode={mode} pcseed={seed} pcidle={idle} pcdate={int(time.time())}",
               "-drive", f"file={img},format=raw,if=virtio,cache={rig.cache},aio=threads",
               "-virtfs", "local,path=/usr,mount_tag=hostusr,security_model=none,readonly=on",
               "-serial", f"file:{log}", "-monitor", "none", "-nic", "none"] + rig.accel
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        LIVE.add(self.proc)
        self.fh = open(log, "rb")
        self.buf = b""
        self.ended = False

    def poll(self):
        data = self.fh.read()
        now = time.monotonic()
        if data:
            self.buf += data
            *lines, self.buf = self.buf.split(b"\n")
            for raw in lines:
                line = raw.decode("latin-1").rstrip("\r")
                m = re.match(r"PC (\S+) (\d+)(.*)", line)
                if m:
                    t = int(m.group(2))
                    self.events.append((t, m.group(1), m.group(3).split()))
                    off = now - t / 1000.0
                    self.offset = off if self.offset is None else min(self.offset, off)
                elif line.startswith("PC "):
                    self.events.append((-1, line.split()[1], line.split()[2:]))
                else:
                    self.other.append(line)
        if self.proc.poll() is not None:
            self.ended = True

    def wait_for(self, kind, timeout, after=-1):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.poll()
            for e in self.events:
                if e[1] == kind and e[0] > after:
                    return e
            if self.ended:
                self.poll()
                return None
            time.sleep(0.002)
        return None

    def wait_until(self, guest_ms):
        """Sleeps until the guest's clock reads about `guest_ms`."""
        while True:
            self.poll()
            if self.ended:
                return
            if self.offset is not None:
                left = self.offset + guest_ms / 1000.0 - time.monotonic()
                if left <= 0:
                    return
                time.sleep(min(left, 0.02))
            else:
                time.sleep(0.01)

    def last_ms(self):
        return max([e[0] for e in self.events] + [0])

    def now_ms(self):
        return (time.monotonic() - self.offset) * 1000.0 if self.offset is not None else self.last_ms()

    def cut(self):
        self.cut_ms = self.now_ms()
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        LIVE.discard(self.proc)
        self.poll()
        self.fh.close()

    def finish(self, timeout):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.cut()
            return False
        LIVE.discard(self.proc)
        self.poll()
        self.fh.close()
        return True

    def of(self, kind):
        return [e for e in self.events if e[1] == kind]


class Rig:
    def __init__(self, d, build):
        self.dir = d
        self.kernel = os.path.join(d, "kernel", "vmlinuz")
        self.initrd = os.path.join(d, "initrd.cpio.gz")
        self.template = os.path.join(d, "card-template.img")
        self.build = build
        self.cache = "none"
        self.accel = self.probe()

    def probe(self):
        """KVM when a guest boots with it (some hosts offer /dev/kvm that never runs one), else TCG."""
        saved = os.path.join(self.dir, "accel")
        if os.path.exists(saved):
            accel = open(saved).read().split()
        else:
            accel = ["-machine", "accel=tcg", "-cpu", "max"]
            if os.path.exists("/dev/kvm"):
                self.accel = ["-machine", "accel=kvm", "-cpu", "host"]
                img = os.path.join(self.dir, "probe.img")
                subprocess.run(["cp", "--sparse=always", self.template, img], check=True)
                g = Guest(self, img, "repair", 0, os.path.join(self.dir, "probe.log"))
                if g.wait_for("repaired", 30):
                    accel = self.accel
                g.cut()
                os.remove(img)
            with open(saved, "w") as f:
                f.write(" ".join(accel))
        print("powercut: emulator", " ".join(accel))
        return accel


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", **kw)


def card_files(img):
    out = run(["mdir", "-a", "-/", "-b", "-i", img, "::"]).stdout
    return [l[3:] for l in out.splitlines() if l.startswith("::/") and not l.endswith("/")]


def fetch(img, path, dest):
    r = run(["mcopy", "-n", "-i", img, "::/" + path, dest])
    return r.returncode == 0 and os.path.exists(dest)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


HARMLESS = [r"^fsck\.fat ", r"^There are differences between boot sector and its backup\.",
            r"^This is mostly harmless", r"^Differences: \(offset:original/backup\)", r"^\s+65:0[01]/0[01]\s*$",
            r"^\s+Not automatically fixing this\.", r"^Dirty bit is set", r"^ Automatically removing dirty bit",
            r"^Free cluster summary wrong", r"^\s+Auto-correcting\.", r"^Leaving filesystem unchanged",
            r"^\S+: \d+ files, \d+/\d+ clusters", r"^\s*$", r"^Reclaimed \d+ unused clusters?",
            # a cut between the writes of the two copies of the table; both whole
            r"^FATs differ but appear to be intact", r"^\s*Using first FAT"]


def fsck(img, writing):
    """fsck.fat's verdict: "clean", "harmless" (the dirty flag, the free count,
    lost clusters, a longer cluster chain of a file being written) or
    "damage: ..." with its first findings."""
    out = run(["fsck.fat", "-n", img]).stdout
    lines = out.splitlines()
    bad, harmless, path = [], False, None
    writing = {w.lower() for w in writing}
    for i, l in enumerate(lines):
        if any(re.match(p, l) for p in HARMLESS):
            if not re.match(r"^(fsck\.fat |Leaving|\S+: \d+ files|\s*$)", l):
                harmless = True
            continue
        if l.startswith("/"):
            path = l.strip()
            continue
        if path and path.lower() in writing and re.match(r"^\s+(File size is \d+ bytes, cluster chain length is >|"
                                                          r"Truncating file to)", l):
            harmless = True
            continue
        bad.append((path + ": " if path else "") + l.strip())
    if bad:
        return "damage: " + "; ".join(bad[:3]), out
    return ("harmless" if harmless else "clean"), out


SETUP_LINES = 40


def setup_lines(path):
    try:
        return open(path, encoding="latin-1").read().splitlines()
    except OSError:
        return None


def setup_version(lines):
    """The one version all lines hold, None for a file mixed or cut short."""
    vals = {l.partition(": ")[2] for l in lines}
    if len(lines) != SETUP_LINES or len(vals) != 1 or \
            not all(l.startswith(f"Setting{i}: ") for i, l in enumerate(lines)):
        return None
    return int(vals.pop())


def loaded_setup(main, backup):
    """What the application loads at its start (InitLoadSetupFile): the setup
    file when it has all its lines, else the backup when the setup file is
    there and the backup has all its lines, else the defaults (None)."""
    m = setup_lines(main) if main else None
    if m is not None and len(m) >= SETUP_LINES:
        return setup_version(m), "setup.cfg"
    b = setup_lines(backup) if backup else None
    if m is not None and b is not None and len(b) >= SETUP_LINES:
        return setup_version(b), "setup_bak.cfg"
    return None, "defaults"


def duration(path):
    r = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path])
    try:
        return float(r.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def plays(path):
    """ffprobe opens it and its front camera decodes without an error (a file
    cut a few frames after its start may hold no rear frame yet)."""
    if run(["ffprobe", "-v", "error", path]).returncode != 0:
        return False
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "null", "-"])
    return r.returncode == 0 and not r.stdout.strip()


def unfinished(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return head[:4] == b"RIFF" and head[4:8] == b"\xff\xff\xff\xff"


def check(img, tmp, rec, stage, writing, repaired):
    """What the card holds after a cut (stage "cut") or after the repair."""
    r = {"changed": [], "missing": [], "hidden": [], "unfinished": [], "unplayable": [], "doubled": [],
         "setup": "", "lost_s": 0.0, "notes": []}
    r["fsck"], r["fsck_out"] = fsck(img, writing)
    files = card_files(img)
    lower = {f.lower(): f for f in files}
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    local = {}
    for f in files:
        dest = os.path.join(tmp, f.replace("/", "_"))
        if fetch(img, f, dest):
            local[f] = dest
        else:
            r["notes"].append("unreadable " + f)
    closed = {}
    for t, kind, w in rec.of("closed"):
        closed[w[0][len("/mnt/extsd/"):]] = w[2]
    for f, h in closed.items():
        if f not in local:
            r["missing"].append(f)
        elif sha256(local[f]) != h:
            r["changed"].append(f)
    # The settings: each file holds one whole version, the last one written or the next.
    done = [int(w[0]) for t, k, w in rec.of("setup")]
    last = max(done) if done else 0
    v, source = loaded_setup(local.get("setup.cfg"), local.get("setup_bak.cfg"))
    if v is None or v not in (last, last + 1):
        r["setup"] = f"the camera would load {source}: version {v}, last written {last}"
    elif source != "setup.cfg":
        r["notes"].append(f"settings version {v} from {source}")
    if stage == "cut":
        return r
    recordings = [f for f in files if f.split("/")[0] in ("DRIVING", "EVENT")]
    hashes = {}
    for f in recordings:
        base = f.split("/")[-1]
        if base.startswith(".") or not base.lower().endswith(".avi"):
            r["hidden"].append(f)
            continue
        if f not in local:
            continue
        if unfinished(local[f]):
            r["unfinished"].append(f)
        elif not plays(local[f]):
            r["unplayable"].append(f)
        hashes.setdefault(sha256(local[f]), []).append(f)
    r["doubled"] = [" = ".join(v) for v in hashes.values() if len(v) > 1]
    # Every file the camera named is there; the ones being written lose at most the bound.
    cut_ms = rec.cut_ms
    opens = [(t, w[0][len("/mnt/extsd/"):]) for t, k, w in rec.events if k == "open"]
    for i, (t, f) in enumerate(opens):
        if f in closed:
            continue
        end = opens[i + 1][0] if i + 1 < len(opens) else cut_ms
        expected = max(0.0, (min(end, cut_ms) - t) / 1000.0)
        got = duration(local[f]) if f in local else 0.0
        got = got or 0.0
        lost = max(0.0, expected - got)
        if f not in local and f.lower() not in lower:
            if expected > BOUND_S:
                r["missing"].append(f)
            r["notes"].append(f"gone {f.split('/')[-1]} ({expected:.1f} s)")
        r["lost_s"] = max(r["lost_s"], lost)
    for t, k, w in rec.events:
        if k == "evt-open":
            f = w[0][len("/mnt/extsd/"):]
            if f not in local and cut_ms - t > BOUND_S * 1000:
                r["missing"].append(f)
    return r


def summary(rows):
    n = len(rows)
    if not n:
        return "no cuts yet"
    losses = sorted(float(r["lost_s"]) for r in rows)
    count = lambda k: sum(int(r[k]) for r in rows)
    ok = sum(r["verdict"] == "ok" for r in rows)
    kinds = {}
    for r in rows:
        kinds[r["moment"]] = kinds.get(r["moment"], 0) + 1
    verdicts = {}
    for col in ("fsck_cut", "fsck_repaired"):
        for r in rows:
            key = r[col].split(":")[0]
            verdicts.setdefault(col, {}).setdefault(key, 0)
            verdicts[col][key] += 1
    failed = {}
    for r in rows:
        if r["verdict"] != "ok":
            failed[r["moment"]] = failed.get(r["moment"], 0) + 1
    return "\n".join([
        f"cuts: {n} ({', '.join(f'{k} {v}' for k, v in sorted(kinds.items()))}); passed {ok}, failed {n - ok}"
        + (f" ({', '.join(f'{k} {v}' for k, v in sorted(failed.items()))})" if failed else ""),
        f"files lost: {count('files_lost')}; closed files changed: {count('changed')}; doubled: {count('doubled')}; "
        f"left under a hidden name: {count('hidden')}; unfinished after the repair: {count('unfinished')}; "
        f"not playing: {count('unplayable')}",
        f"video lost (s): median {statistics.median(losses):.2f}, worst {losses[-1]:.2f} "
        f"(bound {BOUND_S:.1f}); over the bound: {sum(l > BOUND_S for l in losses)}",
        f"settings damaged: {count('setup_bad')}; read-only file system: {count('readonly')}",
        "fsck.fat after the cut: " + ", ".join(f"{k} {v}" for k, v in sorted(verdicts['fsck_cut'].items())),
        "fsck.fat after the repair: " + ", ".join(f"{k} {v}" for k, v in sorted(verdicts['fsck_repaired'].items())),
    ])


def read_rows(path):
    if not os.path.exists(path):
        return []
    rows = []
    for line in open(path).read().splitlines()[1:]:
        vals = line.split("\t")
        if len(vals) == len(COLUMNS):
            rows.append(dict(zip(COLUMNS, vals)))
    return rows


def readonly(guest):
    return any(re.search(r"FAT-fs.*(error|read-only|remount)", l, re.I) for l in guest.other)


def one_cut(rig, n, rng, work):
    kind = rng.choices([k for k, _ in KINDS], [w for _, w in KINDS])[0]
    img = os.path.join(work, "card.img")
    subprocess.run(["cp", "--sparse=always", rig.template, img], check=True)
    rec = Guest(rig, img, "record", n, os.path.join(work, "record.log"))
    first = rec.wait_for("open", 180)
    if not first:
        rec.cut()
        return kind, None, "the recording did not start", {}
    t0 = first[0]
    target = None
    if kind in ("random", "repair"):
        target = t0 + rng.uniform(300, 14000)
    elif kind == "file-cut":
        boundary = t0 + FILE_MS * rng.randint(1, 3)
        # Around the cut itself, or around the making of the next file before it.
        target = boundary + (rng.uniform(-400, 200) if rng.random() < 0.7 else -FILE_MS / 2 + rng.uniform(-150, 150))
    elif kind == "clip":
        e = rec.wait_for("evt-open", 30, after=t0)
        base = e[0] if e else t0 + 6000
        target = base + rng.uniform(-EVENT_PRE_MS, EVENT_POST_MS + 1500)
    elif kind == "setup":
        start = t0 + rng.uniform(300, 10000)
        rec.wait_until(start)
        e = rec.wait_for("setup-write", 10, after=int(start))
        writes = [b[0] - a[0] for a, b in zip(rec.of("setup-write"), rec.of("setup"))]
        span = statistics.median(writes) if writes else 30
        target = (e[0] if e else start) + rng.uniform(0, max(5.0, span * 1.2))
    rec.wait_until(target)
    rec.cut()
    at = rec.cut_ms
    writing = {"/" + f for f in open_names(rec)}
    r1 = check(img, os.path.join(work, "files"), rec, "cut", writing, None)
    subprocess.run(["cp", "--sparse=always", img, os.path.join(work, "card-cut.img")], check=True)
    notes = []
    ro = readonly(rec)
    # The start-up repair, cut now and then, then to its end.
    boots = 0
    while True:
        boots += 1
        cut_it = kind == "repair" and boots == 1
        g = Guest(rig, img, "repair", n, os.path.join(work, f"repair{boots}.log"), idle=4 if cut_it else 0)
        if cut_it:
            b = g.wait_for("repair-begin", 120)
            if b:
                # During the repair, or in the seconds after it (what it left
                # to the kernel's write-back).
                g.wait_until(b[0] + (rng.uniform(0, rig.repair_ms * 1.3) if rng.random() < 0.5
                                     else rng.uniform(rig.repair_ms, rig.repair_ms + 3000)))
            g.cut()
            ro = ro or readonly(g)
            notes.append(f"repair cut {g.cut_ms - (b[0] if b else 0):.0f} ms after its start")
            continue
        done = g.finish(600)
        ro = ro or readonly(g)
        rep = g.of("repaired")
        beg = g.of("repair-begin")
        if rep and beg:
            rig.repair_ms = 0.8 * rig.repair_ms + 0.2 * (rep[0][0] - beg[0][0])
        if not done or not g.of("unmounted"):
            notes.append("the repair boot did not end cleanly")
        break
    r2 = check(img, os.path.join(work, "files"), rec, "repaired", writing, None)
    return kind, (at - t0) / 1000.0, (r1, r2, ro, notes), {}


def open_names(rec):
    closed = {w[0] for t, k, w in rec.of("closed")}
    return [w[0][len("/mnt/extsd/"):] for t, k, w in rec.events if k in ("open", "evt-open") and w[0] not in closed]


def row_of(n, kind, at, res, rig, work):
    if res is None or isinstance(res, str):
        row = dict.fromkeys(COLUMNS, "0")
        row.update(cut=str(n), moment=kind, fsck_cut="-", fsck_repaired="-", verdict="FAIL", notes=res or "no result")
        return row
    r1, r2, ro, notes = res
    lost = sorted(set(r1["missing"]) | set(r2["missing"]))
    changed = sorted(set(r1["changed"]) | set(r2["changed"]))
    setup_bad = " ".join(x for x in (r1["setup"], r2["setup"]) if x)
    fails = []
    for what, vals in (("lost", lost), ("changed", changed), ("doubled", r2["doubled"]),
                       ("hidden", r2["hidden"]), ("unfinished", r2["unfinished"]),
                       ("not playing", r2["unplayable"])):
        if vals:
            fails.append(f"{what}: {' '.join(v.split('/')[-1] for v in vals)}")
    if setup_bad:
        fails.append("settings: " + setup_bad)
    for stage, v in (("after the cut", r1["fsck"]), ("after the repair", r2["fsck"])):
        if v.startswith("damage"):
            fails.append(f"fsck {stage}: {v}")
    if ro:
        fails.append("the kernel found the card corrupted (read-only)")
    if r2["lost_s"] > BOUND_S:
        fails.append(f"{r2['lost_s']:.2f} s of video lost")
    row = {"cut": str(n), "moment": kind, "at_s": f"{at:.2f}", "lost_s": f"{r2['lost_s']:.2f}",
           "files_lost": str(len(lost)), "changed": str(len(changed)), "doubled": str(len(r2["doubled"])),
           "hidden": str(len(r2["hidden"])), "unfinished": str(len(r2["unfinished"])),
           "unplayable": str(len(r2["unplayable"])), "setup_bad": "1" if setup_bad else "0",
           "fsck_cut": r1["fsck"].split(":")[0], "fsck_repaired": r2["fsck"].split(":")[0],
           "readonly": "1" if ro else "0", "verdict": "FAIL" if fails else "ok",
           "notes": "; ".join(fails + notes + r1["notes"] + r2["notes"]).replace("\t", " ")}
    if fails:
        keep = os.path.join(rig.dir, "failed", f"{n:04d}")
        os.makedirs(keep, exist_ok=True)
        for f in os.listdir(work):
            if f.endswith(".log") or f.endswith(".img"):
                subprocess.run(["cp", "--sparse=always", os.path.join(work, f), keep], check=True)
        with open(os.path.join(keep, "fsck.txt"), "w") as f:
            f.write(r1["fsck_out"] + "\n---- after the repair\n" + r2["fsck_out"])
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cuts", type=int, default=100)
    ap.add_argument("--lanes", type=int, default=1, help="machines cut side by side")
    ap.add_argument("--build", required=True)
    ap.add_argument("--first", type=int, default=0, help="the first cut's number (and seed), when not after the table's last")
    a = ap.parse_args()
    signal.signal(signal.SIGTERM, end_guests)
    signal.signal(signal.SIGINT, end_guests)
    rig = Rig(a.dir, a.build)
    rig.repair_ms = 300.0
    table = os.path.join(a.dir, "cuts.tsv")
    rows = read_rows(table)
    if not rows:
        with open(table, "w") as f:
            f.write("\t".join(COLUMNS) + "\n")
    first = max([int(r["cut"]) for r in rows] + [0, a.first - 1]) + 1
    numbers = iter(range(first, first + a.cuts))
    lock = threading.Lock()

    def lane(k):
        work = os.path.join(a.dir, "work", f"lane{k}")
        os.makedirs(work, exist_ok=True)
        while True:
            with lock:
                n = next(numbers, None)
            if n is None:
                return
            rng = random.Random(n * 7919)
            try:
                kind, at, res, _ = one_cut(rig, n, rng, work)
                row = row_of(n, kind, at, res, rig, work)
            except Exception as e:  # a cut the rig itself could not run is told, not counted
                with lock:
                    print(f"cut {n:4d}  the rig failed: {e!r}", flush=True)
                continue
            with lock:
                with open(table, "a") as f:
                    f.write("\t".join(row[c] for c in COLUMNS) + "\n")
                print(f"cut {n:4d}  {row['moment']:8s} at {float(row['at_s']):6.2f} s  "
                      f"lost {float(row['lost_s']):5.2f} s  {row['verdict']:4s} {row['notes']}", flush=True)

    threads = [threading.Thread(target=lane, args=(k,)) for k in range(max(1, a.lanes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print()
    print(summary(read_rows(table)))


if __name__ == "__main__":
    main()
