#include "resources/picturegroups.h"

#include <QtGlobal>

namespace {

int registeredGroups = 0;

// Registers one group when constructed and unregisters it when destroyed,
// that is at process exit for the static instances below.
class PictureGroupRegistration {
public:
    PictureGroupRegistration(void (*registerGroup)(), void (*unregisterGroup)())
        : m_unregister(unregisterGroup) {
        registerGroup();
        ++registeredGroups;
    }
    ~PictureGroupRegistration() {
        m_unregister();
        --registeredGroups;
    }
    PictureGroupRegistration(const PictureGroupRegistration&) = delete;
    PictureGroupRegistration& operator=(const PictureGroupRegistration&) = delete;

private:
    void (*m_unregister)();
};

} // namespace

// Q_INIT_RESOURCE declares the resource compiler's function in the scope it is
// used in, so each group gets a pair of functions at global scope. Registering a
// group twice (the compiled resource also registers itself) is harmless.
#define DASHCAM_PICTURE_GROUP(name)                                                                          \
    static void register_##name() {                                                                          \
        Q_INIT_RESOURCE(name);                                                                               \
    }                                                                                                        \
    static void unregister_##name() {                                                                        \
        Q_CLEANUP_RESOURCE(name);                                                                            \
    }                                                                                                        \
    static const PictureGroupRegistration registration_##name(register_##name, unregister_##name);

DASHCAM_PICTURE_GROUP(Main)
DASHCAM_PICTURE_GROUP(FileList)
DASHCAM_PICTURE_GROUP(player)
DASHCAM_PICTURE_GROUP(Popup)
DASHCAM_PICTURE_GROUP(settime)
DASHCAM_PICTURE_GROUP(Setting1)
DASHCAM_PICTURE_GROUP(Setting2)
DASHCAM_PICTURE_GROUP(Setting3)
DASHCAM_PICTURE_GROUP(ScreenSaver)
DASHCAM_PICTURE_GROUP(Adas)

extern "C" int dashcamPictureGroups() {
    return registeredGroups;
}
