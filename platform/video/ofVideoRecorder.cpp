/*
 * Hands frames and sound from the caller to a writer thread through fixed pools of slots, so
 * encoding does not hold up the caller unless blocking is on. What is accepted is copied into a
 * free slot whose index is queued, and the index returns to the free list once the slot is used
 * up. Frames drive the sound: before a frame is written, the writer is fed sound up to that
 * frame's end, from queued slots or a decoded file. One mutex guards the lists and the closing
 * flag. start() must come first; close() lets the queue drain, joins the thread and settles the
 * result.
 */
#include "ofVideoRecorder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ofLog.h"
#include "ofSoundFileDecoder.h"
#include "ofVideoFrameWriter.h"

namespace {

// Enough to ride out a slow frame of the encoder without holding much memory.
constexpr size_t kQueuedFrames = 4;
// Sound waiting for its frames: slots of up to 4096 sample frames, at least half a second in all.
constexpr size_t kSoundSlots = 32;
constexpr size_t kSoundSlotFrames = 4096;
// Sound that comes this close after what was written continues it (a live input's jitter).
constexpr int64_t kSoundJoinMs = 20;
// Not blocking: sound that has not come this long after a frame's time is silence.
constexpr int64_t kSoundPatienceMs = 500;
// A decoder that gives nothing for this long has stalled; the recording goes on without sound.
constexpr int kDecoderStallMs = 30000;

// Sample frames that fit in `time` ns, rounded down: 20833 ns at 48000 gives 0, although
// timeOfPosition(1) is 20833, so a round trip can lose one. The product is 128 bits wide because
// at 48000 a 64-bit one would overflow after about 4.4 days.
int64_t positionOf(uint64_t time, int rate) {
    return static_cast<int64_t>((static_cast<unsigned __int128>(time) * static_cast<unsigned>(rate)) / 1000000000ULL);
}

uint64_t timeOfPosition(int64_t position, int rate) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(position) * 1000000000ULL) / static_cast<unsigned>(rate));
}

} // namespace

// The caller's thread runs setup, addFrame, addSound and close; the thread made in start() runs
// run() and what it calls. While recording, lastTime and framesOffered belong to the caller, and
// soundWritten, decoded and lastWritten to the writer thread, so these need no lock.
struct ofVideoRecorder::Impl {
    std::string name;
    int width = 0;
    int height = 0;
    ofFrameRate rate;
    bool blocking = false;
    bool recording = false;
    bool result = true;
    bool mismatchLogged = false;
    uint64_t framesOffered = 0;
    uint64_t lastTime = 0;
    uint64_t lastWritten = 0; // the writer thread's last frame time

    std::unique_ptr<ofVideoFrameWriter> writer;
    std::thread thread;

    // Sound: the format, what was written (in sample frames), and where it comes from.
    ofVideoRecordSound sound;
    bool soundOn = false;
    // Also the clock of the sound: pushSound stamps from this count, not from the times that came
    // with the samples, so the stamps follow on without gaps or overlaps.
    int64_t soundWritten = 0;
    bool soundOver = false;
    std::vector<float> silence;
    std::string soundFile;
    std::unique_ptr<ofSoundFileDecoder> decoder;
    std::vector<float> decoded;
    // Counts single floats, not sample frames: with two channels, 100 sample frames move it by
    // 200.
    size_t decodedUsed = 0;
    struct SoundSlot {
        std::vector<float> samples;
        int64_t position = 0; // of its first sample frame
        size_t frames = 0;
        // Sample frames already written or skipped. A slot that reaches past the end of a video
        // frame stays at the front of the queue and goes on from here with the next one.
        size_t used = 0;
    };
    std::vector<SoundSlot> soundSlots;
    std::vector<size_t> freeSound;
    std::deque<size_t> filledSound;
    std::atomic<long> soundDropped{0};

    // Frames move between two lists of slots, so no frame is allocated while recording.
    struct Slot {
        ofPixels pixels;
        uint64_t time = 0;
    };
    // Guards the slot lists, `closing`, `failure` and `kept`, but not the contents of a slot:
    // whoever took its index off a list, or holds it at the front of filledSound, works on it
    // unlocked.
    mutable std::mutex mutex;
    // Shared by the writer thread, a blocked addFrame and a blocked addSound, each with its own
    // condition. Hence notify_all throughout: notify_one could wake a waiter that cannot go on and
    // leave the right one asleep.
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::vector<size_t> freeSlots;
    std::deque<size_t> filledSlots;
    bool closing = false;
    std::string failure;
    std::string kept;
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    std::atomic<long> written{0};
    std::atomic<long> dropped{0};

