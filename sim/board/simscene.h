#pragma once

#include <QByteArray>
#include <QString>

namespace sim {

class CommandRegistry;
class SimCamera;

// What the simulated cameras see: the driver-assistance detector's reports
// (a lane departure, a vehicle ahead, a collision warning) and whether the
// picture moves. The media library replays the detector's script file and
// follows the scene file; both are rewritten whole for each command.
class SimScene {
public:
    explicit SimScene(const QString& root);

    // How long a lane departure lasts unless told.
    static constexpr double kLaneSecs = 2.0;

    // Lane reports every 100 ms for `seconds` (two unless told), warning on
    // one side (true: left), lines on both.
    bool laneDeparture(bool left, double seconds = kLaneSecs);
    // Reports of one vehicle straight ahead at `metres`, every half second
    // for two seconds.
    bool vehicleAhead(double metres);
    // One collision warning for a vehicle close ahead.
    bool collisionWarning();
    bool setMoving(bool moving);

    // The detector scripts the commands write (format of the media
    // library's scripted detector).
    static QByteArray laneScript(bool left, double seconds = kLaneSecs);
    static QByteArray vehicleScript(double metres);
    static QByteArray collisionScript();

    // Where the library finds them, below the root, and the configuration
    // line that tells it where the scene file is.
    static const char* const kAdasScript;
    static const char* const kSceneFile;
    static QByteArray configLines();

private:
    bool writeWhole(const char* systemPath, const QByteArray& bytes);

    QString m_root;
};

// "camera front FILE|pattern" goes to `camera`.
void registerSceneCommands(CommandRegistry& commands, SimScene& scene, SimCamera& camera);

} // namespace sim
