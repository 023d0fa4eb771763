<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ko_KR">
<context>
    <name>CFileList</name>
    <message>
        <location filename="../filelist.cpp" line="79" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="81" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="83" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="87" />
        <source>Other</source>
        <translation>기타</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="92" />
        <source>Damaged: %1</source>
        <translation>손상됨: %1</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="93" />
        <source>%1 s front, %2 s rear</source>
        <translation>전방 %1초, 후방 %2초</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="94" />
        <source>%1 s</source>
        <translation>%1초</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="97" />
        <source>Power cut: %1</source>
        <translation>전원 차단: %1</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="99" />
        <source>Cut short: %1 of %2 s</source>
        <translation>잘린 파일: %2초 중 %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../filelist.cpp" line="101" />
        <source>Damaged: %n KB unreadable</source>
        <translation><numerusform>손상됨: %n KB 읽을 수 없음</numerusform></translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="104" />
        <source>Unfinished (power cut)</source>
        <translation>미완성 (전원 차단)</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="110" />
        <source>Repaired</source>
        <translation>복구됨</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="191" />
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="191" />
        <source>Kind</source>
        <translation>종류</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="191" />
        <source>Length</source>
        <translation>길이</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="191" />
        <source>Cameras</source>
        <translation>카메라</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="191" />
        <source>Status</source>
        <translation>상태</translation>
    </message>
</context>
<context>
    <name>CGraphView</name>
    <message>
        <location filename="../graphview.cpp" line="73" />
        <location filename="../graphview.cpp" line="103" />
        <source>%1 g</source>
        <translation>%1 g</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="106" />
        <location filename="../graphview.cpp" line="111" />
        <source>%1 s</source>
        <translation>%1초</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="74" />
        <location filename="../graphview.cpp" line="115" />
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="115" />
        <source>%1 mph</source>
        <translation>%1 mph</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="163" />
        <source>impact</source>
        <translation>충격</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="163" />
        <source>event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="173" />
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="174" />
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="175" />
        <source>Z</source>
        <translation>Z</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="176" />
        <source>speed</source>
        <translation>속도</translation>
    </message>
</context>
<context>
    <name>CTrackView</name>
    <message>
        <location filename="../trackview.cpp" line="165" />
        <source>No GPS track in this recording</source>
        <translation>이 녹화에는 GPS 경로가 없습니다</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="192" />
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="192" />
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="204" />
        <source>N</source>
        <translation>북</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="229" />
        <source>!</source>
        <translation>!</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="230" />
        <source>S</source>
        <translation>출</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="231" />
        <source>E</source>
        <translation>도</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="238" />
        <source>%1 mph</source>
        <translation>%1 mph</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="238" />
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="246" />
        <source>speed</source>
        <translation>속도</translation>
    </message>
