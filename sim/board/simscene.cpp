/*
 * Produces the text files through which the simulated cameras and the scripted detector are
 * steered. The static script functions only build bytes, the methods named after events pass them
 * to writeWhole, and registerSceneCommands checks the words of a command before calling those
 * methods. The lane, vehicle and collision commands share one script file, so each replaces what
 * the one before it wrote; the moving or still state has a file of its own.
 */
#include "sim/board/simscene.h"

#include "sim/board/simcamera.h"

#include "sim/control.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace sim {

namespace {

// A vehicle ahead in the 640 x 372 detection image: centred, smaller and
// higher the further away it is.
QByteArray carFields(double metres, int type) {
    // Distances under 2 m count as 2 m, which keeps the division bounded. At 20 m the scale is
    // 0.5, giving a box of 160 x 120 at 240, 160 and 1.00 seconds to reach it.
    const double scale = 10.0 / std::max(metres, 2.0);
    const int w = std::clamp(int(320 * scale), 8, 600);
    const int h = std::clamp(int(240 * scale), 6, 340);
    const int x = 320 - w / 2;
    // Keeps the box inside the picture's 372 rows. At 5 m the height is cut to 340, so the top
    // moves from 50 to 31. That cut also keeps the upper bound from falling below 0, as std::clamp
    // requires.
    const int y = std::clamp(220 - h / 2, 0, 371 - h);
    // Seconds to reach it at a closing speed of 20 m/s.
    const double seconds = std::max(metres / 20.0, 0.1);
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(x)
        .arg(y)
        .arg(w)
        .arg(h)
        .arg(type)
        .arg(metres, 0, 'f', 1)
        .arg(seconds, 0, 'f', 2)
        .toLatin1();
}

} // namespace

const char* const SimScene::kAdasScript = "/system/app/Ma/adas-script.txt";
const char* const SimScene::kSceneFile = "/run/scene";

SimScene::SimScene(const QString& root) : m_root(root) {}

// Test pictures without a pattern of their own that moves, following the
// scene file.
QByteArray SimScene::configLines() {
    // layOutBoard writes these lines only when no configuration exists. The paths are given
    // without the root, and SimCamera::useStream later replaces both sources and the detector.
    return QByteArray("front-source = videotestsrc is-live=true pattern=smpte75\n"
                      "rear-source = videotestsrc is-live=true pattern=smpte75\n"
                      "speaker-volume-file = /run/speaker-volume\n"
                      "adas-detector = script\n"
                      "scene-file = ") +
           kSceneFile + "\n";
}

QByteArray SimScene::laneScript(bool left, double seconds) {
    QByteArray out("# lane departure\n");
    // Adding 0.5 rounds to the nearest tenth instead of cutting off. The loop includes both ends,
    // so 2 seconds give 21 reports, from 0.0 to 2.0.
    const int reports = int(seconds * 10 + 0.5);
    for (int i = 0; i <= reports; ++i) {
        // Lines of a straight lane converging toward the horizon.
        out += QStringLiteral("%1 lane 120 372 290 200 520 372 350 200 1 %2 %3\n")
                   .arg(i * 0.1, 0, 'f', 1)
                   .arg(left ? 128 : 0)
                   .arg(left ? 0 : 128)
                   .toLatin1();
    }
    return out;
}

QByteArray SimScene::vehicleScript(double metres) {
    QByteArray out("# vehicle ahead\n");
    // Five reports, at 0.0 to 2.0 seconds, all with the same distance: the vehicle doesn't come
    // closer.
    for (int i = 0; i <= 4; ++i)
        out += QStringLiteral("%1 cars 1 ").arg(i * 0.5, 0, 'f', 1).toLatin1() + carFields(metres, 0) + '\n';
    return out;
}

QByteArray SimScene::collisionScript() {
    return QByteArray("# collision warning\n0 crash ") + carFields(5, 2) + '\n';
}

bool SimScene::writeWhole(const char* systemPath, const QByteArray& bytes) {
    const QString path = m_root + QLatin1String(systemPath);
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile collects the bytes in a temporary file, and commit puts it in place. A failed
    // write makes commit return false, so this one result covers both, and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

bool SimScene::laneDeparture(bool left, double seconds) {
    return writeWhole(kAdasScript, laneScript(left, seconds));
}

bool SimScene::vehicleAhead(double metres) {
    return writeWhole(kAdasScript, vehicleScript(metres));
}

bool SimScene::collisionWarning() {
    return writeWhole(kAdasScript, collisionScript());
}

bool SimScene::setMoving(bool moving) {
    return writeWhole(kSceneFile, moving ? "moving\n" : "still\n");
}

// The handlers hold references, so the scene and the camera have to outlive the registry's use of
// them.
void registerSceneCommands(CommandRegistry& commands, SimScene& scene, SimCamera& camera) {
    auto answer = [](bool ok) {
        return ok ? QStringLiteral("ok") : QStringLiteral("error cannot write the scene");
    };
    commands.add(QStringLiteral("lane"), [&scene, answer](const QStringList& args) {
        bool ok = args.size() == 1 || args.size() == 2;
        const double seconds = args.size() == 2 ? args.at(1).toDouble(&ok) : SimScene::kLaneSecs;
        if (!ok || args.isEmpty() ||
            (args.at(0) != QLatin1String("left") && args.at(0) != QLatin1String("right")) ||
            !(seconds >= 0.1 && seconds <= 600))
            return QStringLiteral("error usage: lane left|right [SECONDS] (0.1 to 600)");
        return answer(scene.laneDeparture(args.at(0) == QLatin1String("left"), seconds));
    });
    commands.add(QStringLiteral("vehicle"), [&scene, answer](const QStringList& args) {
        bool ok = false;
        const double metres = args.size() == 1 ? args.at(0).toDouble(&ok) : 0;
        if (!ok || !(metres >= 1 && metres <= 200))
            return QStringLiteral("error usage: vehicle METRES (1 to 200)");
        return answer(scene.vehicleAhead(metres));
    });
    commands.add(QStringLiteral("collision"), [&scene, answer](const QStringList& args) {
        if (!args.isEmpty())
            return QStringLiteral("error usage: collision");
        return answer(scene.collisionWarning());
    });
    commands.add(QStringLiteral("camera"), [&scene, &camera, answer](const QStringList& args) {
        // Comparing the whole list sends "camera move now" to the usage line. A file name with a
        // space arrives as several words and ends there too.
        if (args == QStringList{QStringLiteral("move")} || args == QStringList{QStringLiteral("still")})
            return answer(scene.setMoving(args.at(0) == QLatin1String("move")));
        if (args.size() == 2 && args.at(0) == QLatin1String("front"))
            return frontCameraCommand(camera, args.at(1));
        return QStringLiteral("error usage: camera move|still|front FILE|pattern");
    });
}

} // namespace sim
