// The viewer on recordings the media library made: the list of a card
// folder, pictures at a time, the track, the graph, the exports, damaged
// files and the Korean texts.
#include <QComboBox>
#include <QMenuBar>
#include <QScreen>
#include <QMimeData>
#include <QProcess>
#include <QBuffer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <quenor/reader.h>

#include "avireader.h"
#include "filelist.h"
#include "fixture.h"
#include "graphview.h"
#include "mainwindow.h"
#include "playercore.h"
#include "repair.h"
#include "seekbar.h"
#include "support.h"
#include "trackview.h"
#include "videoview.h"

namespace {

// The reference picture, decoded by the library's reader and not by the player under test. QImage
// only wraps the buffer of img, which dies on return, so the deep copy is needed; the row length
// is given because QImage otherwise expects rows padded to four bytes. A failure gives a null
// image, and two null images compare equal, so a comparison should also rule out null.
QImage decodedFrame(const QString& path, int camera, int frame) {
    quenor::reader::Image img;
    if (!quenor::reader::decodeFrame(path.toStdString(), camera, frame, img))
        return {};
    return QImage(img.rgb.data(), img.width, img.height, img.width * 3, QImage::Format_RGB888).copy();
}

// The type ffprobe gives each stream of a file, in order.
std::vector<std::string> ffprobeStreamTypes(const QString& file) {
    // The csv option leaves the bare type on each line. If ffprobe cannot run, the list is empty
    // and the caller's comparison fails, so no error is returned here.
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_type"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    p.waitForFinished(60000);
    std::vector<std::string> types;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            types.push_back(line.trimmed().toStdString());
    return types;
}

// ffprobe's start time and duration of each stream of a file, with its type.
struct ProbedStream {
    QString type;
    double start = 0, duration = 0;
};
QVector<ProbedStream> ffprobeStreams(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_type,start_time,duration"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), file});
    p.waitForFinished(60000);
    QVector<ProbedStream> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() >= 3)
            out.push_back({QString::fromLatin1(f[0]), f[1].toDouble(), f[2].toDouble()});
    }
    return out;
}

// The index is what playEntry, itemOf, protectEntry and deleteEntry take. It holds only for the
// list it was looked up in, so the tests look it up again after the list has changed. Paths are
// compared as plain strings, and -1 means not listed.
int entryOf(const QVector<RecordingEntry>& entries, const QString& path) {
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].path == path)
            return i;
    return -1;
}

} // namespace

// Runs the viewer's classes and its program against the fixture's recordings. Qt Test calls the
// private slots in the order declared here, initTestCase first, and runs none of the others if
// that one fails; a slot ending in _data supplies the rows for the slot it is named after. The
// tests share only the card and the cut files, and each builds its own window, player or view. One
// that changes a recording works on a copy in a temporary folder, because later tests read the
// same originals.
class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void folderListsKindsTimesLengthsAndFaults();
    void recordingNames_data();
    void recordingNames();
    void repairedFileIsMarked();
    void headerSummaryOfCraftedFiles_data();
    void headerSummaryOfCraftedFiles();
    void seekShowsThePictureOfThatTime_data();
    void seekShowsThePictureOfThatTime();
    void frameStepsAndPlayKeepBothCamerasInStep();
    void driveIsOneTimeLineWithItsTrack();
    void graphHoldsTheSamplesAndMarks();
    void savedMp4HasTwoVideoTracksAndPlays();
    void headlessExportReportsBadFilesAndSpans_data();
    void headlessExportReportsBadFilesAndSpans();
    void gpxAndCsvAsQuenorRead();
    void damagedFileIsListedAndOthersPlay();
    void koreanTextsAndSwitchBack();
    void shortcutsDriveThePlayer();
    void dropOpensAFolderOrFiles();
    void tilesFromALocalFolderUnderTheTrack();
    void walkFindsWhatEachFileHolds_data();
    void walkFindsWhatEachFileHolds();
    void powerCutFilePlaysWhatItHolds();
    void damageIsMarkedInTheFirstColumn();
    void exportedCamerasAndSoundStartTogether_data();
    void exportedCamerasAndSoundStartTogether();
    void exportWritesOnlyAFileItCreates_data();
    void exportWritesOnlyAFileItCreates();
    void openingAFileShowsAndPlaysIt();
    void windowOffersANameAndReplacesOnlyWhenAsked();
    void dateTimeAndSpeedOfThePictureShown();
    void oneCameraAloneOrBoth();
    void speedAxisReachesEverySpeed();
    void windowFitsSmallScreens();
    void protectDeleteAndBackUp();
    void mapFromMbtilesZoomsPansAndPins();

private:
    // Points at the fixture's static card, so it is not owned here and stays valid until the
    // program ends.
    const ViewerCard* m_card = nullptr;
};

// The first call records the drive. Two files are the least that will do, since later tests use
// drive[1] for the step from one file to the next.
void TestViewer::initTestCase() {
    m_card = &viewerCard();
    QVERIFY2(!m_card->folder.isEmpty(), "the library made no recordings");
    QVERIFY(m_card->drive.size() >= 2);
}

void TestViewer::folderListsKindsTimesLengthsAndFaults() {
    const QVector<RecordingEntry> entries = scanFolder(m_card->folder);
    // The drive, the event clip, the garbage and the cut file.
    QCOMPARE(entries.size(), m_card->drive.size() + 3);
    // Equal starts are allowed; only an older entry ahead of a newer one fails.
    for (int i = 1; i < entries.size(); ++i)
        QVERIFY2(entries[i - 1].start >= entries[i].start, "newest first");
    for (const QString& f : m_card->drive) {
        const int i = entryOf(entries, f);
        QVERIFY(i >= 0);
        const RecordingEntry& e = entries[i];
        QCOMPARE(e.kind, RecordingKind::Continuous);
        QCOMPARE(e.start.date(), QDate(2024, 1, 31));
        QCOMPARE(e.cameras, 2);
        QVERIFY(e.sound);
        QVERIFY(e.playable());
        QVERIFY(!e.repaired);
        // The length the header gives is the one a player finds.
        const auto read = quenor::reader::read(f.toStdString());
        // The limit is a little over two pictures at 15 per second (0.133 s), so the header may
        // differ from the counted span by that much and no more.
        QVERIFY(std::fabs(e.durationSecs - read.video(0)->spanSecs) < 0.15);
    }
    const int evt = entryOf(entries, m_card->folder + QStringLiteral("/EVENT/EVT_20240131_120001_2.avi"));
    QVERIFY(evt >= 0);
    QCOMPARE(entries[evt].kind, RecordingKind::Event);
    QCOMPARE(entries[evt].start, QDateTime(QDate(2024, 1, 31), QTime(12, 0, 1)));
    // The garbage file is listed like the others, but as not playable. Its name still gives it a
    // date, which puts it under the same day below.
    const int bad = entryOf(entries, m_card->damaged);
    QVERIFY(bad >= 0);
    QVERIFY(!entries[bad].playable());

    // The list groups by day and filters by kind.
    CFileList list;
    // One day row holds everything, because each name on the card carries 31 January 2024.
    list.setEntries(entries);
    QCOMPARE(list.topLevelItemCount(), 1);
    QCOMPARE(list.topLevelItem(0)->childCount(), entries.size());
    QVERIFY(list.itemOf(bad)->text(4).contains(QStringLiteral("Damaged")));
    // The filter hides rows but does not renumber entries: itemOf still takes the index into the
    // full list. A day left without files loses its row too, hence zero top-level items for
    // parking.
    list.setFilter(CFileList::Event);
    QCOMPARE(list.topLevelItem(0)->childCount(), 1);
    QVERIFY(list.itemOf(evt));
    list.setFilter(CFileList::Parking);
    QCOMPARE(list.topLevelItemCount(), 0);
    list.setFilter(CFileList::All);
    list.resize(560, 600);
    list.show();
    // Measured before any thumbnail has arrived, to compare with the height afterwards; rows that
    // grew would make the list jump while someone reads it.
    const int rowHeight = list.visualItemRect(list.itemOf(entryOf(entries, m_card->drive[0]))).height();
    // Thumbnails come in afterwards, one for every file that plays; the rows keep their height.
    QTRY_VERIFY_WITH_TIMEOUT(list.thumbnailsShown() >= m_card->drive.size() + 1, 20000);
    QVERIFY(!list.itemOf(entryOf(entries, m_card->drive[0]))->icon(0).isNull());
    QCOMPARE(list.visualItemRect(list.itemOf(entryOf(entries, m_card->drive[0]))).height(), rowHeight);
    QVERIFY(rowHeight >= list.iconSize().height());
}

// Rows with ours false carry zeros for kind and cameras, which are not compared. The two 29
// February rows go together: the day exists in 2024 and not in 2023, so the date must be checked
// against the calendar and not only for its digits. The parking row has its extension in capitals.
void TestViewer::recordingNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("cameras");
    QTest::newRow("continuous") << "REC_20240131_235959_2.avi" << true << int(RecordingKind::Continuous) << 2;
    QTest::newRow("event") << "EVT_20240229_000000_1.avi" << true << int(RecordingKind::Event) << 1;
    QTest::newRow("parking") << "MDI_20231231_120000_1.AVI" << true << int(RecordingKind::Parking) << 1;
    QTest::newRow("no such day") << "REC_20230229_120000_1.avi" << false << 0 << 0;
    QTest::newRow("three cameras") << "REC_20240131_120000_3.avi" << false << 0 << 0;
    QTest::newRow("foreign") << "holiday.avi" << false << 0 << 0;
    QTest::newRow("prepared next file") << ".REC_20240131_120000_2.avi.next" << false << 0 << 0;
}