</context>
<context>
    <name>CViewerWindow</name>
    <message>
        <location filename="../mainwindow.cpp" line="273" />
        <source>Dash camera viewer</source>
        <translation>블랙박스 뷰어</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="274" />
        <source>&amp;File</source>
        <translation>파일(&amp;F)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="275" />
        <source>Open card folder…</source>
        <translation>카드 폴더 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="276" />
        <source>Open files…</source>
        <translation>파일 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="277" />
        <source>Save span as MP4 (both cameras)…</source>
        <translation>구간을 MP4로 저장 (두 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="278" />
        <source>Save span as MP4 (front camera)…</source>
        <translation>구간을 MP4로 저장 (전방 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="279" />
        <source>Save picture as PNG…</source>
        <translation>현재 화면을 PNG로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="280" />
        <source>Save track as GPX…</source>
        <translation>경로를 GPX로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="281" />
        <source>Save G-sensor as CSV…</source>
        <translation>G센서를 CSV로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="282" />
        <source>Map tile folder…</source>
        <translation>지도 타일 폴더…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="283" />
        <source>Map tiles from an MBTiles file…</source>
        <translation>MBTiles 파일의 지도 타일…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="284" />
        <source>Protect (move to EVENT)</source>
        <translation>보호 (EVENT로 이동)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="285" />
        <source>Protect a copy (copy to EVENT)</source>
        <translation>사본 보호 (EVENT로 복사)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="286" />
        <source>Delete…</source>
        <translation>삭제…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="287" />
        <source>Back up the selected recordings…</source>
        <translation>선택한 녹화 백업…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="288" />
        <source>Back up all recordings…</source>
        <translation>모든 녹화 백업…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="289" />
        <source>Quit</source>
        <translation>끝내기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="290" />
        <source>&amp;Play</source>
        <translation>재생(&amp;P)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="291" />
        <location filename="../mainwindow.cpp" line="310" />
        <source>Pause</source>
        <translation>일시 정지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="291" />
        <location filename="../mainwindow.cpp" line="310" />
        <source>Play</source>
        <translation>재생</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="292" />
        <source>Back 5 seconds</source>
        <translation>5초 뒤로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="293" />
        <source>Forward 5 seconds</source>
        <translation>5초 앞으로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="294" />
        <location filename="../mainwindow.cpp" line="315" />
        <source>Previous frame</source>
        <translation>이전 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="295" />
        <location filename="../mainwindow.cpp" line="316" />
        <source>Next frame</source>
        <translation>다음 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="296" />
        <source>Previous file</source>
        <translation>이전 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="297" />
        <source>Next file</source>
        <translation>다음 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="298" />
        <source>Mark span start</source>
        <translation>구간 시작 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="299" />
        <source>Mark span end</source>
        <translation>구간 끝 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="300" />
        <source>&amp;View</source>
        <translation>보기(&amp;V)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="301" />
        <source>Swap cameras</source>
        <translation>카메라 바꾸기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="302" />
        <source>Speed in km/h</source>
        <translation>속도 km/h</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="303" />
        <source>Speed in mph</source>
        <translation>속도 mph</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="306" />
        <source>&amp;Language</source>
        <translation>언어(&amp;L)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="311" />
        <source>Previous</source>
        <translation>이전</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="312" />
        <source>Next</source>
        <translation>다음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="313" />
        <source>◀|</source>
        <translation>◀|</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="314" />
        <source>|▶</source>
        <translation>|▶</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="317" />
        <source>Speed</source>
        <translation>속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="321" />
        <source>Side by side</source>
        <translation>나란히</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="321" />
        <source>Inset</source>
        <translation>작은 화면</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="321" />
        <source>Front only</source>
        <translation>전방만</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="321" />
        <source>Rear only</source>
        <translation>후방만</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="327" />
        <source>All recordings</source>
        <translation>모든 녹화</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="327" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="327" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="327" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="330" />
        <source>G-sensor and speed</source>
        <translation>G센서와 속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="331" />
        <source>Track</source>
        <translation>경로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="332" />
        <source>Span: %1 – %2</source>
        <translation>구간: %1 – %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="333" />
        <source>start</source>
        <translation>처음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="334" />
        <source>end</source>
        <translation>끝</translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="407" />
        <source>%n recording(s) in %1</source>
        <translation><numerusform>%1 안의 녹화 파일 %n개</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="415" />
        <source>%n recording(s)</source>
        <translation><numerusform>녹화 파일 %n개</numerusform></translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="454" />
        <source>%1 cannot be played: %2</source>
        <translation>%1 파일을 재생할 수 없습니다: %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="534" />
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="636" />
        <source>Drive data: %1 of %2 files</source>
        <translation>주행 데이터: %2개 중 %1개 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="672" />
        <location filename="../mainwindow.cpp" line="723" />
        <source>No recording is open</source>
        <translation>열린 녹화가 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="71" />
        <location filename="../mainwindow.cpp" line="680" />
        <source>%1 exists already</source>
        <translation>%1 파일이 이미 있습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="695" />
        <location filename="../mainwindow.cpp" line="703" />
        <location filename="../mainwindow.cpp" line="742" />
        <source>Saved %1</source>
        <translation>%1 저장됨</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="961" />
        <source>Map tiles (MBTiles)</source>
        <translation>지도 타일 (MBTiles)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="961" />
        <source>MBTiles (*.mbtiles)</source>
        <translation>MBTiles (*.mbtiles)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="964" />
        <source>The map tiles could not be read.</source>
        <translation>지도 타일을 읽을 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="693" />
        <location filename="../mainwindow.cpp" line="705" />
        <location filename="../mainwindow.cpp" line="745" />
        <source>Cannot save %1</source>
        <translation>%1 파일을 저장할 수 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="56" />
        <source>the span is empty or negative</source>
        <translation>구간이 비어 있거나 거꾸로입니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="57" />
        <source>no camera chosen</source>
        <translation>고른 카메라가 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="58" />
        <source>the file has no rear camera</source>
        <translation>이 파일에는 후방 카메라가 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="59" />
        <source>the file has no pictures</source>
        <translation>이 파일에는 영상이 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="60" />
        <source>no pictures in the span</source>
        <translation>구간에 영상이 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="73" />
        <source>The span begins at %1 s, after the end of the file (%2 s)</source>
        <translation>구간이 %1초에서 시작하는데, 파일은 %2초에 끝납니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="76" />
        <source>%1 cannot be opened</source>
        <translation>%1 파일을 열 수 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="200" />
        <location filename="../mainwindow.cpp" line="929" />
        <source>The span could not be saved as MP4.</source>
        <translation>구간을 MP4로 저장할 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="210" />
        <source>The recording could not be protected.</source>
        <translation>녹화를 보호할 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="723" />
        <source>A save is still running</source>
        <translation>저장이 아직 진행 중입니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="743" />
        <source>Saved %1 (records that could not be read: %2)</source>
        <translation>%1 저장됨 (읽을 수 없는 기록: %2)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="748" />
        <source>Saving %1…</source>
        <translation>%1 저장 중…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="786" />
        <source>Protected: %1</source>
        <translation>보호됨: %1</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="794" />
        <source>Delete %1 for good?</source>
        <translation>%1 파일을 완전히 삭제할까요?</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="806" />
        <source>Deleted %1</source>
        <translation>%1 삭제됨</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="834" />
        <source>Backing up: %1 of %2</source>
        <translation>백업 중: %2개 중 %1개</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="841" />
        <source>%1 recordings backed up to %2, each copy checked</source>
        <translation>녹화 %1개를 %2에 백업하고 사본을 모두 확인했습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="843" />
        <source>%1 of %2 recordings could not be backed up.</source>
        <translation>녹화 %2개 중 %1개를 백업할 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="855" />
        <source>The recording could not be deleted.</source>
        <translation>녹화를 삭제할 수 없습니다.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="868" />
        <source>Back up to folder</source>
        <translation>백업할 폴더</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="903" />
        <source>%1 mph</source>
        <translation>%1 mph</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="903" />
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="912" />
        <source>Open card folder</source>
        <translation>카드 폴더 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="919" />
        <source>Open files</source>
        <translation>파일 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="919" />
        <source>Recordings (*.avi *.AVI)</source>
        <translation>녹화 파일 (*.avi *.AVI)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="926" />
        <source>Save span as MP4</source>
        <translation>구간을 MP4로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="934" />
        <source>Save picture</source>
        <translation>사진 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="941" />
        <source>Save track</source>
        <translation>경로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="948" />
        <source>Save G-sensor</source>
        <translation>G센서 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="954" />
        <source>Map tile folder (z/x/y.png)</source>
        <translation>지도 타일 폴더 (z/x/y.png)</translation>
    </message>
</context>
</TS>