    bool setup(const std::string& file, int w, int h, ofFrameRate r, std::string* error,
               const ofVideoRecordOptions& options, const std::string& decodeFile) {
        // A recording still running is finished before the new file is opened, so it ends even if
        // opening the new one fails.
        close();
        std::string reason;
        std::unique_ptr<ofVideoFrameWriter> opened = ofOpenVideoFrameWriter(file, w, h, r, &reason, options);
        if (!opened) {
            if (error) *error = reason;
            return false;
        }
        // Asked before the move, which leaves `opened` empty.
        const bool withSound = opened->hasSound();
        start(std::move(opened), file, w, h, r);
        if (withSound) startSound(options.sound, decodeFile);
        return true;
    }

    // Before the writer thread takes its first frame.
    void startSound(const ofVideoRecordSound& format, const std::string& decodeFile) {
        sound = format;
        soundFile = decodeFile;
        const size_t slotSamples = kSoundSlotFrames * static_cast<size_t>(sound.channels);
        // The writer thread already runs, but it looks at the sound fields only after taking this
        // mutex for a frame, so it sees them complete.
        std::lock_guard<std::mutex> lock(mutex);
        soundSlots.assign(kSoundSlots, SoundSlot());
        freeSound.clear();
        for (size_t i = 0; i < kSoundSlots; ++i) {
            soundSlots[i].samples.resize(slotSamples);
            freeSound.push_back(i);
        }
        silence.assign(slotSamples, 0.0f);
        soundOn = true;
    }

    void start(std::unique_ptr<ofVideoFrameWriter> opened, const std::string& label, int w, int h, ofFrameRate r) {
        close();
        writer = std::move(opened);
        name = label;
        width = w;
        height = h;
        // An invalid rate is replaced by the default one, as frame times and durations are
        // computed from it.
        rate = r.isValid() ? r : ofFrameRate();
        slots.assign(kQueuedFrames, Slot());
        freeSlots.clear();
        for (size_t i = 0; i < kQueuedFrames; ++i) {
            slots[i].pixels.allocate(w, h, OF_PIXELS_RGB);
            freeSlots.push_back(i);
        }
        filledSlots.clear();
        closing = mismatchLogged = false;
        failure.clear();
        kept.clear();
        failed = finished = false;
        written = dropped = 0;
        framesOffered = lastTime = 0;
        soundOn = soundOver = false;
        soundWritten = 0;
        soundSlots.clear();
        freeSound.clear();
        filledSound.clear();
        decoder.reset();
        decoded.clear();
        decodedUsed = 0;
        soundDropped = 0;
        result = true;
        recording = true;
        // Started last, because the thread uses the writer and the lists set up above.
        thread = std::thread([this] { run(); });
    }

