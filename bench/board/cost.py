"""The whole camera's CPU against a plain pipeline doing the same work."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from board import Board, lay_out, proc_cpu_secs, proc_status, set_conf_keys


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