void TestViewer::recordingNames() {
    QFETCH(QString, name);
    QFETCH(bool, ours);
    QFETCH(int, kind);
    QFETCH(int, cameras);
    // Starts as Other, a kind no accepted row expects, so a parser that returned true without
    // setting the kind would be noticed.
    RecordingKind parsedKind = RecordingKind::Other;
    QDateTime start;
    int parsedCameras = 0;
    QCOMPARE(parseRecordingName(name, parsedKind, start, parsedCameras), ours);
    if (ours) {
        QCOMPARE(int(parsedKind), kind);
        QCOMPARE(parsedCameras, cameras);
        QVERIFY(start.isValid());
    }
}

// Follows one file through three states: closed, with its size field spoilt, and repaired. The
// states are read anew from the path each time, so both the fault and the trace of the repair have
// to be found on disk.
void TestViewer::repairedFileIsMarked() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("REC_20240131_130000_2.avi"));
    QVERIFY(QFile::copy(m_card->drive[0], path));
    // What a power cut leaves: the RIFF size still the placeholder.
    {
        // Opened without truncation and written at offset 4, so only the RIFF size changes and the
        // rest of the recording stays as it was.
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY);
        const uint8_t placeholder[4] = {0xff, 0xff, 0xff, 0xff};
        QCOMPARE(::pwrite(fd, placeholder, 4, 4), ssize_t(4));
        ::close(fd);
    }
    RecordingEntry e = describeRecording(path);
    QVERIFY(e.unfinished);
    QVERIFY(!e.repaired);
    QVERIFY(CFileList::statusText(e).contains(QStringLiteral("Unfinished")));
    std::string error;
    QVERIFY2(quenor::detail::repairFile(path.toStdString(), error), error.c_str());
    // The same path described again: unfinished must go and repaired must come, and the status
    // text is then that one word.
    e = describeRecording(path);
    QVERIFY(!e.unfinished);
    QVERIFY(e.repaired);
    QCOMPARE(CFileList::statusText(e), QStringLiteral("Repaired"));
    QVERIFY(e.playable());
    CPlayerCore player;
    player.setSoundOutput({});
    QVERIFY(player.open(path));
}

namespace {

// Low byte first, as RIFF stores numbers: 15 becomes 0F 00 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// Four letters, the size, then the body. A body of odd length gets a zero byte after it that the
// size does not count, so 3 bytes of body make a chunk of 12 bytes with size 3. Passing size
// writes another number than the true one, for files whose header claims more than they hold.
QByteArray chunk(const char* id, const QByteArray& body, qint64 size = -1) {
    QByteArray c = QByteArray(id, 4) + le32(quint32(size >= 0 ? size : body.size())) + body;
    return body.size() % 2 ? c + '\0' : c;
}

// A list is a chunk whose body begins with its own four-letter type, so an empty list still has
// size 4.
QByteArray list(const char* type, const QByteArray& body) {
    return chunk("LIST", QByteArray(type, 4) + body);
}

// A stream header of `frames` pictures at 15 per second.
QByteArray videoStrh(quint32 frames) {
    // Scale 1 and rate 15 give 15 pictures a second. The picture count lies at offset 32, after 8
    // bytes of type and codec, 12 zero bytes and three numbers; the rest is filled with zeros up
    // to 56.
    QByteArray b =
        QByteArray("vidsH264", 8) + QByteArray(12, 0) + le32(1) + le32(15) + le32(0) + le32(frames);
    return chunk("strh", b + QByteArray(56 - b.size(), 0));
}

// The RIFF size counts from the AVI letters on, not the eight bytes before them. The movi list is
// empty, so these files have a header to describe but no picture to decode.
QByteArray avi(const QByteArray& hdrl, const QByteArray& afterHeader = {}) {
    const QByteArray body = QByteArray("AVI ", 4) + list("hdrl", hdrl) + afterHeader + list("movi", {});
    return QByteArray("RIFF", 4) + le32(quint32(body.size())) + body;
}

} // namespace

// Files built byte by byte to try the header reader where a recorder's files would not. The avih
// chunk is all zeros in each of them, so cameras and length have to come from the stream lists.
void TestViewer::headerSummaryOfCraftedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<double>("length");
    const QByteArray avih = chunk("avih", QByteArray(56, 0));
    const QByteArray strl = list("strl", videoStrh(30));
    // 30 pictures at 15 a second make 2.0 s. In the next row the second stream claims 45, or 3.0
    // s, and the length expected is still the first stream's.
    QTest::newRow("one camera") << avi(avih + strl) << 1 << 2.0;
    QTest::newRow("two cameras") << avi(avih + strl + list("strl", videoStrh(45))) << 2 << 2.0;
    // 40000 bytes of filler push the stream list far into the file, so a reader that looks only at
    // a first small block would miss it.
    QTest::newRow("header past the first read")
        << avi(avih + chunk("JUNK", QByteArray(40000, 0)) + strl) << 1 << 2.0;
    // A count of all ones means the length was not filled in. Taken as a number it would give 286
    // million seconds; 0 is expected, with the camera still counted.
    QTest::newRow("unfinished length") << avi(avih + list("strl", videoStrh(0xFFFFFFFFu))) << 1 << 0.0;
    QTest::newRow("no streams") << avi(avih) << 0 << 0.0;
    // The length is given because the literal has zero bytes inside; without it the array would
    // end after the first four letters.
    QTest::newRow("only the RIFF head") << QByteArray("RIFF\0\0\0\0AVI ", 12) << 0 << 0.0;
    QTest::newRow("stream header cut short")
        << avi(avih + list("strl", chunk("strh", QByteArray(20, 0)))) << 0 << 0.0;
    // The list claims nearly 2 GB while only its four-letter type follows, so the size must be
    // held against what the file has.
    QTest::newRow("list size past the end")
        << avi(avih + chunk("LIST", QByteArray("strl", 4), 0x7FFFFFF0)) << 0 << 0.0;
    // Each turn wraps the list once more, about 60 KB in total. A reader that calls itself for
    // each level without a limit could run out of stack here. No camera is expected, although the
    // innermost list is a sound one.
    QByteArray deep = strl;
    for (int i = 0; i < 5000; ++i)
        deep = list("strl", deep);
    QTest::newRow("lists 5000 deep") << avi(avih + deep) << 0 << 0.0;
    QTest::newRow("not RIFF") << QByteArray("\x1a\x45\xdf\xa3 matroska") << 0 << 0.0;
}

// Writes the bytes to a file under a valid recording name, so a fault found comes from the content
// and not from the name.
void TestViewer::headerSummaryOfCraftedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, cameras);
    QFETCH(double, length);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("REC_20240131_120000_1.avi"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const RecordingEntry e = describeRecording(path);
    QCOMPARE(e.cameras, cameras);
    QCOMPARE(e.durationSecs, length);
    // Playable goes with having at least one camera; a file without one must also say what is
    // wrong.
    QCOMPARE(e.playable(), cameras > 0);
    if (cameras == 0)
        QVERIFY(!e.fault.isEmpty());
    // None of them takes the player down.
    CPlayerCore player;
    player.setSoundOutput({});
    QString error;
    // Whether the player opens the file is left open, since a good header may stand before an
    // empty movi list. When it refuses, it has to give a reason.
    if (!player.open(path, &error))
        QVERIFY(!error.isEmpty());
}

// The file holds about 30 pictures. The last row stays at 26 so that the neighbour compared below,
// picture 27, is there as well.
void TestViewer::seekShowsThePictureOfThatTime_data() {
    QTest::addColumn<int>("frame");
    QTest::newRow("first") << 0;
    QTest::newRow("inside the first group") << 3;
    QTest::newRow("at a keyframe") << 15;
    QTest::newRow("after a keyframe") << 16;
    QTest::newRow("late") << 26;
}

void TestViewer::seekShowsThePictureOfThatTime() {
    QFETCH(int, frame);
    const QString file = m_card->drive[0];
    CPlayerCore player;
    player.setSoundOutput({});
    QVERIFY(player.open(file));
    // Half a slot in, so rounding cannot tip the time into the slot beside it: picture 3 is sought
    // at 3.5 / 15 = 0.233 s and must report 3 / 15 = 0.2 s.
    const double t = (frame + 0.5) * player.frameSecs(); // inside the frame's slot
    QVERIFY(player.seek(t));
    QVERIFY(std::fabs(player.frontTimeSecs() - frame * player.frameSecs()) < 1e-3);
    const QImage expected = decodedFrame(file, 0, frame);
    QVERIFY(!expected.isNull());
    QCOMPARE(player.frontPicture(), expected);
    // The pattern moves: the neighbouring frame is another picture, so an off-by-one shows.
    QVERIFY(decodedFrame(file, 0, frame + 1) != expected);
    // The rear camera shows its picture of the same time.
    QVERIFY(std::fabs(player.rearTimeSecs() - player.frontTimeSecs()) < player.frameSecs());
    // The rear stream may begin at another time than the front, so its picture number is worked
    // out from its own start and rate and not taken from the front's. Rounding matters, because a
    // quotient such as 2.9999 must give 3.
    const auto read = quenor::reader::read(file.toStdString());
    const int rearFrame =
        int(std::lround((player.rearTimeSecs() - read.video(1)->startSecs) * read.video(1)->fps));
    QCOMPARE(player.rearPicture(), decodedFrame(file, 1, rearFrame));
}

