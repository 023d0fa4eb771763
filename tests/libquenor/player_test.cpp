// Playing recordings back: a two-camera file with sound plays to its end into
// the video layer, pauses and resumes with its length and position, swaps its
// cameras on the screen; broken files and files that are not ours get clear
// results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dropframes.h"
#include "layer.h"
#include "support.h"

using namespace qtest;
namespace fs = std::filesystem;

namespace {

struct PlayerReport {
    std::string kind; // "started", "stopped", "error", "paused", "resumed"
    int reason = 0;
    quenor::media_info_t info;
    std::chrono::steady_clock::time_point when;
};

class PlayerObserver : public quenor::MediaObserver {
public:
    void onStarted(void*, const std::string&) override { add({"started", 0, {}, {}}); }
    void onStopped(void*, quenor::media_report_reason_t r, int) override { add({"stopped", r, {}, {}}); }
    void onError(void*, quenor::media_report_reason_t r, int) override { add({"error", r, {}, {}}); }
    void onPaused(void*, const quenor::media_info_t& i) override { add({"paused", 0, i, {}}); }
    void onResumed(void*, const quenor::media_info_t& i) override { add({"resumed", 0, i, {}}); }

    bool waitFor(const std::string& kind, double seconds = 15)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(int(seconds * 1000)), [&] {
            for (auto& r : m_reports)
                if (r.kind == kind)
                    return true;
            return false;
        });
    }
    std::vector<PlayerReport> of(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<PlayerReport> out;
        for (auto& r : m_reports)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }

private:
    void add(PlayerReport r)
    {
        r.when = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(r);
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<PlayerReport> m_reports;
};

// A player on a 480 x 320 screen turned a quarter, its picture-in-picture
// 240 x 160 in the lower left corner, hidden until a swap shows it.
void makePlayer(quenor::ObjectHandle& player)
{
    player = quenor::ui::createPlayer(0, {{"rotation", "90"}});
    ASSERT_EQ(quenor::ui::setSize(player, 480, 320), 0);
    quenor::ui::playerSetPIPSize(player, 240, 160);
    quenor::ui::playerAlignPIPSurface(player, 1, 2);
    quenor::ui::playerShowPIPSurface(player, false);
}

// One recording of a red front camera and a blue rear camera with sound,
// made once for every test here.
class Player : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Five seconds: long enough that a loaded machine still shows every
        // layout of the swap test before the file ends and the screen goes black.
        writeConfig(smallConfig(5.0, 15,
                                "front-source = videotestsrc is-live=true pattern=red\n"
                                "rear-source = videotestsrc is-live=true pattern=blue\n"
                                "audio-output = none\n"
                                // The file played must hold both cameras: give a loaded
                                // machine time for the rear camera's first picture.
                                "rear-media-wait-timeout-secs = 5\n"));
        ASSERT_EQ(quenor::configCameras({}), 0);
        // The tests need a file with both cameras and sound. On a loaded
        // machine the first file of a recording can miss a source that was
        // not delivering yet when it opened; record again then.
        quenor::reader::Recording r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string card = newCard();
            auto rec = quenor::createRecorder(card, recorderParams());
            quenor::enableRearCameraRecording(rec, true);
            quenor::enableSoundRecording(rec, true);
            auto obs = std::make_shared<Observer>(card);
            const auto h = header(true);
            ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
            ASSERT_TRUE(obs->waitFor("file", 1, 20));
            stopAndWait(rec, *obs);
            quenor::destroyRecorder(rec);
            s_file = obs->files().at(0);
            r = quenor::reader::read(onDisk(s_file));
            ASSERT_TRUE(r.ok()) << r.error;
            if (r.videoCount() == 2 && r.audio())
                break;
        }
        ASSERT_EQ(r.videoCount(), 2);
        ASSERT_TRUE(r.audio());
        s_duration = r.video(0)->durationSecs;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_file.empty());
        ASSERT_NO_FATAL_FAILURE(makePlayer(player));
    }
    void TearDown() override { quenor::ui::destroyPlayer(player); }

    static std::string s_file; // board path
    static double s_duration;
    quenor::ObjectHandle player;
};
std::string Player::s_file;
double Player::s_duration = 0;

