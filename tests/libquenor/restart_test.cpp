// The application restarts the recorder on every ignition and screen change:
// a recording that stopped leaves no descriptor, pipeline or element behind
// (nothing more is open or alive than after the first start and stop).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>

#include <gst/gst.h>

#include "leftovers.h"
#include "repair.h"
#include "support.h"

using namespace qtest;

namespace {

int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n - 1; // the directory's own descriptor
}

// Live GStreamer objects by type name, from the leaks tracer (which the
// test's environment enables: GST_TRACERS=leaks).
std::map<std::string, int> liveObjects() {
    std::map<std::string, int> out;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* l = tracers; l; l = l->next) {
        if (std::strcmp(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer") != 0)
            continue;
        GstStructure* info = nullptr;
        g_signal_emit_by_name(l->data, "get-live-objects", &info);
        const GValue* list = info ? gst_structure_get_value(info, "live-objects-list") : nullptr;
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* e = gst_value_get_structure(gst_value_list_get_value(list, i));
            const GValue* o = gst_structure_get_value(e, "object");
            if (o && G_VALUE_HOLDS_OBJECT(o) && g_value_get_object(o)) {
                ++out[G_OBJECT_TYPE_NAME(g_value_get_object(o))];
                // The list holds the objects without a reference of its own
                // but drops one when it is freed.
                g_object_ref(g_value_get_object(o));
            }
        }
        if (info)
            gst_structure_free(info);
    }
    g_list_free_full(tracers, gst_object_unref);
    return out;
}

// Whether no type has more live objects in `live` than in `base`.
bool within(const std::map<std::string, int>& live, const std::map<std::string, int>& base) {
    for (const auto& [type, n] : live) {
        auto it = base.find(type);
        if (n > (it == base.end() ? 0 : it->second))
            return false;
    }
    return true;
}

std::string describe(const std::map<std::string, int>& objects) {
    std::string out = "{";
    for (const auto& [type, n] : objects)
        out += " " + type + ":" + std::to_string(n);
    return out + " }";
}

bool counting() {
    const char* t = std::getenv("GST_TRACERS");
    return t && std::strstr(t, "leaks");
}

TEST(Restart, TwentyRecordingsLeaveNothingBehind) {
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);

    int fds = -1;
    std::map<std::string, int> objects;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto obs = std::make_shared<Observer>(card);
        ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
        ASSERT_TRUE(obs->waitFor("started"));
        if (cycle == 0 && counting()) {
            EXPECT_GT(liveObjects()["GstPipeline"], 0) << "objects are counted while recording";
        }
        ASSERT_EQ(stopAndWait(rec, *obs), 0);
        ASSERT_EQ(obs->of("stopped").size(), 1u);
        if (cycle == 0) {
            // The look for unfinished files on the card opens its folders.
            EXPECT_TRUE(quenor::detail::waitForRepairs(30000));
            fds = openDescriptors();
            objects = liveObjects();
            continue;
        }
        // A pipeline's streaming threads let go of their task objects just
        // after the stop returned (after the first cycle too, so what was
        // counted then may still have held one); what leaks stays and grows.
        auto live = liveObjects();
        for (int i = 0; i < 200 && (!within(live, objects) || openDescriptors() > fds); ++i) {
            sleepSecs(0.01);
            live = liveObjects();
        }
        EXPECT_TRUE(within(live, objects))
            << describe(live) << " after the first cycle: " << describe(objects);
        EXPECT_LE(openDescriptors(), fds);
        if (!within(live, objects) || openDescriptors() > fds)
            break;
    }
    if (!counting())
        GTEST_SKIP() << "GST_TRACERS=leaks not set: live objects were not counted";
}

} // namespace
