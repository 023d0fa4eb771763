// The board's example media configuration: it names the board's devices, and
// where its hardware encoder is missing the recorder refuses to start with the
// encoder's reason instead of recording nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support.h"

#ifndef QUENOR_BOARD_CONFIG
#error "QUENOR_BOARD_CONFIG must name the example board configuration"
#endif

namespace fs = std::filesystem;
using namespace qtest;

namespace {

// key = value lines of the example, comments dropped.
std::map<std::string, std::string> exampleKeys()
{
    std::ifstream in(QUENOR_BOARD_CONFIG);
    std::map<std::string, std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
            return s;
        };
        keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return keys;
}

TEST(BoardConfig, NamesTheBoardsDevicesAndHardwareEncoder)
{
    const auto keys = exampleKeys();
    ASSERT_FALSE(keys.empty()) << QUENOR_BOARD_CONFIG;
    EXPECT_EQ(keys.at("front-source").rfind("v4l2src device=/dev/video0", 0), 0u);
    EXPECT_EQ(keys.at("rear-source").rfind("v4l2src device=/dev/video1", 0), 0u);
    EXPECT_EQ(keys.at("audio-source").rfind("alsasrc device=hw:", 0), 0u);
    EXPECT_EQ(keys.at("video-encoder").rfind("v4l2h264enc", 0), 0u);
}

TEST(BoardConfig, MissingHardwareEncoderIsRefusedAtStart)
{
    if (run("gst-inspect-1.0 v4l2h264enc") == 0)
        GTEST_SKIP() << "this machine has a V4L2 H.264 encoder";
    const auto keys = exampleKeys();
    // The board's encoder with synthetic cameras: the example's devices are
    // the board's, never opened on this machine.
    writeConfig(smallConfig() + "video-encoder = " + keys.at("video-encoder") + "\n");
    const std::string card = newCard();
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    auto obs = std::make_shared<Observer>(card);
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), quenor::kRecordingErrorEncoder);
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    EXPECT_TRUE(obs->of("file").empty());
    for (const auto& entry : fs::recursive_directory_iterator(onDisk(card)))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " written without an encoder";
    quenor::destroyRecorder(rec);
}

} // namespace