TEST_F(Player, PlaysToTheEndWithPauseAndResume)
{
    LayerSpy spy;
    auto obs = std::make_shared<PlayerObserver>();
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), obs, nullptr), 0);
    ASSERT_EQ(quenor::ui::playerSwapVideoSurfaces(player, 0, -1), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    EXPECT_TRUE(quenor::ui::playerIsPlaying(player));

    std::vector<quenor::ui::video_track_t> tracks;
    ASSERT_EQ(quenor::ui::playerGetVideoTracks(player, tracks), 0);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].width, 320);
    EXPECT_EQ(tracks[1].height, 180);

    ASSERT_TRUE(spy.waitFrames(3));
    // A loaded machine composes black before the first decoded picture.
    for (int i = 0; i < 300 && spy.colourAt(240, 160) != Colour::Red; ++i)
        ASSERT_TRUE(spy.waitFrames(1));
    EXPECT_EQ(name(spy.colourAt(240, 160)), "red") << "the front camera fills the screen";

    sleepSecs(0.3);
    ASSERT_EQ(quenor::ui::playerPause(player), 0);
    ASSERT_TRUE(obs->waitFor("paused"));
    EXPECT_TRUE(quenor::ui::playerIsPaused(player));
    EXPECT_FALSE(quenor::ui::playerIsPlaying(player));
    const auto paused = obs->of("paused").at(0).info;
    EXPECT_NEAR(paused.duration_usec / 1e6, s_duration, 0.2);
    EXPECT_GT(paused.current_usec, 0);
    EXPECT_LT(paused.current_usec, paused.duration_usec);
    // Paused, the picture stands still.
    const uint64_t frames = spy.count();
    sleepSecs(0.5);
    EXPECT_LE(spy.count(), frames + 1);
    EXPECT_EQ(quenor::ui::playerPause(player), -1) << "paused already";

    ASSERT_EQ(quenor::ui::playerResume(player), 0);
    ASSERT_TRUE(obs->waitFor("resumed"));
    EXPECT_GE(obs->of("resumed").at(0).info.current_usec, paused.current_usec);

    ASSERT_TRUE(obs->waitFor("stopped", s_duration + 10));
    const auto stopped = obs->of("stopped").at(0);
    EXPECT_EQ(stopped.reason, quenor::kPlayerEndOfFile);
    const double played = std::chrono::duration<double>(stopped.when - begin).count();
    EXPECT_GT(played, s_duration + 0.5 - 0.3) << "played in real time, with half a second of pause";
    EXPECT_TRUE(obs->of("error").empty());
    EXPECT_FALSE(quenor::ui::playerIsPlaying(player));
    EXPECT_FALSE(quenor::ui::playerIsPaused(player));
    EXPECT_EQ(name(spy.colourAt(240, 160)), "black") << "the screen is cleared at the end";
}

TEST_F(Player, SwapsWhichCameraFillsTheScreen)
{
    LayerSpy spy;
    auto obs = std::make_shared<PlayerObserver>();
    ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), obs, nullptr), 0);
    struct Case {
        const char* name;
        int main, pip;
        Colour centre, corner;
    };
    const Case cases[] = {
        {"rear", 1, -1, Colour::Blue, Colour::Blue},
        {"front with the rear in the corner", 0, 1, Colour::Red, Colour::Blue},
        {"front", 0, -1, Colour::Red, Colour::Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(quenor::ui::playerSwapVideoSurfaces(player, c.main, c.pip), 0);
        // A track newly brought on screen shows with its next decoded picture,
        // which a loaded machine may deliver a few composed frames later.
        for (int frames = 0; frames < 45; ++frames) {
            ASSERT_TRUE(spy.waitFrames(1));
            if (spy.colourAt(240, 80) == c.centre && spy.colourAt(60, 280) == c.corner)
                break;
        }
        EXPECT_EQ(name(spy.colourAt(240, 80)), name(c.centre));
        EXPECT_EQ(name(spy.colourAt(60, 280)), name(c.corner));
    }
    EXPECT_EQ(quenor::ui::playerSwapVideoSurfaces(player, 2, -1), -1) << "no third track";
    EXPECT_EQ(quenor::ui::playerStop(player), 0);
    ASSERT_TRUE(obs->waitFor("stopped"));
    EXPECT_EQ(obs->of("stopped").at(0).reason, quenor::kRecordingStoppedByRequest);
    EXPECT_FALSE(quenor::ui::playerIsPlaying(player));
    EXPECT_EQ(quenor::ui::playerStop(player), -1) << "nothing plays";
    EXPECT_EQ(quenor::ui::playerPause(player), -1);
    EXPECT_EQ(quenor::ui::playerResume(player), -1);
}

