/*
 * Runs the sound analysis on a worker thread and hands its results to the frame through members
 * guarded by one mutex and one condition. The worker opens the source, pulls samples, analyses
 * whole hops and publishes the values; read copies them out. In stepped mode the two take turns:
 * read raises target_ and waits, and the worker analyses up to it and signals back. Kept sound
 * takes a second path, from keep into a ring that takeSound empties. The order of locking is
 * simple, since no method calls another that locks while holding mutex_ itself.
 */
#include "AudioInput.h"

#include <chrono>
#include <cmath>

#include "AudioAnalysis.h"

namespace audio {

namespace {
// The notice built in silenceNote spells this number out, so the two change together.
constexpr double retrySeconds = 2;
constexpr int pullMs = 100;
// Stepped: longer than any decoder takes for one frame's sound; past it the file counts as
// stalled and the render goes on with silence.
constexpr double stallSeconds = 30;
} // namespace

AudioInput::~AudioInput() { stop(); }

void AudioInput::start(const ofSoundSource& source, bool stepped, bool keepSound) {
    // With the old thread joined, the fields below can be set without the lock. Assigning to
    // thread_ while it was still joinable would also end the program.
    stop();
    source_ = source;
    stepped_ = stepped;
    keepSound_ = keepSound;
    // Sized once here, 96000 frames of two channels or 192000 floats, so that keep and takeSound
    // need no allocation later.
    kept_.assign(keepSound ? keptCapacity * keptChannels : 0, 0.0f);
    keptStart_ = 0;
    keptFrames_ = 0;
    keptMarked_ = false;
    quit_ = false;
    target_ = analysed_ = 0;
    over_ = false;
    values_.fill(0);
    thread_ = std::thread([this] { run(); });
}

void AudioInput::stop() {
    if (!thread_.joinable()) return;
    {
        // quit_ is set under the lock so that the worker cannot test it, miss the signal and then
        // go to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void AudioInput::read(double frameSeconds, AudioValues* values) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stepped_) {
        // The target only grows, so a repeated or earlier frame time asks for nothing new. At 1 s
        // it is 44100 samples.
        target_ = std::max(target_, long(std::floor(frameSeconds * AudioAnalysis::rate)));
        changed_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(stallSeconds);
        // Reached when another whole hop would pass the target. For 44100, 86 hops make 44032
        // samples and one more would make 44544, so the wait ends at 86.
        const bool reached = changed_.wait_until(lock, deadline, [this] {
            return over_ || (analysed_ + AudioAnalysis::hopSize > target_ && !keptBehind());
        });
        if (!reached) {
            // With over_ set, later frames return at once instead of each waiting out the full
            // stall time.
            over_ = true;
            values_.fill(0);
            news_.push_back({true, "audio: " + source_.describe() + " stalled; the render goes on with silence"});
            hasNews_.store(true, std::memory_order_release);
        }
    }
    *values = values_;
}

bool AudioInput::takeNews(std::vector<News>* lines) {
    // The flag is looked at before the lock, so a frame with no news does not contend with the
    // worker.
    if (!hasNews_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap gives the caller the new lines and leaves its old vector here, to be emptied and
    // filled again.
    lines->swap(news_);
    news_.clear();
    hasNews_.store(false, std::memory_order_release);
    return !lines->empty();
}

void AudioInput::keep(const std::vector<float>& samples, std::chrono::steady_clock::time_point arrived) {
    const size_t frames = samples.size() / keptChannels;
    if (frames == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The place just past this batch, which is the moment `arrived` stands for. A first batch of
    // 480 frames ends at 10 ms, so place 0 was heard 10 ms before it arrived.
    const int64_t end = keptStart_ + int64_t(keptFrames_) + int64_t(frames);
    const auto sinceZero = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(end) / keptRate));
    const auto heard = keptZero_ + sinceZero;
    // Jitter under 0.1 s leaves the mark alone, so capture times advance evenly with the frame
    // count.
    if (!keptMarked_ || heard - arrived > std::chrono::milliseconds(100) ||
        arrived - heard > std::chrono::milliseconds(100)) {
        keptZero_ = arrived - sinceZero;
        keptMarked_ = true;
    }
    for (size_t i = 0; i < frames; ++i) {
        if (keptFrames_ == keptCapacity) { // the oldest goes
            // The start moves on for a dropped frame too, so places keep counting from the input's
            // beginning and a reader can see the gap.
            ++keptStart_;
            --keptFrames_;
        }
        // A frame's slot is its place modulo the capacity: place 96001 lands in slot 1, at float
        // 2.
        const size_t at = size_t((keptStart_ + int64_t(keptFrames_)) % int64_t(keptCapacity)) * keptChannels;
        for (int c = 0; c < keptChannels; ++c) kept_[at + size_t(c)] = samples[i * keptChannels + size_t(c)];
        ++keptFrames_;
    }
    changed_.notify_all();
}

bool AudioInput::keptBehind() const {
    if (!stepped_ || !keepSound_) return false;
    // Converts the target from the analysis rate to the kept rate, 44100 samples becoming 48000
    // frames; the 64-bit product leaves room for long renders.
    const int64_t wanted = int64_t(target_) * keptRate / AudioAnalysis::rate;
    return keptStart_ + int64_t(keptFrames_) < wanted;
}

size_t AudioInput::takeSound(float* into, size_t capacity, int64_t* position,
                             std::chrono::steady_clock::time_point* capturedAt) {
    if (!keepSound_) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t frames = std::min(capacity, keptFrames_);
    if (frames == 0) return 0;
    *position = keptStart_;
    *capturedAt = keptZero_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(double(keptStart_) / keptRate));
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = size_t((keptStart_ + int64_t(i)) % int64_t(keptCapacity)) * keptChannels;
        for (int c = 0; c < keptChannels; ++c) into[i * keptChannels + size_t(c)] = kept_[at + size_t(c)];
    }
    keptStart_ += int64_t(frames);
    keptFrames_ -= frames;
    return frames;
}