    void addFrame(const ofPixels& frame, uint64_t time) {
        if (!recording) return;
        ++framesOffered;
        // Times must rise strictly: 100, 100, 50 become 100, 101, 102. This is done before the
        // checks below, so a dropped frame still takes up its time.
        if (framesOffered > 1 && time <= lastTime) time = lastTime + 1;
        lastTime = time;
        // The copy below takes its length from the frame, while the slot was allocated for width x
        // height RGB; another size or channel count must not get that far.
        if (frame.getWidth() != width || frame.getHeight() != height || frame.getNumChannels() != 3) {
            if (!mismatchLogged) {
                ofLogError() << "recording " << name << ": a frame of " << frame.getWidth() << "x"
                             << frame.getHeight() << " does not fit the recording's " << width << "x" << height
                             << "; such frames are dropped";
            }
            mismatchLogged = true;
            ++dropped;
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (failed || closing) {
            ++dropped;
            return;
        }
        // The writer thread frees a slot within the writer's own bounded waits.
        if (blocking) changed.wait(lock, [this] { return !freeSlots.empty(); });
        if (freeSlots.empty()) {
            ++dropped;
            return;
        }
        const size_t slot = freeSlots.back();
        freeSlots.pop_back();
        // The slot is on neither list now, so the large copy can run unlocked while the writer
        // thread goes on. It is queued only once pixels and time are complete.
        lock.unlock();
        std::copy(frame.getData(), frame.getData() + frame.size(), slots[slot].pixels.getData());
        slots[slot].time = time;
        lock.lock();
        filledSlots.push_back(slot);
        changed.notify_all();
    }

    void addSound(const float* samples, size_t frames, int64_t time) {
        if (!recording || !soundOn || !soundFile.empty()) return;
        // The magnitude is converted and the sign put back, as positionOf takes unsigned times. At
        // 48000, -10 ms becomes -480, and the first 480 sample frames are skipped below.
        int64_t position = time < 0 ? -positionOf(static_cast<uint64_t>(-time), sound.rate)
                                    : positionOf(static_cast<uint64_t>(time), sound.rate);
        const size_t channels = static_cast<size_t>(sound.channels);
        if (position < 0) { // the part before the recording began is left out
            const size_t skip = static_cast<size_t>(-position);
            if (skip >= frames) return;
            samples += skip * channels;
            frames -= skip;
            position = 0;
        }
        while (frames > 0) {
            // A piece fills one slot however short it is: 10000 sample frames take three slots
            // (4096, 4096, 1808), and a call of 10 still takes a whole one.
            const size_t piece = std::min(frames, kSoundSlotFrames);
            std::unique_lock<std::mutex> lock(mutex);
            if (failed || closing) return;
            // Only a frame frees sound slots: with none queued, waiting would never end.
            if (blocking) {
                changed.wait(lock, [this] { return !freeSound.empty() || closing || filledSlots.empty(); });
            }
            if (freeSound.empty()) {
                // Counted once for all that remains of this call, not for each piece. In blocking
                // mode this is reached when the slots are full and no frame is queued.
                ++soundDropped;
                return;
            }
            const size_t index = freeSound.back();
            freeSound.pop_back();
            lock.unlock();
            SoundSlot& slot = soundSlots[index];
            std::copy(samples, samples + piece * channels, slot.samples.begin());
            slot.position = position;
            slot.frames = piece;
            slot.used = 0;
            lock.lock();
            filledSound.push_back(index);
            changed.notify_all();
            samples += piece * channels;
            frames -= piece;
            position += static_cast<int64_t>(piece);
        }
    }

    bool pushSound(const float* samples, size_t frames) {
        // The stamp is taken before soundWritten moves on, so it is the time of the first sample
        // frame pushed.
        if (!writer->writeSound(samples, frames, timeOfPosition(soundWritten, sound.rate))) return false;
        soundWritten += static_cast<int64_t>(frames);
        return true;
    }

    bool pushSilence(int64_t until) {
        // Goes in pieces because the `silence` buffer is only kSoundSlotFrames long; does nothing
        // if the sound is already past `until`.
        while (soundWritten < until) {
            const size_t piece = static_cast<size_t>(std::min<int64_t>(until - soundWritten, kSoundSlotFrames));
            if (!pushSound(silence.data(), piece)) return false;
        }
        return true;
    }

    // The writer thread: the sound up to `end` ns (the end of the frame written), and when not
    // blocking, silence up to half a second before `frameTime` where nothing came.
    bool feedSound(uint64_t frameTime, uint64_t end) {
        if (!soundOn || soundOver) return true;
        // A frame at 40 ms that lasts 40 ms gives 3840 at 48000: sound is written up to the end of
        // the frame, not its start.
        const int64_t until = positionOf(end, sound.rate);
        if (!soundFile.empty()) return decodeSound(until);
        const size_t channels = static_cast<size_t>(sound.channels);
        const int64_t join = static_cast<int64_t>(sound.rate) * kSoundJoinMs / 1000;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            if (filledSound.empty()) break;
            const size_t index = filledSound.front();
            // The index stays in the queue while the slot is used unlocked. That is sound because
            // addSound only appends and this thread alone removes from the front.
            lock.unlock();
            SoundSlot& slot = soundSlots[index];
            int64_t position = slot.position + static_cast<int64_t>(slot.used);
            // With 1000 sample frames written, a slot starting at 0 loses its first 1000. One
            // covered entirely ends with used == frames and is freed below without writing
            // anything.
            if (position < soundWritten) { // already covered: its head is left out
                const size_t skip = static_cast<size_t>(std::min<int64_t>(soundWritten - position,
                                                                          static_cast<int64_t>(slot.frames - slot.used)));
                slot.used += skip;
                position += static_cast<int64_t>(skip);
            }
            if (slot.used < slot.frames) {
                // At 48000 the join is 960 sample frames: a gap up to that is closed by writing
                // the sound straight on, a longer one is filled up to the slot's position. Capping
                // at `until` keeps silence from running past this frame; the rest follows with
                // later frames.
                if (position > soundWritten + join) {
                    if (!pushSilence(std::min(position, until))) return false;
                }
                if (soundWritten >= until) break;
                const size_t take = static_cast<size_t>(
                    std::min<int64_t>(static_cast<int64_t>(slot.frames - slot.used), until - soundWritten));
                if (!pushSound(slot.samples.data() + slot.used * channels, take)) return false;
                slot.used += take;
                if (slot.used < slot.frames) break; // the rest waits for the next frame
            }
            // Only a slot used up gets here, and giving it back may wake an addSound waiting for
            // room.
            lock.lock();
            filledSound.pop_front();
            freeSound.push_back(index);
            changed.notify_all();
        }
        if (!blocking) {
            const int64_t patience = static_cast<int64_t>(sound.rate) * kSoundPatienceMs / 1000;
            // For a frame at 2 s and 48000 this is 96000 - 24000 = 72000. Late sound can still be
            // placed after that point; what comes for earlier positions is skipped as already
            // covered. In the first half second the value is not above zero, so nothing is added.
            const int64_t silentUntil = positionOf(frameTime, sound.rate) - patience;
            if (silentUntil > soundWritten && !pushSilence(silentUntil)) return false;
        }
        return true;
    }

