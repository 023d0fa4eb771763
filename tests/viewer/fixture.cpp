/*
 * Makes the recordings that the viewer's tests read, by two routes. One runs the library's
 * recorder on live test sources in real time; the other hands ready pictures to the muxer with
 * times fixed in advance, so exact lengths and counts are known. viewerCard() and cutFiles() each
 * keep their result in a function static: the first call does the work, and later callers share
 * the same files, which a test must therefore copy before changing. damagedCopy() makes such
 * spoilt copies, and rmcSentence() supplies the GPS text for both routes.
 */
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>

#include <QRandomGenerator>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "avifile.h"
#include "support.h"

namespace {

// 2024-01-31 12:00:00, the drive's first file.
constexpr int kStartHour = 12;
// The length of one file also spaces the names below: files 1, 2 and 3 get the seconds 00, 02 and
// 04.
constexpr double kFileSecs = 2.0;
constexpr int kFps = 15;

// Degrees and decimal minutes in one number, as NMEA writes them: 37.5 with two degree digits
// gives 3730.0000. The sign is dropped because the sentence carries the hemisphere in a letter of
// its own.
std::string coordinate(double deg, int degreeDigits) {
    deg = std::fabs(deg);
    const int whole = int(deg);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, whole, (deg - whole) * 60);
    return buf;
}

