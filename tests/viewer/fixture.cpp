/*
 * Records a short two-camera drive through the media library, feeding it GPS sentences and motion
 * records while it runs, and then puts an event clip, a garbage file and a cut file into the same
 * folder. viewerCard() does this once and hands out the kept result. The counts in the card are of
 * the data the library accepted, so tests can compare them with what they read back.
 */
#include "fixture.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>

#include "support.h"

namespace {

// 2024-01-31 12:00:00, the drive's first file.
constexpr int kStartHour = 12;
constexpr double kFileSecs = 2.0;
constexpr int kFps = 15;

// Gives degrees and minutes run together: 37.5 with two degree digits becomes "3730.0000", and
// 127.0 with three becomes "12700.0000". The sign is dropped, and rmcSentence() writes N and E as
// fixed letters.
std::string coordinate(double deg, int degreeDigits) {
    deg = std::fabs(deg);
    const int whole = int(deg);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, whole, (deg - whole) * 60);
    return buf;
}

ViewerCard record() {
    ViewerCard card;
    const std::string boardCard = qtest::newCard();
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
    // Each name is stamped with the start of its file: the third gets (3 - 1) * 2.0 = 4 seconds
    // and so 120004.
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
        if (i % 5 == 0) {
            const QByteArray rmc =
                rmcSentence(kStartHour * 3600 + i / 10, 37.5 + i * 0.0001, 127.0 + i * 0.0002, 10 + i);
            if (quenor::addRecordingVideoStreamData(rec, rmc.data(), rmc.size(), 0) == 0)
                ++card.gpsSent;
        }
        uint8_t m[16] = {'$', 'M', 2, 3, 1, 10, uint8_t(-20), 64, 24, 1, 31, 12, 0, uint8_t(i / 10), 0, 0};
        // 130 counts at 64 per g are about 2.03 g. This pass comes roughly 0.8 s into the first
        // file, inside the window in which the graph test looks for the impact.
        if (i == 8)
            m[2] = 130; // a hard jolt: about 2 g of range on X
        if (quenor::addRecordingVideoStreamData(rec, m, 16, 0) == 0)
            ++card.motionSent;
        qtest::sleepSecs(0.1);
    }
    quenor::stopRecording(rec);
    obs->waitFor("stopped", 1, 10);
    // The folder is filled in only here, so both early returns above leave it empty, which tells
    // the tests that recording failed.
    card.folder = QString::fromStdString(qtest::onDisk(boardCard));
    for (const std::string& f : obs->files())
        card.drive << QString::fromStdString(qtest::onDisk(f));

    QDir(card.folder).mkpath(QStringLiteral("EVENT"));
    // An event clip started 1 s into the first file (its name carries the moment).
    QFile::copy(card.drive.value(0), card.folder + QStringLiteral("/EVENT/EVT_20240131_120001_2.avi"));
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

} // namespace

QByteArray rmcSentence(int utc, double lat, double lon, double knots) {
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%s,N,%s,E,%.1f,90.0,310124,,,A",
                  utc / 3600 % 24, utc / 60 % 60, utc % 60, coordinate(lat, 2).c_str(),
                  coordinate(lon, 3).c_str(), knots);
    // The checksum is the XOR of the characters between "$" and "*", so it is taken over the body
    // before those are added.
    unsigned sum = 0;
    for (const char* c = body; *c; ++c)
        sum ^= unsigned(static_cast<unsigned char>(*c));
    char line[200];
    std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
    return QByteArray(line);
}

const ViewerCard& viewerCard() {
    static const ViewerCard card = record();
    return card;
}