    // The sound file decoded up to `until` sample frames; at its end the sound ends.
    bool decodeSound(int64_t until) {
        const size_t channels = static_cast<size_t>(sound.channels);
        // Opened on the writer thread at the first frame. A file that cannot be opened counts as
        // success here, so the pictures are still recorded.
        if (!decoder) {
            decoder = std::make_unique<ofSoundFileDecoder>();
            std::string problem;
            if (!decoder->open(soundFile, sound.rate, sound.channels, &problem)) {
                ofLogError() << "recording " << name << ": the sound of " << soundFile << ": " << problem
                             << "; the recording goes on without it";
                endSound();
                return true;
            }
        }
        int waited = 0;
        while (soundWritten < until) {
            const size_t available = (decoded.size() - decodedUsed) / channels;
            if (available > 0) {
                const size_t take =
                    static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(available), until - soundWritten));
                if (!pushSound(decoded.data() + decodedUsed, take)) return false;
                decodedUsed += take * channels;
                continue;
            }
            // Everything decoded has been written, so buffer and offset start again together
            // before the next pull.
            decoded.clear();
            decodedUsed = 0;
            std::string problem;
            const ofSoundFileDecoder::Pull pulled = decoder->pull(&decoded, 100, &problem);
            if (pulled == ofSoundFileDecoder::Pull::SAMPLES) {
                waited = 0;
                continue;
            }
            // Only waits in a row count, since samples reset `waited`: the 300th one reaches 30000
            // and falls through to end the sound. A result that is neither samples, waiting nor
            // failure ends it too, without a log line.
            if (pulled == ofSoundFileDecoder::Pull::WAITING && (waited += 100) < kDecoderStallMs) continue;
            if (pulled == ofSoundFileDecoder::Pull::FAILED) {
                ofLogError() << "recording " << name << ": the sound of " << soundFile << ": " << problem
                             << "; the sound ends there";
            } else if (pulled == ofSoundFileDecoder::Pull::WAITING) {
                ofLogError() << "recording " << name << ": the sound of " << soundFile
                             << " stalled; the sound ends there";
            }
            endSound();
            break;
        }
        return true;
    }

    // After this feedSound returns at once, so later frames get neither sound nor silence. The
    // writer is told, so that it does not expect more.
    void endSound() {
        soundOver = true;
        decoder.reset();
        writer->endSound();
    }

    // The recorder's own thread: writes queued frames in order until asked to close, then
    // finishes the file.
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Closing alone does not stop the loop: it ends when the queue is empty as well, so
            // frames queued before the request are still written.
            changed.wait(lock, [this] { return closing || !filledSlots.empty(); });
            if (filledSlots.empty()) break;
            const size_t slot = filledSlots.front();
            filledSlots.pop_front();
            lock.unlock();
            writeFrame(slots[slot]);
            lock.lock();
            // The slot comes back only after the write. With four slots, one being written leaves
            // room for three waiting.
            freeSlots.push_back(slot);
            changed.notify_all();
        }
        lock.unlock();
        // The sound that came for the last frame; nothing after it.
        if (written > 0 && !failed && !feedSound(lastWritten, lastWritten + rate.frameDuration())) {
            lock.lock();
            failure = writer->error();
            lock.unlock();
            failed = true;
        }
        // Called after a failure too, so that the writer can keep what it has; keptAt() is read
        // only afterwards.
        const bool done = writer->finish();
        lock.lock();
        // An earlier failure is the real cause and is not overwritten by what finish() reports.
        if (!done && failure.empty()) failure = writer->error();
        kept = writer->keptAt();
        lock.unlock();
        if (!done) {
            failed = true;
            ofLogError() << "recording " << name << " failed: " << failure
                         << (kept.empty() ? "; nothing of it could be kept" : "; the frames before it are in " + kept);
        }
        // Set last, so whoever sees isFinished() turn true finds error() and keptAt() settled.
        finished = true;
    }

    void writeFrame(const Slot& slot) {
        // After a failure the queue is still emptied, each frame counting as dropped. This also
        // frees slots, so a blocked addFrame does not wait for ever.
        if (failed) {
            ++dropped;
            return;
        }
        // Sound goes first, up to the end of this frame; if that fails, the frame is not written.
        // The local flag hides the member count of the same name.
        const bool soundWritten = feedSound(slot.time, slot.time + rate.frameDuration());
        if (soundWritten && writer->write(slot.pixels, slot.time, rate.frameDuration())) {
            lastWritten = slot.time;
            ++written;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            failure = writer->error();
        }
        failed = true;
        ++dropped;
    }

    void requestClose() {
        if (!recording) return;
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        changed.notify_all();
    }

    // Can be called again: without a recording it returns the last result, which is true if there
    // never was one.
    bool close() {
        if (!recording) return result;
        requestClose();
        // The thread uses the writer until it ends, so the join must come before the reset, and
        // `failed` is final only after it.
        thread.join();
        result = !failed;
        writer.reset();
        recording = false; // the caller reports the counts as it sees fit
        return result;
    }
};