TEST_F(Player, FilesThatCannotBePlayedAreRefused)
{
    const std::string dir = newCard();
    auto put = [&](const std::string& n, const std::string& bytes) {
        std::ofstream(onDisk(dir + "/" + n), std::ios::binary) << bytes;
        return dir + "/" + n;
    };
    std::ifstream in(onDisk(s_file), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string noise(20000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919u + 13u) & 0xff);
    const std::string bad[] = {
        dir + "/missing.avi",
        put("empty.avi", ""),
        put("text.avi", "This is a list of things to do, not a video.\n"),
        put("header-only.avi", whole.substr(0, 200)),
        put("noise.avi", noise),
        put("riff-wave.avi", "RIFF\x24\x00\x00\x00WAVEfmt " + std::string(40, '\0')),
    };
    for (const auto& f : bad) {
        auto obs = std::make_shared<PlayerObserver>();
        EXPECT_EQ(quenor::ui::playerStart(player, f.c_str(), obs, nullptr), -1) << f;
        EXPECT_FALSE(quenor::ui::playerIsPlaying(player));
        std::vector<quenor::ui::video_track_t> tracks;
        EXPECT_EQ(quenor::ui::playerGetVideoTracks(player, tracks), -1);
    }
    EXPECT_EQ(quenor::ui::playerStart(player, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(quenor::ui::playerStart(player, "", nullptr, nullptr), -1);
    // A file cut off in the middle (card pulled while writing): it starts, and
    // breaks where its data ends.
    auto obs = std::make_shared<PlayerObserver>();
    const std::string cut = put("cut.avi", whole.substr(0, whole.size() / 3));
    ASSERT_EQ(quenor::ui::playerStart(player, cut.c_str(), obs, nullptr), 0);
    ASSERT_TRUE(obs->waitFor("error", s_duration + 10));
    EXPECT_EQ(obs->of("error").at(0).reason, quenor::kPlayerErrorMediaBroken);
    EXPECT_TRUE(obs->of("stopped").empty()) << "no end-of-file report for a broken file";
}

TEST_F(Player, MissingSoundOutputPlaysSilent)
{
    writeConfig(smallConfig(2.0, 15, "audio-output = no-such-audio-sink\n"));
    auto obs = std::make_shared<PlayerObserver>();
    ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), obs, nullptr), 0);
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::playerSwapVideoSurfaces(player, 0, -1), 0);
    ASSERT_TRUE(obs->waitFor("error"));
    EXPECT_EQ(obs->of("error").at(0).reason, quenor::kPlayerErrorSoundOutput);
    // The picture goes on after the report: it plays, without sound.
    const uint64_t frames = spy.count();
    ASSERT_TRUE(spy.waitFrames(int(frames) + 3));
    EXPECT_TRUE(quenor::ui::playerIsPlaying(player));
    EXPECT_TRUE(obs->of("stopped").empty());
    EXPECT_EQ(quenor::ui::playerStop(player), 0);
    writeConfig(smallConfig(2.0, 15, "audio-output = none\n"));
}

// Peak of the 16-bit sound a wav file holds so far (its header may still
// carry the sizes of an unfinished file).
int wavPeak(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string all(bytes.begin(), bytes.end());
    const size_t data = all.find("data");
    if (data == std::string::npos)
        return -1;
    int peak = 0;
    for (size_t i = data + 8; i + 1 < all.size(); i += 2) {
        const int16_t v = int16_t(uint8_t(all[i]) | (uint8_t(all[i + 1]) << 8));
        peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
}

// The sound plays at the board's speaker level; without a level it plays as
// recorded.
TEST_F(Player, SpeakerLevelSetsTheVolume)
{
    const std::string wav = onDisk("/run/played.wav");
    fs::create_directories(onDisk("/run"));
    struct Case {
        const char* level; // nullptr: no level file
        double share;      // of the sound as recorded
    } cases[] = {{nullptr, 1.0}, {"5\n", 1.0}, {"1\n", 0.2}, {"0\n", 0.0}};
    int recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level ? c.level : "no level");
        fs::remove(onDisk("/run/speaker-volume"));
        if (c.level)
            std::ofstream(onDisk("/run/speaker-volume")) << c.level;
        fs::remove(wav);
        writeConfig(smallConfig(2.0, 15,
                                "audio-output = audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=" + wav +
                                    "\nspeaker-volume-file = /run/speaker-volume\n"));
        auto obs = std::make_shared<PlayerObserver>();
        ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), obs, nullptr), 0);
        // A second of sound is enough to measure.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until &&
               (!fs::exists(wav) || fs::file_size(wav) < 44 + 2 * 44100))
            sleepSecs(0.05);
        EXPECT_EQ(quenor::ui::playerStop(player), 0);
        const int peak = wavPeak(wav);
        ASSERT_GE(peak, 0) << "no sound written";
        if (!c.level) {
            recorded = peak;
            ASSERT_GT(recorded, 1000) << "the recording's sound is a tone";
        } else if (c.share == 0) {
            EXPECT_EQ(peak, 0);
        } else {
            EXPECT_NEAR(double(peak) / recorded, c.share, 0.05);
        }
    }
    fs::remove(onDisk("/run/speaker-volume"));
    fs::remove(wav);
    writeConfig(smallConfig(2.0, 15, "audio-output = none\n"));
}