// Covers stepping, fast play and a seek during play on one player, in that order, so each part
// starts from the state the last one left.
void TestViewer::frameStepsAndPlayKeepBothCamerasInStep() {
    CPlayerCore player;
    // fakesink takes the sound and throws it away, so the sound path runs on a machine without a
    // sound card.
    player.setSoundOutput(QStringLiteral("fakesink"));
    QVERIFY(player.open(m_card->drive[0]));
    QVERIFY(player.hasSound());
    const double frame = player.frameSecs();
    QVERIFY(player.seek(0.5));
    // 0.5 s lies in slot 7, so this reads 7 / 15 = 0.467 s and not 0.5. One step forward gives 8 /
    // 15, and the step back must return to picture 7, checked by its pixels as well as its time.
    const double at = player.frontTimeSecs();
    QVERIFY(player.stepForward());
    QVERIFY(std::fabs(player.frontTimeSecs() - (at + frame)) < 1e-3);
    QVERIFY(std::fabs(player.rearTimeSecs() - player.frontTimeSecs()) < frame);
    QVERIFY(player.stepBackward());
    QVERIFY(std::fabs(player.frontTimeSecs() - at) < 1e-3);
    QCOMPARE(player.frontPicture(), decodedFrame(m_card->drive[0], 0, int(std::lround(at / frame))));

    // Played fast to its end, the cameras never part by more than a frame.
    player.setSpeed(4.0);
    // The spy is set up before play starts, so an early end is not missed.
    QSignalSpy ended(&player, &CPlayerCore::ended);
    // Updated at each change of pictures, so it holds the largest gap of the whole run and not
    // only the one at the end.
    double worst = 0;
    connect(&player, &CPlayerCore::picturesChanged, this,
            [&] { worst = std::max(worst, std::fabs(player.rearTimeSecs() - player.frontTimeSecs())); });
    player.play();
    QVERIFY(player.isPlaying());
    QVERIFY(ended.wait(10000));
    QVERIFY2(worst <= frame + 1e-6, qPrintable(QString::number(worst)));
    QVERIFY(!player.isPlaying());

    // A seek while playing takes the sound along: it goes on from the pictures' time.
    player.setSpeed(1.0);
    // From 0.2 s the player jumps to 1.2 s while playing. Sound that did not follow would lie
    // about a second behind the pictures, well outside the 0.15 s allowed.
    QVERIFY(player.seek(0.2));
    player.play();
    QVERIFY(player.seek(1.2));
    QTRY_VERIFY_WITH_TIMEOUT(player.positionSecs() > 1.4, 5000);
    const double sound = player.soundPositionSecs();
    QVERIFY2(std::fabs(sound - player.positionSecs()) < 0.15,
             qPrintable(QStringLiteral("sound %1, pictures %2").arg(sound).arg(player.positionSecs())));
    player.pause();
}

// Checks that several files behave as one recording: times count from the start of the drive, and
// seeking, the track, the file keys and playing on cross from one file into the next.
void TestViewer::driveIsOneTimeLineWithItsTrack() {
    CViewerWindow w;
    w.openFolder(m_card->folder);
    const QVector<RecordingEntry>& entries = w.fileList()->entries();
    QVERIFY(w.playEntry(entryOf(entries, m_card->drive[0])));
    // The event clip and the two spoilt files are in the same folder and must not become part of
    // the drive.
    QCOMPARE(w.driveFiles(), m_card->drive);
    // The drive's data comes in from a thread, file by file.
    QTRY_COMPARE_WITH_TIMEOUT(w.driveDataLoaded(), m_card->drive.size(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.trackView()->track().size(), m_card->gpsSent, 2000);
    // Every GPS sentence with a fix is a point of the drive's track, in time order.
    const QVector<TrackPoint>& track = w.trackView()->track();
    QCOMPARE(track.size(), m_card->gpsSent);
    // Strictly rising, although two sentences in a row can name the same whole second. Times taken
    // from the sentence text alone would tie.
    for (int i = 1; i < track.size(); ++i)
        QVERIFY(track[i].timeSecs > track[i - 1].timeSecs);
    QVERIFY(track.front().lat > 37.49 && track.front().lon > 126.99);
    // Seeking past the first file plays the second.
    const double firstLength = entries[entryOf(entries, m_card->drive[0])].durationSecs;
    // Half a second past the end of the first file has to land half a second into the second,
    // while the position is still counted from the start of the drive.
    QVERIFY(w.seekDrive(firstLength + 0.5));
    QCOMPARE(w.player()->path(), m_card->drive[1]);
    QVERIFY(std::fabs(w.drivePositionSecs() - (firstLength + 0.5)) < 0.1);
    // The position on the track is the point of that time, and a click there seeks to it.
    TrackPoint at;
    // At a point's own time the position is that point; half way between two points it is their
    // mean, so the track is interpolated in a straight line.
    QVERIFY(positionAt(track, track[3].timeSecs, at));
    QCOMPARE(at.lat, track[3].lat);
    TrackPoint half;
    QVERIFY(positionAt(track, (track[3].timeSecs + track[4].timeSecs) / 2, half));
    QVERIFY(std::fabs(half.lat - (track[3].lat + track[4].lat) / 2) < 1e-9);
    w.trackView()->resize(400, 300);
    // The second file is playing here, so the click must both change the file back and seek. The
    // pixel is rounded to whole numbers, and the time still has to match the point within 0.1 s.
    const QPointF p = w.trackView()->toWidget(track[1].lat, track[1].lon);
    QTest::mouseClick(w.trackView(), Qt::LeftButton, {}, p.toPoint());
    QCOMPARE(w.player()->path(), m_card->drive[0]);
    QVERIFY(std::fabs(w.drivePositionSecs() - track[1].timeSecs) < 0.1);
    // Next and previous file walk the drive.
    QVERIFY(w.nextFile());
    QCOMPARE(w.player()->path(), m_card->drive[1]);
    QVERIFY(w.previousFile());
    QCOMPARE(w.player()->path(), m_card->drive[0]);
    // Played to its end, a file of the drive goes on into the next one.
    QVERIFY(w.player()->seek(w.player()->durationSecs() - 0.3));
    w.player()->play();
    QTRY_COMPARE_WITH_TIMEOUT(w.player()->path(), m_card->drive[1], 5000);
    QVERIFY(w.player()->isPlaying());
    w.player()->pause();
}

void TestViewer::graphHoldsTheSamplesAndMarks() {
    CViewerWindow w;
    w.openFolder(m_card->folder);
    QVERIFY(w.playEntry(entryOf(w.fileList()->entries(), m_card->drive[0])));
    QTRY_VERIFY_WITH_TIMEOUT(!w.graphView()->data().gsensor.empty(), 10000);
    const auto& samples = w.graphView()->data().gsensor;
    QVERIFY(!samples.empty());
    // Adding up the files shows that no record was lost or doubled where the recorder went from
    // one file to the next.
    int total = 0;
    for (const QString& f : m_card->drive)
        total += int(quenor::files::readDataTrack(f.toStdString()).gsensor.size());
    QCOMPARE(total, m_card->motionSent);
    // Raw 10, -20, 64 counts at 64 counts per g.
    QCOMPARE(samples[0].x, 10 / 64.0);
    QCOMPARE(samples[0].y, -20 / 64.0);
    QCOMPARE(samples[0].z, 1.0);
    // One impact (the hard record) and the event clip's moment at 1 s.
    bool impact = false, event = false;
    // The marks may come in any order. The impact record was sent about 0.8 s after the start, at
    // a time that depends on the sleeps, so a range is checked; the event's time comes from two
    // file names, 12:00:01 less 12:00:00, and is exact.
    for (const EventMark& m : w.graphView()->marks()) {
        impact = impact || (m.impact && m.timeSecs > 0.5 && m.timeSecs < 1.3);
        event = event || (!m.impact && std::fabs(m.timeSecs - 1.0) < 1e-6);
    }
    QVERIFY(impact);
    QVERIFY(event);
    // A click on the graph seeks to its time.
    w.graphView()->resize(600, 200);
    // The view gives the pixel for 1.2 s itself, so the test does not depend on the width of its
    // margins.
    const double x = w.graphView()->xOf(1.2);
    QTest::mouseClick(w.graphView(), Qt::LeftButton, {}, QPoint(int(std::lround(x)), 50));
    QVERIFY(std::fabs(w.player()->positionSecs() - 1.2) < 0.05);
}

// Exports the marked span with both cameras, then with the front alone, and checks each by its
// streams as an outside program sees them.
void TestViewer::savedMp4HasTwoVideoTracksAndPlays() {
    QTemporaryDir dir;
    CViewerWindow w;
    w.openFolder(m_card->folder);
    QVERIFY(w.playEntry(entryOf(w.fileList()->entries(), m_card->drive[0])));
    w.setStartMark(0.4);
    w.setEndMark(1.6);
    const QString both = dir.filePath(QStringLiteral("both.mp4"));
    QString error;
    QVERIFY2(w.saveMp4(both, true, &error), qPrintable(error));
    QCOMPARE(ffprobeStreamTypes(both), (std::vector<std::string>{"video", "video", "audio"}));
    // From the keyframe at or before the start mark (the first picture here) to the end mark.
    const double length = qtest::ffprobeDuration(both.toStdString());
    // The start mark at 0.4 s falls back to the keyframe at 0, so the copy is about 1.6 s long and
    // not the 1.2 s between the marks. The range leaves room for about two pictures either way.
    QVERIFY2(length > 1.5 && length < 1.75, qPrintable(QString::number(length)));
    QVERIFY(qtest::gstreamerPlays(both.toStdString()));
    const QString front = dir.filePath(QStringLiteral("front.mp4"));
    QVERIFY(w.saveMp4(front, false, &error));
    QCOMPARE(ffprobeStreamTypes(front), (std::vector<std::string>{"video", "audio"}));
    // A still of what is shown, in the middle of the file: a rear camera
    // that started late on a loaded machine has its pictures there.
    w.player()->seek(1.0);
    const QString png = dir.filePath(QStringLiteral("still.png"));
    QVERIFY(w.saveStill(png));
    const QImage still(png);
    // As wide as two pictures side by side, so a still without the rear camera would fail here.
    QCOMPARE(still.size(), QSize(640, 180));
}

// The last column is the exit code of the program: 0 for a file written, 1 when the export cannot
// be done, 2 when an argument cannot be read. The good file is about 2 s long, so a span from 50 s
// has nothing to copy.
void TestViewer::headlessExportReportsBadFilesAndSpans_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("status");
    const QString good = viewerCard().drive.value(0);
    QTest::newRow("good") << good << "0.5"
                          << "1.5" << 0;
    QTest::newRow("garbage file") << viewerCard().damaged << "0"
                                  << "1" << 1;
    QTest::newRow("missing file") << good + ".gone"
                                  << "0"
                                  << "1" << 1;
    QTest::newRow("span after the end") << good << "50"
                                        << "60" << 1;
    QTest::newRow("span backwards") << good << "1.5"
                                    << "0.5" << 1;
    QTest::newRow("not a number") << good << "one"
                                  << "2" << 2;
}

