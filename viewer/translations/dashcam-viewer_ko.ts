<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ko_KR">
<context>
    <name>CFileList</name>
    <message>
        <location filename="../filelist.cpp" line="45" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="46" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="47" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="50" />
        <source>Other</source>
        <translation>기타</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="56" />
        <source>Damaged: %1</source>
        <translation>손상됨: %1</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="58" />
        <source>Unfinished (power cut)</source>
        <translation>미완성 (전원 차단)</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="60" />
        <source>Repaired</source>
        <translation>복구됨</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="88" />
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="88" />
        <source>Kind</source>
        <translation>종류</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="88" />
        <source>Length</source>
        <translation>길이</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="88" />
        <source>Cameras</source>
        <translation>카메라</translation>
    </message>
    <message>
        <location filename="../filelist.cpp" line="88" />
        <source>Status</source>
        <translation>상태</translation>
    </message>
</context>
<context>
    <name>CGraphView</name>
    <message>
        <location filename="../graphview.cpp" line="75" />
        <source>%1 g</source>
        <translation>%1 g</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="80" />
        <source>%1 s</source>
        <translation>%1초</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="111" />
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="117" />
        <source>impact</source>
        <translation>충격</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="117" />
        <source>event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="124" />
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="124" />
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <location filename="../graphview.cpp" line="125" />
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
        <location filename="../trackview.cpp" line="147" />
        <source>No GPS track in this recording</source>
        <translation>이 녹화에는 GPS 경로가 없습니다</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="172" />
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="172" />
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <location filename="../trackview.cpp" line="184" />
        <source>N</source>
        <translation>북</translation>
    </message>
</context>
<context>
    <name>CViewerWindow</name>
    <message>
        <location filename="../mainwindow.cpp" line="179" />
        <source>Dash camera viewer</source>
        <translation>블랙박스 뷰어</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="180" />
        <source>&amp;File</source>
        <translation>파일(&amp;F)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="181" />
        <source>Open card folder…</source>
        <translation>카드 폴더 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="182" />
        <source>Open files…</source>
        <translation>파일 열기…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="183" />
        <source>Save span as MP4 (both cameras)…</source>
        <translation>구간을 MP4로 저장 (두 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="184" />
        <source>Save span as MP4 (front camera)…</source>
        <translation>구간을 MP4로 저장 (전방 카메라)…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="185" />
        <source>Save picture as PNG…</source>
        <translation>현재 화면을 PNG로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="186" />
        <source>Save track as GPX…</source>
        <translation>경로를 GPX로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="187" />
        <source>Save G-sensor as CSV…</source>
        <translation>G센서를 CSV로 저장…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="188" />
        <source>Map tile folder…</source>
        <translation>지도 타일 폴더…</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="189" />
        <source>Quit</source>
        <translation>끝내기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="190" />
        <source>&amp;Play</source>
        <translation>재생(&amp;P)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="191" />
        <location filename="../mainwindow.cpp" line="206" />
        <source>Pause</source>
        <translation>일시 정지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="191" />
        <location filename="../mainwindow.cpp" line="206" />
        <source>Play</source>
        <translation>재생</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="192" />
        <source>Back 5 seconds</source>
        <translation>5초 뒤로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="193" />
        <source>Forward 5 seconds</source>
        <translation>5초 앞으로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="194" />
        <location filename="../mainwindow.cpp" line="211" />
        <source>Previous frame</source>
        <translation>이전 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="195" />
        <location filename="../mainwindow.cpp" line="212" />
        <source>Next frame</source>
        <translation>다음 프레임</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="196" />
        <source>Previous file</source>
        <translation>이전 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="197" />
        <source>Next file</source>
        <translation>다음 파일</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="198" />
        <source>Mark span start</source>
        <translation>구간 시작 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="199" />
        <source>Mark span end</source>
        <translation>구간 끝 표시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="200" />
        <source>&amp;View</source>
        <translation>보기(&amp;V)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="201" />
        <source>Swap cameras</source>
        <translation>카메라 바꾸기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="202" />
        <source>&amp;Language</source>
        <translation>언어(&amp;L)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="207" />
        <source>Previous</source>
        <translation>이전</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="208" />
        <source>Next</source>
        <translation>다음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="209" />
        <source>◀|</source>
        <translation>◀|</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="210" />
        <source>|▶</source>
        <translation>|▶</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="213" />
        <source>Speed</source>
        <translation>속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="217" />
        <source>Side by side</source>
        <translation>나란히</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="217" />
        <source>Inset</source>
        <translation>작은 화면</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="223" />
        <source>All recordings</source>
        <translation>모든 녹화</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="223" />
        <source>Continuous</source>
        <translation>상시</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="223" />
        <source>Event</source>
        <translation>이벤트</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="223" />
        <source>Parking motion</source>
        <translation>주차 동작 감지</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="226" />
        <source>G-sensor and speed</source>
        <translation>G센서와 속도</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="227" />
        <source>Track</source>
        <translation>경로</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="228" />
        <source>Span: %1 – %2</source>
        <translation>구간: %1 – %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="229" />
        <source>start</source>
        <translation>처음</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="229" />
        <source>end</source>
        <translation>끝</translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="265" />
        <source>%n recording(s) in %1</source>
        <translation><numerusform>%1 안의 녹화 파일 %n개</numerusform></translation>
    </message>
    <message numerus="yes">
        <location filename="../mainwindow.cpp" line="271" />
        <source>%n recording(s)</source>
        <translation><numerusform>녹화 파일 %n개</numerusform></translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="297" />
        <source>%1 cannot be played: %2</source>
        <translation>%1 파일을 재생할 수 없습니다: %2</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="413" />
        <source>No recording is open</source>
        <translation>열린 녹화가 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="424" />
        <location filename="../mainwindow.cpp" line="432" />
        <location filename="../mainwindow.cpp" line="446" />
        <location filename="../mainwindow.cpp" line="460" />
        <source>Saved %1</source>
        <translation>%1 저장됨</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="432" />
        <location filename="../mainwindow.cpp" line="446" />
        <location filename="../mainwindow.cpp" line="460" />
        <source>Cannot save %1</source>
        <translation>%1 파일을 저장할 수 없습니다</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="471" />
        <source>Open card folder</source>
        <translation>카드 폴더 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="478" />
        <source>Open files</source>
        <translation>파일 열기</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="478" />
        <source>Recordings (*.avi *.AVI)</source>
        <translation>녹화 파일 (*.avi *.AVI)</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="485" />
        <source>Save span as MP4</source>
        <translation>구간을 MP4로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="493" />
        <source>Save picture</source>
        <translation>사진 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="500" />
        <source>Save track</source>
        <translation>경로 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="507" />
        <source>Save G-sensor</source>
        <translation>G센서 저장</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="514" />
        <source>Map tile folder (z/x/y.png)</source>
        <translation>지도 타일 폴더 (z/x/y.png)</translation>
    </message>
</context>
</TS>