TEST_F(Player, StartingAnotherFileStopsTheFirst)
{
    auto first = std::make_shared<PlayerObserver>();
    auto second = std::make_shared<PlayerObserver>();
    ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), first, nullptr), 0);
    ASSERT_TRUE(first->waitFor("started"));
    ASSERT_EQ(quenor::ui::playerStart(player, s_file.c_str(), second, nullptr), 0);
    ASSERT_TRUE(first->waitFor("stopped"));
    EXPECT_EQ(first->of("stopped").at(0).reason, quenor::kRecordingStoppedByRequest);
    // The second plays on its own.
    ASSERT_TRUE(second->waitFor("started"));
    EXPECT_TRUE(quenor::ui::playerIsPlaying(player));
    EXPECT_EQ(first->of("stopped").size(), 1u);
    EXPECT_EQ(quenor::ui::playerStop(player), 0);
    ASSERT_TRUE(second->waitFor("stopped"));
    EXPECT_EQ(second->of("stopped").at(0).reason, quenor::kRecordingStoppedByRequest);
}


// A rear camera that began three seconds after the front camera (its first
// pictures lost) has its start in the file: it shows in the corner when its
// time comes, not with the front camera's first picture.
TEST(PlayerStartOffsets, LateRearCameraShowsAtItsTime)
{
    constexpr int kLateFrames = 45; // 3 s at 15 fps
    dropframes::install();
    dropframes::set(0, kLateFrames);
    writeConfig(smallConfig(8.0, 15,
                            "front-source = videotestsrc is-live=true pattern=red\n"
                            "rear-source = videotestsrc is-live=true pattern=blue ! dropframes\n"
                            "audio-output = none\n"
                            "rear-media-wait-timeout-secs = 6\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    const std::string card = newCard();
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    sleepSecs(5.0);
    EXPECT_EQ(stopAndWait(rec.handle, *rec.obs), 0);
    quenor::destroyRecorder(rec.handle);
    dropframes::set(0, 0);
    const std::string file = rec.obs->files().at(0);
    auto r = quenor::reader::read(onDisk(file));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.videoCount(), 2);
    EXPECT_GT(r.video(1)->startSecs, 2.0) << "the rear camera begins later in the file";

    quenor::ObjectHandle player;
    ASSERT_NO_FATAL_FAILURE(makePlayer(player));
    LayerSpy spy;
    auto playing = std::make_shared<PlayerObserver>();
    ASSERT_EQ(quenor::ui::playerStart(player, file.c_str(), playing, nullptr), 0);
    ASSERT_EQ(quenor::ui::playerSwapVideoSurfaces(player, 0, 1), 0);
    for (int i = 0; i < 300 && spy.colourAt(240, 80) != Colour::Red; ++i)
        ASSERT_TRUE(spy.waitFrames(1));
    ASSERT_EQ(name(spy.colourAt(240, 80)), "red") << "the front camera plays";
    const auto front = std::chrono::steady_clock::now();
    for (int i = 0; i < 300 && spy.colourAt(60, 280) != Colour::Blue; ++i)
        ASSERT_TRUE(spy.waitFrames(1));
    ASSERT_EQ(name(spy.colourAt(60, 280)), "blue") << "the rear camera shows in the corner";
    const double later = std::chrono::duration<double>(std::chrono::steady_clock::now() - front).count();
    EXPECT_GT(later, 1.5) << "the rear camera showed with the front camera's first picture";
    EXPECT_EQ(quenor::ui::playerStop(player), 0);
    ASSERT_TRUE(playing->waitFor("stopped"));
    quenor::ui::destroyPlayer(player);
}

} // namespace