// Runs the built program and not the class, so argument parsing, messages and exit code are
// covered together.
void TestViewer::headlessExportReportsBadFilesAndSpans() {
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    QProcess p;
    p.start(QStringLiteral(DASHCAM_VIEWER_BIN),
            {QStringLiteral("--export-mp4"), file, QStringLiteral("--from"), from, QStringLiteral("--to"), to,
             QStringLiteral("--out"), out});
    QVERIFY(p.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    const QByteArray err = p.readAllStandardError();
    if (status == 0) {
        QVERIFY(err.isEmpty());
        QCOMPARE(ffprobeStreamTypes(out).size(), size_t(3));
    } else {
        // One line of message and no more, and no output file left behind. A script can rely on
        // both.
        QCOMPARE(err.count('\n'), 1);
        // A partly written file would look like a finished export to whoever finds it.
        QVERIFY(!QFile::exists(out));
    }
}

// Saves the drive's track and samples from the window and compares them byte for byte with what
// the library's own command prints for the same files.
void TestViewer::gpxAndCsvAsQuenorRead() {
    QTemporaryDir dir;
    CViewerWindow w;
    w.openFolder(m_card->folder);
    QVERIFY(w.playEntry(entryOf(w.fileList()->entries(), m_card->drive[0])));
    const QString gpx = dir.filePath(QStringLiteral("t.gpx")), csv = dir.filePath(QStringLiteral("g.csv"));
    // Written on a thread, one after the other.
    QSignalSpy saved(&w, &CViewerWindow::driveDataSaved);
    QVERIFY(w.saveGpx(gpx));
    // The GPX file is still being written, so a second save is refused, not queued. After the
    // signal the same call is accepted.
    QVERIFY(!w.saveCsv(csv));
    QVERIFY(saved.wait(20000));
    // The signal's first argument tells whether the save worked; arriving is not enough.
    QVERIFY(saved[0][0].toBool());
    QVERIFY(w.saveCsv(csv));
    QVERIFY(saved.wait(20000));
    QVERIFY(saved[1][0].toBool());
    auto output = [&](const QString& option) {
        QProcess p;
        QStringList args{option};
        args << m_card->drive;
        p.start(QStringLiteral(DASHCAM_QUENOR_READ), args);
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    };
    auto contents = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    QCOMPARE(contents(gpx), output(QStringLiteral("--gpx")));
    QCOMPARE(contents(csv), output(QStringLiteral("--csv")));
    // Two empty texts would also compare equal, so the number of points is checked against what
    // was sent.
    QCOMPARE(contents(gpx).count("<trkpt"), m_card->gpsSent);
    // The G-sensor in g: the first record's raw 10, -20, 64 counts at 64 counts per g.
    const QList<QByteArray> firstRow = contents(csv).split('\n').value(1).split(',');
    QCOMPARE(firstRow.mid(6), (QList<QByteArray>{"0.15625", "-0.3125", "1"}));
}

void TestViewer::damagedFileIsListedAndOthersPlay() {
    CViewerWindow w;
    w.openFolder(m_card->folder);
    const QVector<RecordingEntry>& entries = w.fileList()->entries();
    // After each refusal a good file is played in the same window, to show that a failed open
    // leaves the player usable.
    for (const QString& bad : {m_card->damaged, m_card->truncated}) {
        const int i = entryOf(entries, bad);
        QVERIFY(i >= 0);
        QVERIFY(!w.playEntry(i));
        QVERIFY(w.statusMessage().contains(QStringLiteral("cannot be played")));
        QVERIFY(w.playEntry(entryOf(entries, m_card->drive[0])));
        QVERIFY(!w.player()->frontPicture().isNull());
    }
    // Files given one by one: the foreign one is listed with what is wrong.
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.avi"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a video");
    f.close();
    // Opening files replaces the folder's list, so the indexes looked up before no longer apply
    // and are fetched again below.
    w.openFiles({text, m_card->drive[1]});
    QCOMPARE(w.fileList()->entries().size(), 2);
    const int foreign = entryOf(w.fileList()->entries(), text);
    QCOMPARE(w.fileList()->entries()[foreign].kind, RecordingKind::Other);
    QVERIFY(!w.fileList()->entries()[foreign].fault.isEmpty());
    QVERIFY(w.playEntry(entryOf(w.fileList()->entries(), m_card->drive[1])));
    // The drive is made of the new list, not of places in the old one.
    QCOMPARE(w.driveFiles(), QStringList{m_card->drive[1]});
}

