// Driver assistance: every call checked and kept, the scripted detector's
// reports reaching the preview observer, the camera descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "adas.h"
#include "adaspace.h"
#include "support.h"

using namespace qtest;

namespace {

// Drives driver assistance at three levels: the preview's setting calls read back through
// previewGetAdasSettings, the pacing and scripted detector fed with made-up times, and running
// previews whose script file sits on disk. In a running preview the detector's reports arrive in
// AdasSpy, which copies them into vectors under its mutex while the test sleeps. The tests then
// stop the preview and hold the same mutex before they look at the vectors. The descriptor test at
// the end starts and stops one preview under several configurations.
class AdasSpy : public quenor::ui::PreviewObserver {
public:
    void onAdasLane(int camera, quenor::ui::LaneInfo& lane, unsigned char lt, unsigned char rt) override {
        std::lock_guard<std::mutex> l(m);
        lanes.push_back({camera, lane, lt, rt});
    }
    void onAdasCarCrashWarning(int camera, quenor::ui::CarInfo& car) override {
        std::lock_guard<std::mutex> l(m);
        // The copy is taken before the type is changed, so crashes holds the record as it was
        // delivered. The write below goes through the reference into the caller's record.
        crashes.push_back({camera, car});
        car.type = 2; // the application marks the car red in the library's record
    }
    void onAdasCars(int, int n, quenor::ui::CarInfo* cars) override {
        std::lock_guard<std::mutex> l(m);
        carCounts.push_back(n);
        // Grows in step with carCounts, so the same index in both belongs to the same report.
        firstCar.push_back(cars[0]);
    }
    void onAdasPlates(int, int n, quenor::ui::PlateInfo* plates) override {
        std::lock_guard<std::mutex> l(m);
        // A report without plates is kept as an empty text, so the size of plateTexts still equals
        // the number of reports.
        plateTexts.push_back(n > 0 ? plates[0].text : "");
    }
    void onAdasSaveData(int, unsigned short vl, unsigned char ok, int w, int h,
                        unsigned short* data) override {
        std::lock_guard<std::mutex> l(m);
        // Copies the w x h values so that the test can compare them after the callback has
        // returned. A 4 x 360 table gives 1440 values.
        saves.push_back({vl, ok, w, h, std::vector<unsigned short>(data, data + size_t(w) * size_t(h))});
    }
    struct Lane {
        int camera;
        quenor::ui::LaneInfo lane;
        unsigned char lt, rt;
    };
    struct Crash {
        int camera;
        quenor::ui::CarInfo car;
    };
    struct Save {
        unsigned short vl;
        unsigned char ok;
        int w, h;
        std::vector<unsigned short> data;
    };
    // Guards the vectors below, which the callbacks fill while the test body is running.
    std::mutex m;
    std::vector<Lane> lanes;
    std::vector<Crash> crashes;
    std::vector<int> carCounts;
    std::vector<quenor::ui::CarInfo> firstCar;
    std::vector<std::string> plateTexts;
    std::vector<Save> saves;
};

// The folder has to exist first, because ofstream does not create one. The stream is a temporary,
// so the file is written and closed when the statement ends, and a second call replaces the
// earlier text.
void writeScript(const std::string& text) {
    std::filesystem::create_directories(onDisk("/system/app/Ma"));
    std::ofstream(onDisk("/system/app/Ma/adas-script.txt")) << text;
}

// Good values go in first, then the refused ones, and the settings are read last. The final checks
// therefore also show that a refused call left the earlier value in place.
TEST(AdasCalls, ValuesAreCheckedAndKept) {
    using namespace quenor::ui;
    auto p = createPreview(0, {});
    // The application's table: 372 rows of 4, of which it declares 360.
    std::vector<short> table(1488);
    // Each value equals its index, so the last value kept tells how far the table was read: 4 x
    // 360 = 1440 values end at 1439, while the full table would end at 1487.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = short(i);
    EXPECT_EQ(previewSetAdasVanishLine(p, 0, 0, 4, 360, table.data()), 0);
    EXPECT_EQ(previewSetAdasFrameRate(p, 16, 2), 0);
    EXPECT_EQ(previewSetAdasCarCount(p, 5), 0);
    EXPECT_EQ(previewSetAdasPlateCount(p, 0), 0);
    EXPECT_EQ(previewSetAdasFrameCpuCostLevel(p, 0), 0);
    EXPECT_EQ(previewSetAdasFrameMode(p, 0), 0);
    EXPECT_EQ(previewAdasSetGsensorSpeed(p, 1, 0.f, 0.f), 0);
    // The map's rate of 30 differs on purpose from the 16 set above, so the checks below can tell
    // which of the two ended up in fps.
    const quenor::Parameters params = {{"enable-adas", "1"},
                                       {"adas-gps-enabled", "0"},
                                       {"adas-gsensor-enabled", "1"},
                                       {"adas-fps", "30"},
                                       {"adas-default-horz-view-angle", "111"},
                                       {"adas-lane-departure-sensitivity", "2"},
                                       {"adas-save-data-notification-seconds", "900"}};
    EXPECT_EQ(previewEnableADASWithParameters(p, params), 0) << "accepted while the preview is stopped";

    struct Case {
        const char* name;
        int result;
    };
    // The calls run in the order listed while this array is being built, so all of them are over
    // before the loop looks at the first result.
    const Case refused[] = {
        {"null table", previewSetAdasVanishLine(p, 1, 1, 4, 360, nullptr)},
        {"negative table width", previewSetAdasVanishLine(p, 1, 1, -4, 360, table.data())},
        {"table height 0", previewSetAdasVanishLine(p, 1, 1, 4, 0, table.data())},
        {"frame rate 0", previewSetAdasFrameRate(p, 0, 2)},
        {"interval -1", previewSetAdasFrameRate(p, 16, -1)},
        {"car count -1", previewSetAdasCarCount(p, -1)},
        {"plate count 100", previewSetAdasPlateCount(p, 100)},
        {"cpu level 9", previewSetAdasFrameCpuCostLevel(p, 9)},
        {"frame mode 2", previewSetAdasFrameMode(p, 2)},
        {"negative speed", previewAdasSetGpsSpeed(p, -0.1f)},
        {"speed not a number", previewAdasSetGpsSpeed(p, NAN)},
        {"stopped 2", previewAdasSetGsensorSpeed(p, 2, 0.f, 0.5f)},
        {"adas-fps text", previewEnableADASWithParameters(p, {{"adas-fps", "fast"}})},
        {"view angle 500", previewEnableADASWithParameters(p, {{"adas-default-horz-view-angle", "500"}})},
        {"no preview", previewSetAdasCarCount(nullptr, 5)},
    };
    for (const Case& c : refused)
        EXPECT_EQ(c.result, -1) << c.name;

    AdasSettings kept;
    ASSERT_EQ(previewGetAdasSettings(p, kept), 0);
    EXPECT_TRUE(kept.enabled);
    EXPECT_EQ(kept.table_width, 4);
    EXPECT_EQ(kept.table_height, 360);
    ASSERT_EQ(kept.table.size(), 1440u) << "exactly width x height values are read";
    EXPECT_EQ(kept.table.back(), 1439);
    EXPECT_EQ(kept.fps, 16) << "the map's \"adas-fps\" does not replace the frame rate set";
    // The refused text "fast" did not replace the map's earlier value.
    EXPECT_EQ(kept.params.at("adas-fps"), "30");
    EXPECT_EQ(kept.interval, 2);
    EXPECT_EQ(kept.car_count, 5);
    EXPECT_EQ(kept.frame_mode, 0);
    // Still the 1 from the accepted sensor call; the refused call passed 2.
    EXPECT_EQ(kept.stopped, 1);
    EXPECT_FALSE(kept.use_gps);
    // Still the accepted 111, not the refused 500.
    EXPECT_EQ(kept.params.at("adas-default-horz-view-angle"), "111");
    EXPECT_EQ(previewEnableADAS(p, false), 0);
    ASSERT_EQ(previewGetAdasSettings(p, kept), 0);
    EXPECT_FALSE(kept.enabled);
}

// The application sets the analysis rate (16 fps) before the preview starts
// and then enables driver assistance with its tuning map, whose "adas-fps"
// (30 unless a tuning file says otherwise) is the most the detector is fed:
// a 30 fps camera's pictures reach the detector 16 times a second, or fewer
// when the tuning value is lower.
TEST(AdasCalls, DetectorRunsAtTheRateTheApplicationSets) {
    using namespace quenor::ui;
    struct Case {
        const char* name;
        const char* mapFps; // nullptr: no "adas-fps" in the map
        int rate;
    };
    // The expected rate is the lower of 16 and the map's value, or 16 when the map has none: 30
    // gives 16, 10 gives 10 and 60 gives 16.
    const Case cases[] = {
        {"tuning default 30", "30", 16},
        {"no rate in the map", nullptr, 16},
        {"tuning file lowers it", "10", 10},
        {"tuning file at 60", "60", 16},
    };
    for (const Case& c : cases) {
        auto p = createPreview(0, {});
        ASSERT_EQ(previewSetAdasFrameRate(p, 16, 2), 0);
        quenor::Parameters params = {{"enable-adas", "1"}, {"adas-collision-avoidance-sensitivity", "0"}};
        // With a nullptr the key stays out of the map altogether, which is a different case from
        // an empty text.
        if (c.mapFps)
            params["adas-fps"] = c.mapFps;
        ASSERT_EQ(previewEnableADASWithParameters(p, params), 0);
        AdasSettings kept;
        ASSERT_EQ(previewGetAdasSettings(p, kept), 0);
        EXPECT_EQ(quenor::detail::AdasPace::rate(kept), c.rate) << c.name;

        // Two seconds of a 30 fps camera, its pictures a little irregular.
        quenor::detail::AdasPace pace;
        int analysed = 0;
        for (int i = 0; i < 60; ++i) {
            // Times are in nanoseconds and need 64 bits. The last term adds 0, 2 or 4 ms in turn,
            // so the gaps run about 35.3, 35.3 and 29.3 ms and time still moves forward at every
            // picture.
            const int64_t t = 5000000000LL + i * 33333333LL + (i % 3) * 2000000LL;
            analysed += pace.due(t, kept) ? 1 : 0;
        }
        // Two seconds at 16 a second are 32 pictures, at 10 a second 20. One more or less is
        // allowed for where the window begins and ends.
        EXPECT_NEAR(analysed, 2 * c.rate, 1) << c.name;
    }
}

TEST(AdasScript, ReportsReachTheObserverWithTheirValues) {
    writeConfig(smallConfig());
    ASSERT_EQ(quenor::configCameras({}), 0);
    // A line is a time in seconds, a kind and its values. A car takes seven numbers, the fifth
    // being its type and the sixth its distance, and seven cars are given so that the limit of 5
    // has something to cut. A lane takes eight coordinates, the display flag and the two warning
    // values. The first calib line brings no table of its own, the second a 2 x 2 one.
    writeScript("# a short drive\n"
                "0.1 cars 7  10 20 30 40 1 12.5 2.5  1 1 1 1 0 1 1  1 1 1 1 0 1 1  1 1 1 1 0 1 1"
                "  1 1 1 1 0 1 1  1 1 1 1 0 1 1  1 1 1 1 0 1 1\n"
                "0.2 lane 100 372 300 200 540 372 340 200 1 128 0\n"
                "0.2 lane 100 372 300 200 540 372 340 200 1 300 0\n" // warning value too big: skipped
                "0.3 crash 200 150 120 90 0 8.5 1.2\n"
                "0.3 crash 200 150\n"  // cut short: skipped
                "nonsense line here\n" // skipped
                "0.4 plates 1 5 6 70 20 12GA3456\n"
                "0.5 calib 170 1\n"
                "0.6 calib 171 1 2 2 5 6 7 8\n"
                "0.7 lane 1 2 3 4 5 6 7 8 0 0 255\n");
    auto p = quenor::ui::createPreview(0, {});
    auto spy = std::make_shared<AdasSpy>();
    ASSERT_EQ(quenor::ui::setPreviewObserver(p, spy), 0);
    std::vector<short> table(1488, 3);
    ASSERT_EQ(quenor::ui::previewSetAdasVanishLine(p, 0, 0, 4, 360, table.data()), 0);
    ASSERT_EQ(quenor::ui::previewSetAdasCarCount(p, 5), 0);
    ASSERT_EQ(quenor::ui::previewSetAdasPlateCount(p, 2), 0);
    ASSERT_EQ(quenor::ui::previewStart(p), 0);
    ASSERT_EQ(quenor::ui::previewEnableADASWithParameters(p, {{"enable-adas", "1"}}), 0);
    // The last script line is due at 0.7 s, which leaves about 0.8 s for a slow start.
    sleepSecs(1.5);
    quenor::ui::previewStop(p);

    std::lock_guard<std::mutex> l(spy->m);
    // The lines at 0.2 s and 0.7 s; the one with the warning value 300, which does not fit an
    // unsigned char, is not among them.
    ASSERT_EQ(spy->lanes.size(), 2u);
    EXPECT_EQ(spy->lanes[0].camera, 0);
    EXPECT_EQ(spy->lanes[0].lt, 128);
    EXPECT_EQ(spy->lanes[0].rt, 0);
    EXPECT_EQ(spy->lanes[0].lane.lt_x1, 100);
    EXPECT_EQ(spy->lanes[0].lane.rt_y2, 200);
    EXPECT_EQ(spy->lanes[0].lane.isDisp, 1);
    EXPECT_EQ(spy->lanes[1].rt, 255);
    // The complete line arrives and the one cut short after two numbers does not.
    ASSERT_EQ(spy->crashes.size(), 1u);
    EXPECT_FLOAT_EQ(spy->crashes[0].car.distance, 8.5f);
    EXPECT_FLOAT_EQ(spy->crashes[0].car.time, 1.2f);
    EXPECT_EQ(spy->crashes[0].car.width, 120);
    ASSERT_EQ(spy->carCounts.size(), 1u);
    EXPECT_EQ(spy->carCounts[0], 5) << "no more cars than the car count";
    EXPECT_EQ(spy->firstCar[0].type, 1);
    EXPECT_FLOAT_EQ(spy->firstCar[0].distance, 12.5f);
    ASSERT_EQ(spy->plateTexts.size(), 1u);
    EXPECT_EQ(spy->plateTexts[0], "12GA3456");
    ASSERT_EQ(spy->saves.size(), 2u);
    EXPECT_EQ(spy->saves[0].vl, 170);
    EXPECT_EQ(spy->saves[0].w, 4) << "the vanish-line table handed back";
    EXPECT_EQ(spy->saves[0].h, 360);
    EXPECT_EQ(spy->saves[0].data.size(), 1440u);
    // The second calib line hands over its own four values instead of the vanish-line table.
    EXPECT_EQ(spy->saves[1].data, (std::vector<unsigned short>{5, 6, 7, 8}));
}

// Two reasons for silence in one running preview: first assistance is on but the configured script
// does not exist, then a script is written and assistance is switched off.
TEST(AdasScript, NothingWithoutScriptOrWhileDisabled) {
    writeConfig(smallConfig(1.5, 15, "adas-script = /system/app/Ma/no-such-script.txt\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto p = quenor::ui::createPreview(0, {});
    auto spy = std::make_shared<AdasSpy>();
    quenor::ui::setPreviewObserver(p, spy);
    ASSERT_EQ(quenor::ui::previewEnableADAS(p, true), 0);
    ASSERT_EQ(quenor::ui::previewStart(p), 0);
    sleepSecs(0.5);
    // A script that exists but ADAS is off: nothing either.
    writeConfig(smallConfig());
    // Time 0 makes the report due at the first picture a detector sees, so no long wait is needed
    // to notice one.
    writeScript("0 lane 1 2 3 4 5 6 7 8 1 128 0\n");
    ASSERT_EQ(quenor::ui::previewEnableADAS(p, false), 0);
    sleepSecs(0.5);
    quenor::ui::previewStop(p);
    std::lock_guard<std::mutex> l(spy->m);
    EXPECT_TRUE(spy->lanes.empty());
}

// A running detector takes up a script file that was replaced: the new
// script plays from the first picture the detector sees after looking again
// (it looks about four times a second), the old one is dropped.
TEST(AdasScript, ReplacedFileIsReplayedFromTheNextLook) {
    using quenor::detail::AdasReport;
    using quenor::detail::ScriptedAdasDetector;
    const std::string path = onDisk("/system/app/Ma/replaced-script.txt");
    std::filesystem::create_directories(onDisk("/system/app/Ma"));
    // Two reports, at 0 s and 1 s. The second is still to come when the file is replaced, and must
    // never appear.
    std::ofstream(path) << "0 lane 1 2 3 4 5 6 7 8 1 128 0\n1 lane 1 2 3 4 5 6 7 8 1 128 0\n";
    auto detector = ScriptedAdasDetector::fromFile(path);
    constexpr int64_t ms = 1000000;
    std::vector<AdasReport> out;
    // This first picture sets the script's zero at 5000 ms, so the report at 0 is due at once and
    // the one at 1 s would be due at 6000 ms.
    detector->picture(5000 * ms, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ltWarn, 128);

    {
        // The new text is written beside the old file and renamed over it, so the detector finds
        // either the old script or the complete new one, never half a file.
        std::ofstream(path + ".new") << "0.5 lane 1 2 3 4 5 6 7 8 1 0 128\n";
        std::filesystem::rename(path + ".new", path);
    }
    out.clear();
    // 200 ms after the first picture, less than the quarter second between looks.
    detector->picture(5200 * ms, out);
    EXPECT_TRUE(out.empty()) << "not looked at again yet, and the old script has nothing due";
    detector->picture(5300 * ms, out); // looks: the new script starts here
    EXPECT_TRUE(out.empty());
    // The new script's zero is 5300 ms, so its report at 0.5 s is due at 5800 ms and this picture
    // is 1 ms early.
    detector->picture(5799 * ms, out);
    EXPECT_TRUE(out.empty()) << "just before the new report is due";
    detector->picture(5800 * ms, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rtWarn, 128);
    out.clear();
    // Both pictures come after 6000 ms, when the old script's second report would have been due.
    detector->picture(6100 * ms, out);
    detector->picture(7000 * ms, out);
    EXPECT_TRUE(out.empty()) << "the old script's second report is gone";
}

TEST(CameraDescriptor, OnlyWithADeviceWhileRunning) {
    std::filesystem::create_directories(onDisk("/dev"));
    // An empty plain file takes the place of the device, which is enough for a descriptor to be
    // opened and its inode compared.
    std::ofstream(onDisk("/dev/video0")) << "";
    auto p = quenor::ui::createPreview(0, {});
    struct Case {
        const char* name;
        std::string config;
        bool expectFd;
    };
    const Case cases[] = {
        {"synthetic camera", smallConfig(), false},
        {"camera with its device", smallConfig(1.5, 15, "front-device = /dev/video0\n"), true},
        {"device that does not exist", smallConfig(1.5, 15, "front-device = /dev/video7\n"), false},
    };
    // One preview serves all the cases, so each configuration is written and applied before the
    // start that is meant to use it.
    for (const Case& c : cases) {
        writeConfig(c.config);
        ASSERT_EQ(quenor::configCameras({}), 0);
        EXPECT_EQ(quenor::ui::previewGetCameraFD(p, 0), -1) << c.name << ": stopped";
        ASSERT_EQ(quenor::ui::previewStart(p), 0);
        const int fd = quenor::ui::previewGetCameraFD(p, 0);
        if (c.expectFd) {
            ASSERT_GE(fd, 0) << c.name;
            struct stat a {
            }, b{};
            // Equal inode numbers show that the descriptor belongs to the configured file and is
            // not just some open descriptor.
            ASSERT_EQ(fstat(fd, &a), 0);
            ASSERT_EQ(stat(onDisk("/dev/video0").c_str(), &b), 0);
            EXPECT_EQ(a.st_ino, b.st_ino) << "the configured device";
        } else {
            EXPECT_EQ(fd, -1) << c.name;
        }
        EXPECT_EQ(quenor::ui::previewGetCameraFD(p, 1), -1) << "no rear device";
        EXPECT_EQ(quenor::ui::previewGetCameraFD(p, 2), -1);
        // The next case begins by expecting -1 from a stopped preview, so the stop belongs inside
        // the loop.
        quenor::ui::previewStop(p);
    }
}

} // namespace
