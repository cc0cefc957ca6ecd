#pragma once
// --audio: sound captured (or a file decoded) on GStreamer's threads, analysed on a thread of
// its own, read by the frame. A live input that is missing or goes away reads as silence and
// is tried again every two seconds; each change is one line. At a file's end the values fall
// to zero but the tempo it found, and the counts, stay.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioValues.h"
#include "ofSoundInput.h"

namespace audio {

class AudioInput {
  public:
    AudioInput() = default;
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // `stepped` (a file, headless): the analysis goes exactly as far as each frame's time, so
    // a render repeats byte for byte; otherwise it runs as the sound comes (a file at its
    // own speed).
    // `keepSound`: the sound is also kept as it came, for the takes and the journal
    // (takeSound), at keptRate with keptChannels.
    void start(const ofSoundSource& source, bool stepped, bool keepSound = false);
    void stop();
    bool active() const { return thread_.joinable(); }

    // The values for the frame at `frameSeconds` since the start (main thread: a short lock,
    // no allocation). Stepped, waits for the analysis to reach that time.
    void read(double frameSeconds, AudioValues* values);
    // A line the analysis thread has to say; `problem` for what went wrong.
    struct News {
        bool problem = false;
        std::string line;
    };
    // What the analysis thread has to say, for the main thread to log between frames.
    bool takeNews(std::vector<News>* lines);
    static constexpr int keptRate = 48000;
    static constexpr int keptChannels = 2;
    // Most sample frames kept between two takes; older ones are dropped when more come.
    static constexpr size_t keptCapacity = size_t(keptRate) * 2;
    bool keepsSound() const { return keepSound_; }
    // Main thread, no allocation: moves up to `capacity` sample frames of the kept sound into
    // `into` (interleaved); 0 when none came. *position: the first one's place since the input
    // began (a file: its place in the file); *capturedAt: when it was heard, by the arrival of
    // the sound (which follows the sound card's clock, not ours; a drift or a gap of more than
    // 0.1 s moves the mark).
    size_t takeSound(float* into, size_t capacity, int64_t* position, std::chrono::steady_clock::time_point* capturedAt);

    // Onsets found since the start.
    long onsets() const { return onsets_.load(std::memory_order_relaxed); }
    // Beats the tracker placed since the start.
    long beats() const { return beats_.load(std::memory_order_relaxed); }

  private:
    void run();
    // The analysis thread: keeps what came, marking when its end was heard.
    void keep(const std::vector<float>& samples, std::chrono::steady_clock::time_point arrived);
    void say(const std::string& line, bool problem);
    // Stepped: the kept sound has not yet come as far as the frame's time (mutex_ held). A
    // render's takes and journal then hold the whole song, however far its queue lags.
    bool keptBehind() const;
    // Waits on the thread's condition up to `seconds` or until stopped; false when stopped.
    bool pause(double seconds);

    ofSoundSource source_;
    bool stepped_ = false;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;
    AudioValues values_{};
    long target_ = 0;   // stepped: the samples the frame wants analysed
    long analysed_ = 0; // stepped: the samples analysed so far
    bool over_ = false; // stepped: no more samples will come
    std::vector<News> news_;
    std::atomic<bool> hasNews_{false};
    bool keepSound_ = false;
    std::vector<float> kept_;                          // a ring of keptCapacity sample frames
    int64_t keptStart_ = 0;                            // the place of the oldest one not taken
    size_t keptFrames_ = 0;                            // not taken yet
    std::chrono::steady_clock::time_point keptZero_{}; // when place 0 was heard
    bool keptMarked_ = false;
    std::atomic<long> onsets_{0};
    std::atomic<long> beats_{0};
};

} // namespace audio