// Each early return leaves folder empty, since it is set only after the recording has stopped. An
// empty folder is how the caller learns that recording failed.
ViewerCard record() {
    ViewerCard card;
    const std::string boardCard = qtest::newCard();
    // The sources are live, so pictures arrive at clock speed and the sleeping loop below feeds
    // its records beside the pictures of the same moment.
    qtest::writeConfig(
        qtest::smallConfig(kFileSecs, kFps,
                           "front-source = videotestsrc is-live=true pattern=ball\n"
                           "rear-source = videotestsrc is-live=true pattern=ball motion=sweep\n"));
    if (quenor::configCameras({}) != 0)
        return card;
    auto rec = quenor::createRecorder(boardCard, qtest::recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<qtest::Observer>(boardCard);
    // n counts from 1, so file 2 is named 120002. The names are thus as far apart as the files are
    // long.
    obs->naming = [boardCard](int n) {
        char name[64];
        std::snprintf(name, sizeof name, "/DRIVING/REC_20240131_%02d00%02d_2.avi", kStartHour,
                      int((n - 1) * kFileSecs));
        return boardCard + name;
    };
    const auto h = qtest::header(true);
    if (quenor::startRecording(rec, obs, nullptr, false, h.data(), 18) != 0 || !obs->waitFor("started"))
        return card;
    // 4.5 s: two whole files and a part of a third.
    for (int i = 0; i < 45; ++i) {
        // One sentence each half second, nine in all (i = 0, 5 to 40). The time field has whole
        // seconds only, so the sentences for i = 0 and 5 both say 12:00:00.
        if (i % 5 == 0) {
            const QByteArray rmc =
                rmcSentence(kStartHour * 3600 + i / 10, 37.5 + i * 0.0001, 127.0 + i * 0.0002, 10 + i);
            // Only accepted records are counted, because the tests compare these counts with what
            // they read back.
            if (quenor::addRecordingVideoStreamData(rec, rmc.data(), rmc.size(), 0) == 0)
                ++card.gpsSent;
        }
        // Bytes 5 to 7 are the raw axes the graph test expects, 10, -20 and 64; the cast stores
        // -20 as 236. The date and time follow them.
        uint8_t m[16] = {'$', 'M', 2, 3, 1, 10, uint8_t(-20), 64, 24, 1, 31, 12, 0, uint8_t(i / 10), 0, 0};
        if (i == 8)
            m[2] = 130; // a hard jolt: about 2 g of range on X
        if (quenor::addRecordingVideoStreamData(rec, m, 16, 0) == 0)
            ++card.motionSent;
        qtest::sleepSecs(0.1);
    }
    // The file list is read only after the stop has been reported, so the last file of the drive
    // is in it.
    quenor::stopRecording(rec);
    obs->waitFor("stopped", 1, 10);
    card.folder = QString::fromStdString(qtest::onDisk(boardCard));
    for (const std::string& f : obs->files())
        card.drive << QString::fromStdString(qtest::onDisk(f));

    QDir(card.folder).mkpath(QStringLiteral("EVENT"));
    // An event clip started 1 s into the first file (its name carries the moment).
    QFile::copy(card.drive.value(0), card.folder + QStringLiteral("/EVENT/EVT_20240131_120001_2.avi"));
    // Both spoilt files are named hours before the drive, 11:00 and 10:00, so by their names they
    // do not adjoin it.
    card.damaged = card.folder + QStringLiteral("/DRIVING/REC_20240131_110000_2.avi");
    QFile junk(card.damaged);
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    card.truncated = card.folder + QStringLiteral("/DRIVING/REC_20240131_100000_1.avi");
    QFile whole(card.drive.value(0));
    whole.open(QIODevice::ReadOnly);
    QFile cut(card.truncated);
    cut.open(QIODevice::WriteOnly);
    cut.write(whole.read(3000));
    return card;
}

// H.264 access units of a moving test picture, one keyframe a second.
std::vector<std::vector<uint8_t>> movingUnits(const std::string& pattern, int frames) {
    // The folder is named after the pattern, so the two cameras' units do not mix. Without
    // B-frames the units are stored in the order they are shown, which lets unit i stand for
    // picture i.
    const std::string dir = qtest::root() + "/units-" + pattern;
    std::filesystem::create_directories(dir);
    qtest::run("gst-launch-1.0 -q videotestsrc pattern=" + pattern + " num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,width=160,height=96,framerate=15/1 ! x264enc key-int-max=15 bframes=0 "
               "speed-preset=ultrafast byte-stream=true ! video/x-h264,stream-format=byte-stream,alignment=au ! "
               "multifilesink location=" + dir + "/au%03d.h264");
    // multifilesink numbers its files from 000, one access unit each. A file that is not there
    // gives an empty unit, not an error.
    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/au%03d.h264", i);
        std::ifstream in(dir + name, std::ios::binary);
        units.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return units;
}

// A recording written straight through the muxer: the rear camera from the
// file's start, the front from 0.4 s on (a camera that came up late), sound,
// and data records; `close` false leaves it as a power cut does.
void writeRecording(const std::string& path, bool rear, bool close, CutFiles& info) {
    using namespace quenor::detail;
    constexpr int64_t kSec = 1000000000LL;
    // The front has pictures in slots 6 to 50, so it ends at 51 / 15 = 3.4 s; the rear fills 60
    // slots and ends at 4.0 s.
    constexpr int kFrontFrames = 45, kRearFrames = 60, kLate = 6;
    // Static, so the encoder runs once per pattern although three recordings are written.
    static const auto front = movingUnits("ball", kFrontFrames);
    static const auto back = movingUnits("smpte75", kRearFrames);
    FileLayout l;
    l.frontWidth = l.rearWidth = 160;
    l.frontHeight = l.rearHeight = 96;
    l.frontFps = l.rearFps = 15;
    l.rear = rear;
    l.sound = true;
    l.sampleRate = 8000;
    std::string error;
    int err = 0;
    auto f = AviFile::create(path, l, error, err);
    if (!f)
        return;
    // The clock starts at 5 s, not at zero. The tests expect times counted from this start.
    const int64_t start = 5 * kSec;
    f->setStart(start);
    const auto head = qtest::header(rear);
    f->writeData(head.data(), head.size(), start);
    // Starts at 1 for the header record. The loop adds 20 G-sensor records (every third slot) and
    // 8 GPS sentences (every eighth), 29 in all.
    int records = 1, gps = 0;
    const std::vector<uint8_t> block(800 * 2, 0x10); // 0.1 s of sound
    for (int i = 0; i < kRearFrames; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: slot 15 falls on one
        // second exactly.
        const int64_t t = start + i * kSec / 15;
        if (rear)
            f->writeVideo(StreamKind::Rear, back[size_t(i)].data(), back[size_t(i)].size(), qtest::isIdr(back[size_t(i)]), t);
        if (i >= kLate && i - kLate < kFrontFrames) {
            const auto& au = front[size_t(i - kLate)];
            f->writeVideo(StreamKind::Front, au.data(), au.size(), qtest::isIdr(au), t);
        }
        if (i % 3 == 0) {
            f->writeSound(block.data(), block.size(), t);
            const uint8_t m[16] = {'$', 'M', 2, 3, 1, 10, uint8_t(-20), 64, 24, 1, 31, 13, 0, uint8_t(i / 15), 0, 0};
            f->writeData(m, sizeof m, t);
            ++records;
        }
        if (i % 8 == 0) {
            const QByteArray rmc = rmcSentence(13 * 3600 + i / 15, 37.5 + i * 0.0001, 127.0 + i * 0.0002, 20);
            f->writeData(reinterpret_cast<const uint8_t*>(rmc.data()), size_t(rmc.size()), t);
            ++records;
            ++gps;
        }
    }
    f->sync();
    info.frontSecs = double(kLate + kFrontFrames) / 15;
    info.rearSecs = double(kRearFrames) / 15;
    info.records = records;
    info.gpsPoints = gps;
    // With close true, f finishes the file as it goes out of scope.
    if (!close) {
        // The bytes as the card holds them now, before the trailer is written.
        std::filesystem::copy_file(path, path + ".cut");
        // The muxer ends its own file first; the rename then puts the unfinished copy in its
        // place.
        f.reset();
        std::filesystem::rename(path + ".cut", path);
    }
}

// Only the closed two-camera file fills in the numbers that are returned. The other two write
// theirs to a throwaway, or the last call would overwrite them.
CutFiles makeCutFiles() {
    CutFiles c;
    const QString folder = QString::fromStdString(qtest::onDisk(qtest::newCard()));
    for (const char* sub : {"/cut", "/whole", "/one"})
        QDir().mkpath(folder + QLatin1String(sub));
    c.unfinished = folder + QStringLiteral("/cut/REC_20240131_130000_2.avi");
    c.finished = folder + QStringLiteral("/whole/REC_20240131_130000_2.avi");
    c.oneCamera = folder + QStringLiteral("/one/REC_20240131_140000_1.avi");
    CutFiles other;
    writeRecording(c.finished.toStdString(), true, true, c);
    writeRecording(c.unfinished.toStdString(), true, false, other);
    writeRecording(c.oneCamera.toStdString(), false, true, other);
    return c;
}

} // namespace