ofVideoRecorder::ofVideoRecorder() : impl_(std::make_unique<Impl>()) {}
// Closing here is required: destroying a std::thread that has not been joined terminates the
// program.
ofVideoRecorder::~ofVideoRecorder() { impl_->close(); }

bool ofVideoRecorder::setup(const std::string& path, int width, int height, ofFrameRate rate, std::string* error) {
    return impl_->setup(path, width, height, rate, error, {}, {});
}
bool ofVideoRecorder::setup(const std::string& path, int width, int height, ofFrameRate rate, std::string* error,
                            const ofVideoRecordOptions& options, const std::string& soundFile) {
    return impl_->setup(path, width, height, rate, error, options, soundFile);
}
void ofVideoRecorder::addSound(const float* samples, size_t frames, int64_t time) {
    impl_->addSound(samples, frames, time);
}
// Stays true when the sound ended early, for example because its file could not be decoded; it
// turns false once the recording is closed.
bool ofVideoRecorder::hasSound() const { return impl_->recording && impl_->soundOn; }
bool ofVideoRecorder::setup(std::unique_ptr<ofVideoFrameWriter> writer, const std::string& name, int width,
                            int height, ofFrameRate rate) {
    // Checked before start(), so a null writer leaves a running recording alone.
    if (!writer) return false;
    impl_->start(std::move(writer), name, width, height, rate);
    return true;
}
// start() does not reset this, so the mode carries over to later recordings.
void ofVideoRecorder::setBlocking(bool blocking) { impl_->blocking = blocking; }
void ofVideoRecorder::addFrame(const ofPixels& pixels) {
    // framesOffered has not been raised for this frame yet, so the first one gets timeOf(0).
    impl_->addFrame(pixels, impl_->rate.timeOf(impl_->framesOffered));
}
void ofVideoRecorder::addFrame(const ofPixels& pixels, uint64_t time) { impl_->addFrame(pixels, time); }
void ofVideoRecorder::requestClose() { impl_->requestClose(); }
// True only means that close() will not wait long; the thread still has to be joined by it.
bool ofVideoRecorder::isFinished() const { return !impl_->recording || impl_->finished; }
bool ofVideoRecorder::close() { return impl_->close(); }
bool ofVideoRecorder::isRecording() const { return impl_->recording; }
bool ofVideoRecorder::hasFailed() const { return impl_->failed; }
std::string ofVideoRecorder::error() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->failure;
}
std::string ofVideoRecorder::keptAt() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->kept;
}
long ofVideoRecorder::framesWritten() const { return impl_->written; }
long ofVideoRecorder::framesDropped() const { return impl_->dropped; }
