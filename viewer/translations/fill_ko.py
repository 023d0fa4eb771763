#!/usr/bin/env python3
"""Fills the Korean texts into translations/dashcam-viewer_ko.ts after lupdate
(lupdate -no-obsolete *.cpp *.h -ts translations/dashcam-viewer_ko.ts)."""
import re
import sys
import xml.etree.ElementTree as ET

KO = {
    "%1 cannot be played: %2": "%1 파일을 재생할 수 없습니다: %2",
    "%1 g": "%1 g", "%1 km": "%1 km", "%1 km/h": "%1 km/h", "%1 m": "%1 m", "%1 s": "%1초",
    "%n recording(s)": "녹화 파일 %n개",
    "%n recording(s) in %1": "%1 안의 녹화 파일 %n개",
    "&File": "파일(&F)", "&Language": "언어(&L)", "&Play": "재생(&P)", "&View": "보기(&V)",
    "All recordings": "모든 녹화", "Back 5 seconds": "5초 뒤로", "Cameras": "카메라",
    "Cannot save %1": "%1 파일을 저장할 수 없습니다", "Continuous": "상시", "Damaged: %1": "손상됨: %1",
    "Dash camera viewer": "블랙박스 뷰어", "Event": "이벤트", "Forward 5 seconds": "5초 앞으로",
    "G-sensor and speed": "G센서와 속도", "Inset": "작은 화면", "Kind": "종류", "Length": "길이",
    "Map tile folder (z/x/y.png)": "지도 타일 폴더 (z/x/y.png)", "Map tile folder…": "지도 타일 폴더…",
    "Mark span end": "구간 끝 표시", "Mark span start": "구간 시작 표시", "N": "북",
    "Next": "다음", "Next file": "다음 파일", "Next frame": "다음 프레임",
    "No GPS track in this recording": "이 녹화에는 GPS 경로가 없습니다",
    "No recording is open": "열린 녹화가 없습니다", "Open card folder": "카드 폴더 열기",
    "Open card folder…": "카드 폴더 열기…", "Open files": "파일 열기", "Open files…": "파일 열기…",
    "Other": "기타", "Parking motion": "주차 동작 감지", "Pause": "일시 정지", "Play": "재생",
    "Previous": "이전", "Previous file": "이전 파일", "Previous frame": "이전 프레임", "Quit": "끝내기",
    "Recordings (*.avi *.AVI)": "녹화 파일 (*.avi *.AVI)", "Repaired": "복구됨",
    "Save G-sensor": "G센서 저장", "Save G-sensor as CSV…": "G센서를 CSV로 저장…",
    "Save picture": "사진 저장", "Save picture as PNG…": "현재 화면을 PNG로 저장…",
    "Save span as MP4": "구간을 MP4로 저장", "Save span as MP4 (both cameras)…": "구간을 MP4로 저장 (두 카메라)…",
    "Save span as MP4 (front camera)…": "구간을 MP4로 저장 (전방 카메라)…", "Save track": "경로 저장",
    "Save track as GPX…": "경로를 GPX로 저장…", "Saved %1": "%1 저장됨", "Side by side": "나란히",
    "Span: %1 – %2": "구간: %1 – %2", "Speed": "속도", "Status": "상태", "Swap cameras": "카메라 바꾸기",
    "Time": "시간", "Track": "경로", "Unfinished (power cut)": "미완성 (전원 차단)",
    "X": "X", "Y": "Y", "Z": "Z", "end": "끝", "event": "이벤트", "impact": "충격", "speed": "속도",
    "start": "처음", "|▶": "|▶", "◀|": "◀|",
    "%1 s front, %2 s rear": "전방 %1초, 후방 %2초", "Power cut: %1": "전원 차단: %1",
    "Cut short: %1 of %2 s": "잘린 파일: %2초 중 %1", "Damaged: %n KB unreadable": "손상됨: %n KB 읽을 수 없음",
    "%1: %2": "%1: %2", "Drive data: %1 of %2 files": "주행 데이터: %2개 중 %1개 파일",
    "%1 exists already": "%1 파일이 이미 있습니다",
    "The span could not be saved as MP4.": "구간을 MP4로 저장할 수 없습니다.",
    "%1 mph": "%1 mph", "Speed in km/h": "속도 km/h", "Speed in mph": "속도 mph",
    "Front only": "전방만", "Rear only": "후방만",
    "Protect (move to EVENT)": "보호 (EVENT로 이동)", "Protect a copy (copy to EVENT)": "사본 보호 (EVENT로 복사)",
    "Delete…": "삭제…", "Back up the selected recordings…": "선택한 녹화 백업…",
    "Back up all recordings…": "모든 녹화 백업…", "The recording could not be protected.": "녹화를 보호할 수 없습니다.",
    "Protected: %1": "보호됨: %1", "Delete %1 for good?": "%1 파일을 완전히 삭제할까요?", "Deleted %1": "%1 삭제됨",
    "Backing up: %1 of %2": "백업 중: %2개 중 %1개",
    "%1 recordings backed up to %2, each copy checked": "녹화 %1개를 %2에 백업하고 사본을 모두 확인했습니다",
    "%1 of %2 recordings could not be backed up.": "녹화 %2개 중 %1개를 백업할 수 없습니다.",
    "The recording could not be deleted.": "녹화를 삭제할 수 없습니다.", "Back up to folder": "백업할 폴더",
    "!": "!", "S": "출", "E": "도", "Map tiles from an MBTiles file…": "MBTiles 파일의 지도 타일…",
    "Map tiles (MBTiles)": "지도 타일 (MBTiles)", "MBTiles (*.mbtiles)": "MBTiles (*.mbtiles)",
    "The map tiles could not be read.": "지도 타일을 읽을 수 없습니다.",
    "the span is empty or negative": "구간이 비어 있거나 거꾸로입니다", "no camera chosen": "고른 카메라가 없습니다",
    "the file has no rear camera": "이 파일에는 후방 카메라가 없습니다", "the file has no pictures": "이 파일에는 영상이 없습니다",
    "no pictures in the span": "구간에 영상이 없습니다",
    "The span begins at %1 s, after the end of the file (%2 s)": "구간이 %1초에서 시작하는데, 파일은 %2초에 끝납니다",
    "%1 cannot be opened": "%1 파일을 열 수 없습니다",
    "A save is still running": "저장이 아직 진행 중입니다",
    "Saved %1 (records that could not be read: %2)": "%1 저장됨 (읽을 수 없는 기록: %2)", "Saving %1…": "%1 저장 중…",
}

path = sys.argv[1] if len(sys.argv) > 1 else "translations/dashcam-viewer_ko.ts"
tree = ET.parse(path)
root = tree.getroot()
root.set("language", "ko_KR")
missing = []
for message in root.iter("message"):
    source = message.find("source").text
    tr = message.find("translation")
    if source not in KO:
        missing.append(source)
        continue
    tr.attrib.pop("type", None)
    if message.get("numerus") == "yes":
        for child in list(tr):
            tr.remove(child)
        tr.text = None
        form = ET.SubElement(tr, "numerusform")
        form.text = KO[source]
    else:
        tr.text = KO[source]
tree.write(path, encoding="utf-8", xml_declaration=True)
if missing:
    sys.exit("no Korean text for: " + ", ".join(missing))