// The language belongs to the whole application, as the static text functions show, so the test
// must end in English or the tests after it would meet Korean texts.
void TestViewer::koreanTextsAndSwitchBack() {
    CViewerWindow w;
    QCOMPARE(w.menuBar()->actions().value(0)->text(), QStringLiteral("&File"));
    w.setLanguage(QStringLiteral("ko"));
    QCOMPARE(w.language(), QStringLiteral("ko"));
    QCOMPARE(w.menuBar()->actions().value(0)->text(), QStringLiteral("파일(&F)"));
    QCOMPARE(CFileList::kindText(RecordingKind::Event), QStringLiteral("이벤트"));
    // An entry filled in by hand, so the wording is checked without a file. The same entry is used
    // again after the switch back.
    RecordingEntry cut;
    cut.integrity = Integrity::Unfinished;
    cut.frontSecs = 9.9;
    cut.rearSecs = 15.5;
    QCOMPARE(CFileList::statusText(cut), QStringLiteral("전원 차단: 전방 9.9초, 후방 15.5초"));
    // So do the reasons an export fails.
    w.openFiles({m_card->drive[0]});
    w.player()->pause();
    // Both marks lie far beyond the two-second file, which makes the export fail with a message to
    // read.
    w.setStartMark(50);
    w.setEndMark(60);
    QString error;
    QTemporaryDir dir;
    QVERIFY(!w.saveMp4(dir.filePath(QStringLiteral("late.mp4")), true, &error));
    // Only the beginning is compared, as the rest of the sentence depends on how the recording
    // turned out.
    QVERIFY2(error.startsWith(QStringLiteral("구간이 50.00초에서 시작하는데")), qPrintable(error));
    // Qt's own buttons and dialogs speak Korean too.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("취소"));
    w.setLanguage(QStringLiteral("en"));
    QCOMPARE(w.menuBar()->actions().value(0)->text(), QStringLiteral("&File"));
    QCOMPARE(CFileList::statusText(cut), QStringLiteral("Power cut: 9.9 s front, 15.5 s rear"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

// Sends keys to the window and reads the effect from the player. The steps build on each other, so
// their order matters.
void TestViewer::shortcutsDriveThePlayer() {
    CViewerWindow w;
    w.show();
    // Qt delivers shortcuts only to the active window, so the first key has to wait for that.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.openFolder(m_card->folder);
    QVERIFY(w.playEntry(entryOf(w.fileList()->entries(), m_card->drive[0])));
    CPlayerCore* p = w.player();
    const double frame = p->frameSecs();
    QTest::keyClick(&w, Qt::Key_Period);
    QVERIFY(std::fabs(p->frontTimeSecs() - frame) < 1e-3);
    // Forward to picture 2 and back to picture 1, so the time is the same as after the first key.
    QTest::keyClick(&w, Qt::Key_Period);
    QTest::keyClick(&w, Qt::Key_Comma);
    QVERIFY(std::fabs(p->frontTimeSecs() - frame) < 1e-3);
    QTest::keyClick(&w, Qt::Key_Right);
    // Five seconds on from picture 1 would be 5.07 s, beyond the end of the file, so the jump
    // stops 1 ms before it. Five back from there would be negative and stops at 0.
    QVERIFY(std::fabs(p->positionSecs() - std::min(frame + 5.0, p->durationSecs() - 1e-3)) < 1e-3);
    QTest::keyClick(&w, Qt::Key_Left);
    QCOMPARE(p->positionSecs(), 0.0);
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(p->isPlaying());
    QTest::keyClick(&w, Qt::Key_Space);
    QVERIFY(!p->isPlaying());
    QTest::keyClick(&w, Qt::Key_PageDown);
    QCOMPARE(p->path(), m_card->drive[1]);
    QTest::keyClick(&w, Qt::Key_PageUp);
    QCOMPARE(p->path(), m_card->drive[0]);
}

void TestViewer::dropOpensAFolderOrFiles() {
    CViewerWindow w;
    // Builds the events by hand, since no real drag takes place. The drag must be accepted first,
    // because Qt sends no drop to a widget that refused it. The mime data is only pointed to by
    // both events and lives until the last is handled.
    auto drop = [&](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    };
    drop({m_card->folder});
    QCOMPARE(w.fileList()->entries().size(), scanFolder(m_card->folder).size());
    // The second drop replaces the list; if it were added, the count would be larger than the
    // drive.
    drop(m_card->drive);
    QCOMPARE(w.fileList()->entries().size(), m_card->drive.size());
}

// Grabs the same pixel before and after the tiles are set, away from the line and the overlays, so
// a change there can only come from the map.
void TestViewer::tilesFromALocalFolderUnderTheTrack() {
    CTrackView view;
    view.resize(400, 300);
    QVector<TrackPoint> track;
    for (int i = 0; i < 5; ++i)
        track.push_back({double(i), 37.5 + i * 0.0005, 127.0 + i * 0.001, 20.0 * i});
    view.setTrack(track);
    const QPoint empty(30, 40); // off the line, away from the bar and the arrow
    const QColor plain = view.grab().toImage().pixelColor(empty);
    // Magenta tiles around the track at every zoom.
    QTemporaryDir tiles;
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::magenta);
    // A point as a share of the whole map's width and height; times 2 to the zoom it gives the
    // tile. At zoom 10 the longitude 127.002 falls in column 873.
    const QPointF centre = mercator(37.501, 127.002);
    // The view picks its zoom itself, so tiles are made for each level and the test need not know
    // which is used. Two tiles to each side cover the widget.
    for (int z = 0; z <= 19; ++z) {
        const double n = std::pow(2.0, z);
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                // One folder per zoom and column, one image per row, with rows counted from the
                // north.
                const QString dir =
                    tiles.filePath(QStringLiteral("%1/%2").arg(z).arg(int(centre.x() * n) + dx));
                QDir().mkpath(dir);
                tile.save(dir + QStringLiteral("/%1.png").arg(int(centre.y() * n) + dy));
            }
    }
    view.setTileFolder(tiles.path());
    const QColor shown = view.grab().toImage().pixelColor(empty);
    QVERIFY(shown != plain);
    QCOMPARE(shown, QColor(Qt::magenta));
    // The colours of speed, the scale bar's lengths.
    QVERIFY(speedColour(0).green() > speedColour(0).red());
    QVERIFY(speedColour(130).red() > speedColour(130).green());
    // The scale bar rounds down to a plain length: 740 gives 500 and 1999 gives 1000, while 2000
    // is such a length already and stays.
    QCOMPARE(roundScaleLength(740), 500.0);
    QCOMPARE(roundScaleLength(1999), 1000.0);
    QCOMPARE(roundScaleLength(2000), 2000.0);
}

// The two lengths are coded by sign: above zero is the exact time, zero means none found, and
// below zero means something was found, but less than that many seconds. -100 therefore asks only
// for some pictures, since the library's own recording has no fixed length.
void TestViewer::walkFindsWhatEachFileHolds_data() {
    using State = quenor::files::ChunkIndex::State;
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("front"); // seconds found, negative: less than the whole
    QTest::addColumn<double>("rear");
    // Static, because the rows are used after this function has returned and a local folder would
    // have deleted its files by then.
    static QTemporaryDir dir;
    const CutFiles& c = cutFiles();
    QTest::newRow("closed") << c.finished << int(State::Whole) << c.frontSecs << c.rearSecs;
    // The same lengths as for the closed file: the chunks alone are enough to find each picture
    // without an index.
    QTest::newRow("power cut") << c.unfinished << int(State::Unfinished) << c.frontSecs << c.rearSecs;
    QTest::newRow("one camera") << c.oneCamera << int(State::Whole) << c.frontSecs << 0.0;
    QTest::newRow("recorded by the library") << viewerCard().drive.value(0) << int(State::Whole) << -100.0 << -100.0;
    QTest::newRow("cut to a third") << damagedCopy(c.finished, dir.path(), QStringLiteral("third.avi"), 1.0 / 3)
                                    << int(State::Truncated) << -c.frontSecs << -c.rearSecs;
    // Both faults are present here, and the file counts as unfinished, not as truncated.
    QTest::newRow("power cut, cut to a half")
        << damagedCopy(c.unfinished, dir.path(), QStringLiteral("half.avi"), 0.5) << int(State::Unfinished)
        << -c.frontSecs << -c.rearSecs;
    QTest::newRow("3 KB of noise inside")
        << damagedCopy(c.finished, dir.path(), QStringLiteral("noise.avi"), 1.0, 3000) << int(State::Damaged)
        << -c.frontSecs << -c.rearSecs;
    QTest::newRow("header only") << viewerCard().truncated << int(State::Unreadable) << 0.0 << 0.0;
    QTest::newRow("garbage") << viewerCard().damaged << int(State::Unreadable) << 0.0 << 0.0;
}

void TestViewer::walkFindsWhatEachFileHolds() {
    QFETCH(QString, file);
    QFETCH(int, state);
    QFETCH(double, front);
    QFETCH(double, rear);
    const quenor::files::ChunkIndex walk = quenor::files::walkChunks(file.toStdString());
    QCOMPARE(int(walk.state), state);
    const double frame = 1.0 / 15;
    // Carries out the sign code of the data rows. In the partial case the result must be more than
    // one picture and at least one picture short of the whole, so neither finding nothing nor
    // missing the damage passes.
    auto check = [&](double found, double expected) {
        if (expected > 0)
            QVERIFY2(std::fabs(found - expected) < 1e-6, qPrintable(QString::number(found)));
        else if (expected < 0)
            QVERIFY2(found > frame && found < -expected - frame, qPrintable(QString::number(found)));
        else
            QCOMPARE(found, 0.0);
    };
    check(walk.videoSecs[0], front);
    check(walk.videoSecs[1], rear);
    // The front > 0 part leaves out the library's recording, whose record count is not that of the
    // cut files.
    if (state == int(quenor::files::ChunkIndex::State::Whole) && front > 0)
        QCOMPARE(walk.records, cutFiles().records);
    // 3000 bytes were overwritten, but a spoilt chunk header costs more than its own bytes and
    // noise may spare some, so only the order of size is checked.
    if (state == int(quenor::files::ChunkIndex::State::Damaged))
        QVERIFY2(walk.damagedBytes >= 1000 && walk.damagedBytes < 40000, qPrintable(QString::number(walk.damagedBytes)));
    // The keyframes are those of the pictures: one a second.
    if (front > 0)
        for (int camera = 0; camera < 2; ++camera)
            for (const auto& p : walk.video[camera])
                if (p.key)
                    QVERIFY(p.timeSecs >= (camera == 0 ? 0.4 - 1e-9 : 0.0));
}

// Opens a file without index or trailer and holds it against the same recording closed properly,
// which makes the closed one the measure for each picture.
void TestViewer::powerCutFilePlaysWhatItHolds() {
    const CutFiles& c = cutFiles();
    CViewerWindow w;
    w.openFiles({c.unfinished});
    CPlayerCore* p = w.player();
    QCOMPARE(p->path(), c.unfinished);
    // The walk is made on a thread; then the whole of what the file holds plays.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(p->durationSecs() - c.rearSecs) < 1e-6, 10000);
    // 3.4 s is 51 slots of 1/15 s, the front's late start included; 4.0 s is the rear's 60.
    QVERIFY2(w.statusMessage().contains(QStringLiteral("Power cut: 3.4 s front, 4.0 s rear")),
             qPrintable(w.statusMessage()));
    QCOMPARE(CFileList::statusText(w.fileList()->entries()[0]), QStringLiteral("Power cut: 3.4 s front, 4.0 s rear"));
    // The pictures are those of the same recording closed properly.
    CPlayerCore whole;
    whole.setSoundOutput({});
    QVERIFY(whole.open(c.finished));
    p->pause();
    // The first time lies before the front camera began at 0.4 s and the last after its final
    // picture at 3.4 s, so both players must also agree where one camera has nothing of its own.
    for (double t : {0.1, 0.5, 1.03, 2.2, 3.3, 3.9}) {
        QVERIFY(p->seek(t));
        QVERIFY(whole.seek(t));
        QCOMPARE(p->frontTimeSecs(), whole.frontTimeSecs());
        QCOMPARE(p->rearTimeSecs(), whole.rearTimeSecs());
        QCOMPARE(p->frontPicture(), whole.frontPicture());
        QCOMPARE(p->rearPicture(), whole.rearPicture());
    }
    // It plays, and steps frame by frame.
    QVERIFY(p->seek(0.5));
    const double at = p->frontTimeSecs();
    QVERIFY(p->stepForward());
    QVERIFY(std::fabs(p->frontTimeSecs() - (at + 1.0 / 15)) < 1e-3);
    p->play();
    QTRY_VERIFY_WITH_TIMEOUT(p->positionSecs() > 1.2, 5000);
    // With its sound, in step with the pictures.
    QVERIFY(p->hasSound());
    QVERIFY2(std::fabs(p->soundPositionSecs() - p->positionSecs()) < 0.2,
             qPrintable(QStringLiteral("sound %1, pictures %2").arg(p->soundPositionSecs()).arg(p->positionSecs())));
    p->pause();
    // The graph spans the file and holds every G-sensor record; the track every fix.
    QTRY_VERIFY_WITH_TIMEOUT(!w.graphView()->data().gsensor.empty(), 10000);
    // All records less the header and the GPS sentences: 29 - 1 - 8 = 20.
    QCOMPARE(int(w.graphView()->data().gsensor.size()), c.records - 1 - c.gpsPoints);
    QCOMPARE(w.trackView()->track().size(), c.gpsPoints);
}

// Two spoilt copies, one closed and one unfinished file are opened together, so each state shows
// up beside the others in one list.
void TestViewer::damageIsMarkedInTheFirstColumn() {
    const CutFiles& c = cutFiles();
    QTemporaryDir dir;
    const QString third = damagedCopy(c.finished, dir.path(), QStringLiteral("REC_20240131_150000_2.avi"), 1.0 / 3);
    const QString noise =
        damagedCopy(c.finished, dir.path(), QStringLiteral("REC_20240131_160000_2.avi"), 1.0, 3000);
    CViewerWindow w;
    w.openFiles({third, noise, c.finished, c.unfinished});
    CFileList* list = w.fileList();
    // A reference into the list, so what the background check finds appears here. The wait ends
    // when no entry is Unknown any more.
    const QVector<RecordingEntry>& entries = list->entries();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(entries.begin(), entries.end(),
                                         [](const RecordingEntry& e) { return e.integrity != Integrity::Unknown; }),
                             20000);
    const RecordingEntry& cut = entries[entryOf(entries, third)];
    QCOMPARE(cut.integrity, Integrity::Truncated);
    // Listed with the length that plays, not the one its header promised.
    QVERIFY2(cut.durationSecs > 0.5 && cut.durationSecs < 2.0, qPrintable(QString::number(cut.durationSecs)));
    QVERIFY(CFileList::statusText(cut).startsWith(QStringLiteral("Cut short: ")));
    // 3.4 s is the front's full length, the one promised; the first part of the text gives what is
    // left.
    QVERIFY(CFileList::statusText(cut).endsWith(QStringLiteral(" of 3.4 s")));
    const RecordingEntry& noisy = entries[entryOf(entries, noise)];
    QCOMPARE(noisy.integrity, Integrity::Damaged);
    QVERIFY(CFileList::statusText(noisy).startsWith(QStringLiteral("Damaged: ")));
    QCOMPARE(entries[entryOf(entries, c.finished)].integrity, Integrity::Whole);
    QCOMPARE(CFileList::statusText(entries[entryOf(entries, c.finished)]), QString());
    // The mark is on the first column's picture, the words in its tooltip.
    for (const QString& f : {third, noise, c.unfinished}) {
        QTreeWidgetItem* item = list->itemOf(entryOf(entries, f));
        QVERIFY(item->toolTip(0).startsWith(CFileList::statusText(entries[entryOf(entries, f)])));
        const QImage icon = item->icon(0).pixmap(list->iconSize()).toImage();
        const QImage plain = CFileList::iconOf(RecordingEntry(), {}).pixmap(list->iconSize()).toImage();
        // 13 pixels in from the right edge and 13 down lies within the mark. The picture to
        // compare with is made from an empty entry, which has none.
        QVERIFY(icon.pixelColor(icon.width() - 13, 13) != plain.pixelColor(plain.width() - 13, 13));
    }
    QCOMPARE(list->itemOf(entryOf(entries, c.finished))->toolTip(0), c.finished);
    // The cut file plays to where it ends, the noisy one past the noise.
    QVERIFY(w.playEntry(entryOf(entries, third)));
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(w.player()->durationSecs() - std::max(cut.frontSecs, cut.rearSecs)) < 1e-6, 10000);
    QVERIFY(w.playEntry(entryOf(entries, noise)));
    // The noise begins at 40 % of the file, near 1.6 s of its 4 s, so 3.3 s is well behind it. A
    // player that stopped at the damage would have no picture here.
    QVERIFY(w.player()->seek(3.3));
    QVERIFY(!w.player()->frontPicture().isNull());
}

