<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ko_KR">
<context>
    <name>CFileList</name>
    <message>
        <location filename="../filelist.cpp" line="44" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="46" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="48" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="52" />
        <source>Other</source>
        <translation>기타</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="57" />
        <source>Damaged: %1</source>
        <translation>손상됨: %1</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="59" />
        <source>Unfinished (power cut)</source>
        <translation>미완성 (전원 차단)</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="61" />
        <source>Repaired</source>
        <translation>복구됨</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="86" />
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="86" />
        <source>Kind</source>
        <translation>종류</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="86" />
        <source>Length</source>
        <translation>길이</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="86" />
        <source>Cameras</source>
        <translation>카메라</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="86" />
        <source>Status</source>
        <translation>상태</translation>
    </message>
</context>
<context>
    <name>CGraphView</name>
    <message>
        <location filename="../graphview.cpp" line="68" />
        <source>%1 g</source>
        <translation>%1 g</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="73" />
        <source>%1 s</source>
        <translation>%1초</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="106" />
        <location filename="../graphview.cpp" line="107" />
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="115" />
        <source>impact</source>
        <translation>충격</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="115" />
        <source>event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="122" />
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="123" />
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="124" />
        <source>Z</source>
        <translation>Z</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="125" />
        <source>speed</source>
        <translation>속도</translation>
    </message>
</context>
<context>
    <name>CTrackView</name>
    <message>
        <location filename="../trackview.cpp" line="137" />
        <source>No GPS track in this recording</source>
        <translation>이 녹화에는 GPS 경로가 없습니다</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="163" />
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="163" />
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="175" />
        <source>N</source>
        <translation>북</translation>
    </message>
</context>
<context>
    <name>CViewerWindow</name>
    <message>
        <location filename="../mainwindow.cpp" line="190" />
        <source>Dash camera viewer</source>
        <translation>블랙박스 뷰어</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="191" />
        <source>&amp;File</source>
        <translation>파일(&amp;F)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="192" />
        <source>Open card folder…</source>
        <translation>카드 폴더 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="193" />
        <source>Open files…</source>
        <translation>파일 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="194" />
        <source>Save span as MP4 (both cameras)…</source>
        <translation>구간을 MP4로 저장 (두 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="195" />
        <source>Save span as MP4 (front camera)…</source>
        <translation>구간을 MP4로 저장 (전방 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="196" />
        <source>Save picture as PNG…</source>
        <translation>현재 화면을 PNG로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="197" />
        <source>Save track as GPX…</source>
        <translation>경로를 GPX로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="198" />
        <source>Save G-sensor as CSV…</source>
        <translation>G센서를 CSV로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="199" />
        <source>Map tile folder…</source>
        <translation>지도 타일 폴더…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="200" />
        <source>Quit</source>
        <translation>끝내기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="201" />
        <source>&amp;Play</source>
        <translation>재생(&amp;P)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="202" />
        <location filename="../mainwindow.cpp" line="217" />
        <source>Pause</source>
        <translation>일시 정지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="202" />
        <location filename="../mainwindow.cpp" line="217" />
        <source>Play</source>
        <translation>재생</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="203" />
        <source>Back 5 seconds</source>
        <translation>5초 뒤로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="204" />
        <source>Forward 5 seconds</source>
        <translation>5초 앞으로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="205" />
        <location filename="../mainwindow.cpp" line="222" />
        <source>Previous frame</source>
        <translation>이전 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="206" />
        <location filename="../mainwindow.cpp" line="223" />
        <source>Next frame</source>
        <translation>다음 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="207" />
        <source>Previous file</source>
        <translation>이전 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="208" />
        <source>Next file</source>
        <translation>다음 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="209" />
        <source>Mark span start</source>
        <translation>구간 시작 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="210" />
        <source>Mark span end</source>
        <translation>구간 끝 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="211" />
        <source>&amp;View</source>
        <translation>보기(&amp;V)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="212" />
        <source>Swap cameras</source>
        <translation>카메라 바꾸기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="213" />
        <source>&amp;Language</source>
        <translation>언어(&amp;L)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="218" />
        <source>Previous</source>
        <translation>이전</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="219" />
        <source>Next</source>
        <translation>다음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="220" />
        <source>◀|</source>
        <translation>◀|</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="221" />
        <source>|▶</source>
        <translation>|▶</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="224" />
        <source>Speed</source>
        <translation>속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="228" />
        <source>Side by side</source>
        <translation>나란히</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="228" />
        <source>Inset</source>
        <translation>작은 화면</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="234" />
        <source>All recordings</source>
        <translation>모든 녹화</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="234" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="234" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="234" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="237" />
        <source>G-sensor and speed</source>
        <translation>G센서와 속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="238" />
        <source>Track</source>
        <translation>경로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="239" />
        <source>Span: %1 – %2</source>
        <translation>구간: %1 – %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="240" />
        <source>start</source>
        <translation>처음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="241" />
        <source>end</source>
        <translation>끝</translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="293" />
        <source>%n recording(s) in %1</source>
        <translation><numerusform>%1 안의 녹화 파일 %n개</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="299" />
        <source>%n recording(s)</source>
        <translation><numerusform>녹화 파일 %n개</numerusform></translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="324" />
        <source>%1 cannot be played: %2</source>
        <translation>%1 파일을 재생할 수 없습니다: %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="429" />
        <source>No recording is open</source>
        <translation>열린 녹화가 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="440" />
        <location filename="../mainwindow.cpp" line="447" />
        <location filename="../mainwindow.cpp" line="468" />
        <source>Saved %1</source>
        <translation>%1 저장됨</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="447" />
        <location filename="../mainwindow.cpp" line="468" />
        <source>Cannot save %1</source>
        <translation>%1 파일을 저장할 수 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="485" />
        <source>Open card folder</source>
        <translation>카드 폴더 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="492" />
        <source>Open files</source>
        <translation>파일 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="492" />
        <source>Recordings (*.avi *.AVI)</source>
        <translation>녹화 파일 (*.avi *.AVI)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="499" />
        <source>Save span as MP4</source>
        <translation>구간을 MP4로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="507" />
        <source>Save picture</source>
        <translation>사진 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="514" />
        <source>Save track</source>
        <translation>경로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="521" />
        <source>Save G-sensor</source>
        <translation>G센서 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="527" />
        <source>Map tile folder (z/x/y.png)</source>
        <translation>지도 타일 폴더 (z/x/y.png)</translation>
    </message>
</context>
</TS>