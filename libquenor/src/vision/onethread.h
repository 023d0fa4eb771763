#pragma once

namespace quenor::vision {

// The image work runs on the thread that calls it, without OpenCV's pool of
// worker threads: the detector has a thread of its own and must leave the
// other cores to capture and the encoders. Called before any image work;
// once is enough, more calls do nothing.
void useCallingThreadOnly();

} // namespace quenor::vision