// The copy should start both cameras at the later of their keyframes. From 1.5 s these are 1.4 for
// the front and 1.0 for the rear, so it starts at 1.4: front picture (1.4 - 0.4) x 15 = 15, rear
// picture 1.4 x 15 = 21. Rear pictures 15 to 20 are needed for decoding but must not be shown.
void TestViewer::exportedCamerasAndSoundStartTogether_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("frontFirst"); // the source pictures the copy shows first
    QTest::addColumn<int>("rearFirst");
    QTest::addColumn<double>("frontLater"); // where the front begins after the rear
    // Front keyframes at 0.4, 1.4, 2.4 s; rear ones at 0, 1, 2, 3 s.
    const CutFiles& c = cutFiles();
    QTest::newRow("front's keyframe later") << c.finished << 1.5 << 3.0 << 15 << 21 << 0.0;
    // Here the rear decides: its keyframe is at 2.0 s and the front's at 1.4, so the copy starts
    // at 2.0 with front picture 24 and rear picture 30.
    QTest::newRow("rear's keyframe later") << c.finished << 2.2 << 3.3 << 24 << 30 << 0.0;
    // At 0.1 s the front has no picture yet. The copy starts with the rear at 0, and the front
    // follows 0.4 s later with its first one.
    QTest::newRow("before the front began") << c.finished << 0.1 << 1.0 << 0 << 0 << 0.4;
    QTest::newRow("power cut") << c.unfinished << 1.5 << 3.0 << 15 << 21 << 0.0;
    static QTemporaryDir dir;
    QTest::newRow("cut to a third") << damagedCopy(c.finished, dir.path(), QStringLiteral("third.avi"), 1.0 / 3)
                                    << 0.5 << 0.9 << 0 << 6 << 0.0;
}

// Exports one span through the library, then checks it twice: by the start times the container
// states, and by the first picture each camera really shows.
void TestViewer::exportedCamerasAndSoundStartTogether() {
    QFETCH(QString, file);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, frontFirst);
    QFETCH(int, rearFirst);
    QFETCH(double, frontLater);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("span.mp4"));
    quenor::files::Mp4Span span;
    span.fromSecs = from;
    span.toSecs = to;
    std::string error;
    QVERIFY2(quenor::files::exportMp4(file.toStdString(), span, out.toStdString(), error), error.c_str());
    const QVector<ProbedStream> streams = ffprobeStreams(out);
    QCOMPARE(streams.size(), 3);
    QCOMPARE(streams[0].type, QStringLiteral("video"));
    QCOMPARE(streams[1].type, QStringLiteral("video"));
    QCOMPARE(streams[2].type, QStringLiteral("audio"));
    // Both cameras and the sound begin within one frame of each other (a
    // camera that began late in the recording as late in the copy).
    const double frame = 1.0 / 15;
    // The expected delay of the front is taken off first, so one limit serves for cameras that
    // begin together and for a late one.
    QVERIFY2(std::fabs(streams[0].start - frontLater - streams[1].start) < frame,
             qPrintable(QStringLiteral("front at %1, rear at %2").arg(streams[0].start).arg(streams[1].start)));
    QVERIFY2(std::fabs(streams[2].start - streams[1].start) < frame, qPrintable(QString::number(streams[2].start)));
    QVERIFY2(std::fabs(streams[2].duration - streams[1].duration) < 0.15, qPrintable(QString::number(streams[2].duration)));
    // And the first pictures shown are those of one instant in the recording.
    QCOMPARE(decodedFrame(out, 0, 0), decodedFrame(cutFiles().finished, 0, frontFirst));
    QCOMPARE(decodedFrame(out, 1, 0), decodedFrame(cutFiles().finished, 1, rearFirst));
    QVERIFY(qtest::gstreamerPlays(out.toStdString()));
}

// Status 1 goes with an empty last column: a refused or failed export must leave the folder as it
// found it.
void TestViewer::exportWritesOnlyAFileItCreates_data() {
    QTest::addColumn<QString>("out");      // relative to a scratch folder that is the working folder
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("created"); // the one file the export leaves, empty for none
    QTest::newRow("plain") << "a.mp4" << "0.5" << 0 << "a.mp4";
    // Read as a URL, this name would point at the recording rec.avi itself. It has to be taken as
    // a plain file name, colon and all.
    QTest::newRow("a URL scheme is a name") << "file:rec.avi" << "0.5" << 0 << "file:rec.avi";
    QTest::newRow("the recording itself") << "rec.avi" << "0.5" << 1 << "";
    // The name differs from the recording's, but writing through the link would reach it, so
    // comparing names alone would not protect it.
    QTest::newRow("through a link to it") << "link.mp4" << "0.5" << 1 << "";
    QTest::newRow("an existing file") << "keep.mp4" << "0.5" << 1 << "";
    QTest::newRow("a failed export") << "late.mp4" << "50" << 1 << "";
    // The export fails, and cleaning up after it must not remove something it did not make.
    QTest::newRow("a device") << "/dev/null" << "50" << 1 << "";
    QTest::newRow("a folder that is not there") << "none/a.mp4" << "0.5" << 1 << "";
}

// Takes stock of a scratch folder, runs the program in it and takes stock again.
void TestViewer::exportWritesOnlyAFileItCreates() {
    QFETCH(QString, out);
    QFETCH(QString, from);
    QFETCH(int, status);
    QFETCH(QString, created);
    QTemporaryDir dir;
    const QString rec = dir.filePath(QStringLiteral("rec.avi"));
    QVERIFY(QFile::copy(cutFiles().finished, rec));
    QVERIFY(QFile::link(rec, dir.filePath(QStringLiteral("link.mp4"))));
    QFile keep(dir.filePath(QStringLiteral("keep.mp4")));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("an earlier export");
    keep.close();
    // Each name with its size, so a file that was emptied or grew shows up and not only one that
    // came or went. System entries are included, which also lists links that point nowhere.
    auto listing = [&] {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QStringList sized;
        for (const QString& n : names)
            sized << n + QLatin1Char(' ') + QString::number(QFileInfo(dir.filePath(n)).size());
        return sized;
    };
    const QStringList before = listing();
    QProcess p;
    // The relative names in the rows, rec.avi among them, are resolved from here.
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(DASHCAM_VIEWER_BIN), {QStringLiteral("--export-mp4"), QStringLiteral("rec.avi"),
                                                  QStringLiteral("--from"), from, QStringLiteral("--to"),
                                                  QStringLiteral("1.5"), QStringLiteral("--out"), out});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == status, p.readAllStandardError().constData());
    QStringList after = listing();
    if (!created.isEmpty()) {
        QVERIFY(QFileInfo(dir.filePath(created)).size() > 1000);
        QCOMPARE(ffprobeStreams(dir.filePath(created)).size(), 3);
        // Takes the one expected file out of the second list. The blank after the name belongs to
        // the pattern, so a.mp4 followed by its size goes, while a longer name that starts alike
        // stays and would fail the comparison.
        after = after.filter(QRegularExpression(QStringLiteral("^(?!") + QRegularExpression::escape(created) + QStringLiteral(" )")));
    }
    // Nothing else is made, changed or removed: the recording, the link and the earlier file stay.
    QCOMPARE(after, before);
    QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists());
}