void AudioInput::say(const std::string& line, bool problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    news_.push_back({problem, line});
    hasNews_.store(true, std::memory_order_release);
}

bool AudioInput::pause(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Other events signal the same condition, so the test on quit_ sends the thread back to sleep
    // until the time is up.
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return quit_; });
    return !quit_;
}

// The analysis, the input and the pending samples belong to this thread and need no lock. Each
// turn of the loop either opens the input, pulls more samples or analyses what is pending, then
// checks quit_ again.
void AudioInput::run() {
    const bool isFile = source_.kind == ofSoundSource::Kind::FILE;
    const std::string name = source_.describe();
    AudioAnalysis analysis;
    ofSoundInput input;
    std::vector<float> pending;
    pending.reserve(1 << 16);
    std::vector<float> arrived;
    arrived.reserve(1 << 16);
    size_t used = 0;
    bool down = false;  // failed, and said so
    bool heard = false; // sound has come at least once
    auto silenceNote = [&]() -> std::string {
        if (isFile) return "; the analysis reads silence";
        return std::string("; the analysis reads silence until it comes") + (heard ? " back" : "") + " (tried every 2 s)";
    };
    // `keepTempo`: a file that played to its end keeps the tempo it found.
    auto silence = [&](bool keepTempo) {
        // Read before the reset, which clears it along with the other values.
        const double tempo = keepTempo ? analysis.values()[TEMPO] : 0;
        analysis.reset();
        pending.clear();
        used = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        values_.fill(0);
        values_[TEMPO] = tempo;
        // Releases a stepped read that is waiting for samples that will not come.
        if (isFile) over_ = true;
        changed_.notify_all();
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) return;
        }
        if (!input.isOpen()) {
            if (isFile && down) { // a file is read once
                // Nothing is left to do until stop(), which cuts the wait short; the hour only
                // sets how often the loop turns.
                if (!pause(3600)) return;
                continue;
            }
            std::string error;
            if (!input.open(source_, AudioAnalysis::rate, !stepped_, &error, keepSound_ ? keptRate : 0,
                            keptChannels)) {
                // Said once per outage: `down` stays set through the failed retries.
                if (!down) say("audio: " + name + ": " + error + silenceNote(), true);
                down = true;
                silence(false);
                if (!pause(retrySeconds)) return;
                continue;
            }
        }
        // Stepped: analyse up to the frame's time, then wait for the next frame.
        long room = -1;
        bool keptWanted = false;
        if (stepped_) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] {
                return quit_ || analysed_ + AudioAnalysis::hopSize <= target_ || keptBehind();
            });
            if (quit_) return;
            // Whole hops up to the target: 580 samples to go give 1. It is 0 when only the kept
            // sound lags, and keptWanted then leads to the pull below.
            room = (target_ - analysed_) / AudioAnalysis::hopSize;
            keptWanted = keptBehind();
        }
        if (pending.size() - used < size_t(AudioAnalysis::hopSize) || keptWanted) {
            // Analysed samples are cut off once per pull, not once per hop, which spares moving
            // the rest each time.
            if (used > 0) {
                pending.erase(pending.begin(), pending.begin() + long(used));
                used = 0;
            }
            std::string problem;
            arrived.clear();
            const ofSoundInput::Pull pulled = input.pull(&pending, pullMs, &problem, keepSound_ ? &arrived : nullptr);
            if (!arrived.empty()) keep(arrived, std::chrono::steady_clock::now());
            // Announced once sound arrives: an input may open and fail at its first read.
            if (pulled == ofSoundInput::Pull::SAMPLES && (down || !heard)) {
                say(heard ? "audio: " + name + " is back" : "audio: analysing " + name, false);
                heard = true;
                down = false;
            }
            if (pulled == ofSoundInput::Pull::FAILED || pulled == ofSoundInput::Pull::ENDED) {
                // Only a file can play to its end; a live input that ends is treated as a failure
                // and tried again.
                const bool ended = pulled == ofSoundInput::Pull::ENDED && isFile;
                if (ended) say("audio: " + name + " played to its end", false);
                else if (!down) say("audio: " + name + ": " + problem + silenceNote(), true);
                down = true;
                silence(ended);
                if (!isFile && !pause(retrySeconds)) return;
            }
            continue;
        }
        long hops = 0;
        // Without a limit every whole hop goes: 1100 pending samples make two hops and leave 76
        // for the next pull.
        while (pending.size() - used >= size_t(AudioAnalysis::hopSize) && (room < 0 || hops < room)) {
            analysis.process(pending.data() + used);
            used += AudioAnalysis::hopSize;
            ++hops;
        }
        onsets_.store(analysis.onsets(), std::memory_order_relaxed);
        beats_.store(analysis.beats(), std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        // The values and the sample count change under one lock, so a frame that sees its time
        // reached also gets the values for it.
        values_ = analysis.values();
        analysed_ += hops * AudioAnalysis::hopSize;
        changed_.notify_all();
    }
}

} // namespace audio
