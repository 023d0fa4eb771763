"""What a recording holds, read with ffprobe: per stream its pictures and
ends, and whether the file was closed."""

import json
import os
import subprocess

FPS = 30.0
FRAME = 1.0 / FPS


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