// Walks through what a person does first: open a file, click a row, click the seek bar.
void TestViewer::openingAFileShowsAndPlaysIt() {
    CViewerWindow w;
    w.resize(1280, 860);
    w.show();
    // Given on the command line or dropped: its pictures show and it plays.
    w.openFiles({m_card->drive[1]});
    QCOMPARE(w.player()->path(), m_card->drive[1]);
    QVERIFY(!w.player()->frontPicture().isNull());
    QVERIFY(w.player()->isPlaying());
    w.player()->pause();
    // One click on a row opens it.
    w.openFolder(m_card->folder);
    const QVector<RecordingEntry>& entries = w.fileList()->entries();
    QTreeWidgetItem* row = w.fileList()->itemOf(entryOf(entries, m_card->drive[0]));
    // The rectangle is in the coordinates of the viewport, so the click goes there and not to the
    // list widget itself.
    const QRect rect = w.fileList()->visualItemRect(row);
    QTest::mouseClick(w.fileList()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(w.player()->path(), m_card->drive[0]);
    // A click on the seek bar seeks where it was clicked, not a page at a time.
    CSeekBar* bar = w.seekBar();
    // The bar counts in milliseconds. For a two-second file this is the pixel of 1500, three
    // quarters along.
    const int x = bar->xOf(int(w.player()->durationSecs() * 1000 * 0.75));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    QVERIFY2(std::fabs(w.player()->positionSecs() - w.player()->durationSecs() * 0.75) < 0.05,
             qPrintable(QString::number(w.player()->positionSecs())));
    // The impact and the event clip's start are marked on the bar.
    QTRY_VERIFY_WITH_TIMEOUT(bar->marks().size() >= 2, 10000);
    bool impact = false, event = false;
    for (const CSeekBar::Mark& m : bar->marks()) {
        impact = impact || (m.impact && m.value > 500 && m.value < 1300);
        event = event || (!m.impact && m.value == 1000);
    }
    QVERIFY(impact && event);
}

// The recording lies in a DRIVING folder of its own, so what the window writes beside that folder
// can be listed without it.
void TestViewer::windowOffersANameAndReplacesOnlyWhenAsked() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("DRIVING")));
    const QString rec = dir.filePath(QStringLiteral("DRIVING/REC_20240131_130000_2.avi"));
    QVERIFY(QFile::copy(cutFiles().finished, rec));
    CViewerWindow w;
    w.openFiles({rec});
    w.player()->pause();
    w.setStartMark(1.5);
    w.setEndMark(3.0);
    // The name is made of the recording's name and the two marks, and the folder is the one above
    // DRIVING, so exports do not land among the recordings.
    QCOMPARE(w.suggestedMp4Path(), dir.filePath(QStringLiteral("REC_20240131_130000_2_1.5-3.0.mp4")));
    // The extension is added.
    QVERIFY(w.saveMp4(dir.filePath(QStringLiteral("span1")), true));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("span1.mp4"))).size() > 1000);
    // An existing file stays unless replacing it was asked for; the recording always does.
    const qint64 size = QFileInfo(rec).size();
    QString error;
    QVERIFY(!w.saveMp4(dir.filePath(QStringLiteral("span1.mp4")), false, &error));
    QVERIFY(error.contains(QStringLiteral("exists")));
    // The last argument allows replacing. The earlier file had both cameras and sound; two streams
    // now show that the new one took its place.
    QVERIFY(w.saveMp4(dir.filePath(QStringLiteral("span1.mp4")), false, &error, true));
    QCOMPARE(ffprobeStreams(dir.filePath(QStringLiteral("span1.mp4"))).size(), 2);
    const QString link = dir.filePath(QStringLiteral("link.mp4"));
    QVERIFY(QFile::link(rec, link));
    // Replacing is allowed here and still refused, because the link leads to the recording being
    // played.
    QVERIFY(!w.saveMp4(link, true, &error, true));
    QCOMPARE(QFileInfo(rec).size(), size);
    // No half-written file is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System),
             (QStringList{QStringLiteral("link.mp4"), QStringLiteral("span1.mp4")}));
}

void TestViewer::dateTimeAndSpeedOfThePictureShown() {
    CViewerWindow w;
    w.openFiles({m_card->drive[0]});
    w.player()->pause();
    // The speed comes from the GPS data, which is read in the background, so the text is complete
    // only after that.
    QTRY_COMPARE_WITH_TIMEOUT(w.driveDataLoaded(), 1, 10000);
    // Sentences every 0.5 s at 10 knots and one knot more each 0.1 s: about 37 km/h at 1 s.
    QVERIFY(w.player()->seek(1.0));
    const QString info = w.pictureInfo();
    QVERIFY2(info.startsWith(QStringLiteral("2024-01-31 12:00:01   ")), qPrintable(info));
    // The word before the unit, counted from the end, so the date and the blanks before it do not
    // matter.
    const int kmh = info.section(QLatin1Char(' '), -2, -2).toInt();
    // At 1 s the sentence says 20 knots, times 1.852 = 37 km/h. The range is about two knots each
    // way, as the recorder's clock may be off by a step or two of the loop.
    QVERIFY2(info.endsWith(QStringLiteral(" km/h")) && kmh >= 33 && kmh <= 41, qPrintable(info));
    w.setSpeedInMph(true);
    const int mph = w.pictureInfo().section(QLatin1Char(' '), -2, -2).toInt();
    // 37 km/h is 23 mph. One off is allowed, since both numbers were rounded from the speed
    // separately.
    QVERIFY2(w.pictureInfo().endsWith(QStringLiteral(" mph")) && std::abs(mph - int(std::lround(kmh / 1.609344))) <= 1,
             qPrintable(w.pictureInfo()));
    QVERIFY(w.player()->seek(0.0));
    QVERIFY(w.pictureInfo().startsWith(QStringLiteral("2024-01-31 12:00:00")));
}

// Sets the pictures by hand instead of using a window, so what is compared is the view's choice
// alone.
void TestViewer::oneCameraAloneOrBoth() {
    CPlayerCore player;
    player.setSoundOutput({});
    QVERIFY(player.open(cutFiles().finished));
    QVERIFY(player.seek(2.0));
    CVideoView view;
    view.resize(640, 200);
    view.setPictures(player.frontPicture(), player.rearPicture());
    view.setLayoutMode(CVideoView::Layout::FrontOnly);
    QCOMPARE(view.currentFrame(), player.frontPicture());
    view.setLayoutMode(CVideoView::Layout::RearOnly);
    QCOMPARE(view.currentFrame(), player.rearPicture());
    // Drawn alone, the picture fills the view's height.
    const QImage shown = view.grab().toImage();
    // A 160 x 96 picture scaled to a height of 200 is 333 wide, so column 320 runs through it.
    // Rows 5 and 195 are near its upper and lower edges; one of them must not be background.
    QVERIFY(shown.pixelColor(320, 5) != QColor(Qt::black) || shown.pixelColor(320, 195) != QColor(Qt::black));
    view.setLayoutMode(CVideoView::Layout::SideBySide);
    // Two pictures of 160 next to each other.
    QCOMPARE(view.currentFrame().width(), 320);
    // A file of one camera shows its front in every layout.
    QVERIFY(player.open(cutFiles().oneCamera));
    view.setPictures(player.frontPicture(), player.rearPicture());
    // Rear only is asked for, but this recording has no rear camera, so the view falls back to the
    // front and does not go blank.
    view.setLayoutMode(CVideoView::Layout::RearOnly);
    QCOMPARE(view.currentFrame(), player.frontPicture());
}

// The top of the axis is at least 140 and otherwise the next multiple of 20 above the fastest
// point, in the unit shown. 60 km/h leaves it at 140, 183 km/h raises it to 200.
void TestViewer::speedAxisReachesEverySpeed() {
    CGraphView graph;
    graph.resize(600, 200);
    quenor::files::DataTrack data;
    data.gps.push_back({0.5, 0, 37.5, 127.0, 60});
    graph.setData(data, 2.0, {});
    QCOMPARE(graph.speedTop(), 140.0);
    data.gps.push_back({1.0, 0, 37.5, 127.0, 183});
    graph.setData(data, 2.0, {});
    QCOMPARE(graph.speedTop(), 200.0); // a tick every 20 above the fastest
    graph.setSpeedInMph(true);
    // 183 / 1.609 = 114 mph would need only 120, so the least value of 140 holds again.
    QCOMPARE(graph.speedTop(), 140.0); // 114 mph
    data.gps.push_back({1.5, 0, 37.5, 127.0, 260});
    graph.setData(data, 2.0, {});
    QCOMPARE(graph.speedTop(), 180.0); // 162 mph
}