const CutFiles& cutFiles() {
    static const CutFiles files = makeCutFiles();
    return files;
}

// Cuts first, then overwrites bytes in place, so garbageAt is a share of the size after the cut.
// Noise running past the end is dropped, and the file does not grow.
QString damagedCopy(const QString& from, const QString& dir, const QString& name, double keep, int garbage,
                    double garbageAt) {
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    bytes.truncate(int(bytes.size() * keep));
    if (garbage > 0) {
        QRandomGenerator random(36); // the same bytes every run
        const int at = int(bytes.size() * garbageAt);
        for (int i = 0; i < garbage && at + i < bytes.size(); ++i)
            bytes[at + i] = char(random.bounded(256));
    }
    const QString path = dir + QLatin1Char('/') + name;
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
}

// 43203 becomes 120003.00, while the date is fixed. The checksum is the XOR of the characters
// between the dollar sign and the asterisk, so it is computed before those two are added.
QByteArray rmcSentence(int utc, double lat, double lon, double knots) {
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%s,N,%s,E,%.1f,90.0,310124,,,A",
                  utc / 3600 % 24, utc / 60 % 60, utc % 60, coordinate(lat, 2).c_str(),
                  coordinate(lon, 3).c_str(), knots);
    unsigned sum = 0;
    for (const char* c = body; *c; ++c)
        sum ^= unsigned(static_cast<unsigned char>(*c));
    char line[200];
    std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
    return QByteArray(line);
}

// The first caller waits while the drive is recorded in real time.
const ViewerCard& viewerCard() {
    static const ViewerCard card = record();
    return card;
}