// Checks the smallest size the layout allows, and then that nothing is pushed out of the window at
// that size.
void TestViewer::windowFitsSmallScreens() {
    CViewerWindow w;
    // A 1920 x 1080 screen at 2 x scale is 960 x 540 to the window; every control fits on it.
    const QSize least = w.minimumSizeHint();
    QVERIFY2(least.width() <= 960 && least.height() <= 540,
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    QVERIFY(w.width() <= w.screen()->availableGeometry().width());
    QVERIFY(w.height() <= w.screen()->availableGeometry().height());
    w.resize(least);
    w.show();
    w.openFiles({m_card->drive[0]});
    w.player()->pause();
    QApplication::processEvents();
    for (QWidget* c : w.findChildren<QComboBox*>()) {
        // A combo box may sit several widgets deep, so its corner is mapped to the window before
        // the two are compared.
        const QRect at(c->mapTo(&w, QPoint(0, 0)), c->size());
        QVERIFY2(w.rect().contains(at), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    }
}

// Works on a small card made of two copies, since it moves and deletes recordings. Each step
// changes the list, so the entries are looked up again by path before each use.
void TestViewer::protectDeleteAndBackUp() {
    QTemporaryDir card;
    QDir().mkpath(card.filePath(QStringLiteral("DRIVING")));
    const QString a = card.filePath(QStringLiteral("DRIVING/REC_20240131_130000_2.avi"));
    const QString b = card.filePath(QStringLiteral("DRIVING/REC_20240131_140000_1.avi"));
    QVERIFY(QFile::copy(cutFiles().finished, a));
    QVERIFY(QFile::copy(cutFiles().oneCamera, b));
    CViewerWindow w;
    w.openFolder(card.path());
    // Protected: an event clip in EVENT, where the camera keeps its own and the loop does not reach.
    QString error;
    // With true the recording is moved: it leaves DRIVING and appears in EVENT with the same time
    // in its name and EVT in front. With false, further down, the original stays.
    QVERIFY2(w.protectEntry(entryOf(w.fileList()->entries(), a), true, &error), qPrintable(error));
    const QString kept = card.filePath(QStringLiteral("EVENT/EVT_20240131_130000_2.avi"));
    QVERIFY(!QFile::exists(a));
    QCOMPARE(QFileInfo(kept).size(), QFileInfo(cutFiles().finished).size());
    const int evt = entryOf(w.fileList()->entries(), kept);
    QVERIFY(evt >= 0);
    QCOMPARE(w.fileList()->entries()[evt].kind, RecordingKind::Event);
    // A copy protected: both are there; never over the protected one.
    QVERIFY(w.protectEntry(entryOf(w.fileList()->entries(), b), false, &error));
    QVERIFY(QFile::exists(b));
    QVERIFY(QFile::exists(card.filePath(QStringLiteral("EVENT/EVT_20240131_140000_1.avi"))));
    // The same call a second time finds the earlier copy in its place and must refuse, not write
    // over it.
    QVERIFY(!w.protectEntry(entryOf(w.fileList()->entries(), b), false, &error));
    QVERIFY(error.contains(QStringLiteral("exists")));
    // Backed up with the card's layout, each copy compared; a second run keeps what is there.
    QTemporaryDir backup;
    QVector<int> all;
    // Three entries by now: the moved clip, the second recording and its protected copy.
    for (int i = 0; i < w.fileList()->entries().size(); ++i)
        all << i;
    QVERIFY(w.backUp(all, backup.path()));
    // The copying runs in the background; the counts are final only when it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!w.backingUp(), 20000);
    QCOMPARE(w.backedUp(), 3);
    QVERIFY(w.backupFailures().isEmpty());
    QFile original(kept), copy(backup.filePath(QStringLiteral("EVENT/EVT_20240131_130000_2.avi")));
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    // A different file where a copy would go is reported, not overwritten.
    QFile other(backup.filePath(QStringLiteral("DRIVING/REC_20240131_140000_1.avi")));
    QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("something else");
    other.close();
    QVERIFY(w.backUp(all, backup.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.backingUp(), 20000);
    // The two copies already there and equal count as backed up, so only the changed one is
    // missing and is named as a failure.
    QCOMPARE(w.backedUp(), 2);
    QCOMPARE(w.backupFailures().size(), 1);
    // 14 bytes is the text written above, so the foreign file was left alone.
    QCOMPARE(QFileInfo(other.fileName()).size(), qint64(14));
    // Deleted (the window asks first when a person does it).
    QVERIFY(w.deleteEntry(entryOf(w.fileList()->entries(), b), false));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(w.fileList()->entries().size(), 2);
}

// The same track and tile pattern as for a tile folder, read from a database instead, followed by
// what the mouse does to the view.
void TestViewer::mapFromMbtilesZoomsPansAndPins() {
    QVector<TrackPoint> track;
    for (int i = 0; i < 5; ++i)
        track.push_back({double(i), 37.5 + i * 0.0005, 127.0 + i * 0.001, 20.0 * i});
    // An MBTiles file of cyan tiles around the track at every zoom (rows counted from the south).
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("map.mbtiles"));
    {
        // Named, so it is not the default connection. The block ends before removeDatabase,
        // because Qt wants the connection's objects and queries gone by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                                      "tile_data BLOB)")));
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(Qt::cyan);
        QByteArray png;
        QBuffer buffer(&png);
        tile.save(&buffer, "PNG");
        const QPointF centre = mercator(37.501, 127.002);
        for (int z = 0; z <= 19; ++z) {
            const int n = 1 << z;
            for (int dx = -2; dx <= 2; ++dx)
                for (int dy = -2; dy <= 2; ++dy) {
                    q.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
                    q.addBindValue(z);
                    q.addBindValue(int(centre.x() * n) + dx);
                    // The database counts rows from the south, so the row is turned over: at zoom
                    // 1, with two rows, northern row 0 is stored as 1. Without this the tiles
                    // would lie on the wrong half of the map.
                    q.addBindValue(n - 1 - (int(centre.y() * n) + dy));
                    q.addBindValue(png);
                    QVERIFY(q.exec());
                }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    CTrackView view;
    view.resize(400, 300);
    view.setTrack(track);
    // 2.0 is the time of the third point, so the event's pin is expected at track[2].
    view.setEventTimes({2.0});
    QVERIFY(view.setTileFolder(file));
    const QImage shown = view.grab().toImage();
    QCOMPARE(shown.pixelColor(30, 40), QColor(Qt::cyan));
    // Pins at the start, the end and the event, above their points.
    auto pinColour = [&](int i) {
        const QPointF at = view.toWidget(track[i].lat, track[i].lon);
        return view.grab().toImage().pixelColor(int(at.x()) - 6, int(at.y()) - 21); // beside the letter
    };
    // Start green, end red, event orange. Limits are used and not exact colours, as the edges of a
    // pin are blended with the map.
    QVERIFY(pinColour(0).green() > 120 && pinColour(0).red() < 80);
    QVERIFY(pinColour(4).red() > 180 && pinColour(4).green() < 80);
    QVERIFY(pinColour(2).red() > 200 && pinColour(2).green() > 90 && pinColour(2).blue() < 60);
    // A file that is not one is refused.
    QString error;
    const QString bad = dir.filePath(QStringLiteral("bad.mbtiles"));
    QFile junk(bad);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    QVERIFY(!view.setTileFolder(bad, &error));
    QVERIFY(!error.isEmpty());
    // Sets the good file again after the refusal, so the steps below have a map whatever the
    // failed call left.
    QVERIFY(view.setTileFolder(file));
    // The wheel zooms about the cursor: the place under it stays there.
    const QPointF before = view.toWidget(track[1].lat, track[1].lon);
    const double scale = view.scale();
    // 240 is two notches of a wheel. Each enlarges by 1.25, so the scale must grow by 1.25 x 1.25
    // = 1.5625.
    QWheelEvent wheel(before, QPointF(view.mapToGlobal(before.toPoint())), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QVERIFY(std::fabs(view.scale() - scale * 1.5625) < scale * 1e-9);
    const QPointF after = view.toWidget(track[1].lat, track[1].lon);
    QVERIFY(std::fabs(after.x() - before.x()) < 0.5 && std::fabs(after.y() - before.y()) < 0.5);
    // A drag pans (and seeks nowhere), a click on the line still seeks.
    QSignalSpy seeks(&view, &CTrackView::seekRequested);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
    // Built by hand so that it carries the left button as held, which marks a move as part of a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(260, 170), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(260, 170));
    const QPointF panned = view.toWidget(track[1].lat, track[1].lon);
    // The move from (200, 150) to (260, 170) must shift the map by exactly 60 and 20, so the place
    // taken hold of stays under the cursor.
    QVERIFY(std::fabs(panned.x() - after.x() - 60) < 0.5 && std::fabs(panned.y() - after.y() - 20) < 0.5);
    QCOMPARE(seeks.size(), 0);
    // Press and release at one place count as a click. track[1] has the time 1.0, and that is the
    // value the signal must bring.
    QTest::mouseClick(&view, Qt::LeftButton, {}, panned.toPoint());
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks[0][0].toDouble(), 1.0);
    // More of the track coming in keeps the view the user chose.
    track.push_back({5.0, 37.5025, 127.005, 100});
    // The drive's data arrives file by file, so the track is set again while someone may be
    // looking at it. Fitting the view to the longer track would move this point.
    view.setTrack(track);
    QVERIFY(std::fabs(view.toWidget(track[1].lat, track[1].lon).x() - panned.x()) < 0.5);
}

// Widgets are in use, so this main creates a QApplication before the tests run. The moc file is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
