/*
 * Plays a journal back into an Instrument. open walks the whole file once, checking every record
 * and counting the frames; start then launches a thread that reads the file again into a small
 * ring of slots, and playFrame takes them out in order, applies what changed and presents the
 * camera frame. mutex_ and changed_ guard the slots' ready flags, stopping_ and readFailed_. A
 * slot's contents belong to the reading thread while ready is false and to playFrame while it is
 * true. The calls go open, start, playFrame.
 */
#include "Replay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "Instrument.h"
#include "JournalState.h"
#include "ofLog.h"
#include "RunOptions.h"
#include "ofRecordFile.h"

namespace replay {

namespace {

// Frames read ahead of the one played.
constexpr size_t readAhead = 4;
// The largest picture a source gives, three bytes a pixel.
constexpr size_t maxFrameBytes = size_t{8192} * 8192 * 3;

} // namespace

// The reader may be asleep waiting for a free slot, so it is told to stop and woken before the
// join. The inner block releases the mutex first: the reader needs it to wake, and joining while
// holding it would never end.
Replay::~Replay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (reader_.joinable()) reader_.join();
}

ofFrameRate Replay::sourceRate() const {
    return ofFrameRate(header_.rateNumerator, header_.rateDenominator);
}

bool Replay::open(const std::string& folder, bool sizeGiven, int32_t width, int32_t height, std::string* error) {
    struct stat info {};
    // A folder stands for the journal inside it; any other path is taken as the journal file
    // itself.
    path_ = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder + "/" + journalFileName : folder;
    const std::string name = "--replay " + folder + ": ";
    ofRecordFileReader reader;
    std::string problem;
    if (!reader.open(path_, &problem)) {
        *error = name + "cannot read " + path_ + ": " + problem;
        return false;
    }
    std::vector<uint8_t> meta, unused;
    // Any size here: a first record that is no header is told as such below.
    ofRecordFileReader::Read read = reader.next(&meta, &unused, false, maxFrameBytes, &problem);
    if (read != ofRecordFileReader::Read::record) {
        *error = name + (read == ofRecordFileReader::Read::damaged ? "the journal is damaged: " + problem
                         : read == ofRecordFileReader::Read::failed ? "cannot read " + path_ + ": " + problem
                                                                   : std::string("the journal holds no whole frame"));
        return false;
    }
    bool newer = false;
    if (!decodeHeader(meta, &header_, &newer, &problem)) {
        *error = name + "cannot be played: " + problem;
        return false;
    }
    // Checked before the size is multiplied out and used for buffers.
    if (header_.width < 1 || header_.height < 1 || header_.width > maxCaptureWidth ||
        header_.height > maxCaptureHeight) {
        *error = name + "the journal is damaged: a capture size of " + std::to_string(header_.width) + "x" +
                 std::to_string(header_.height);
        return false;
    }
    if (sizeGiven && (width != header_.width || height != header_.height)) {
        *error = name + "the journal was played at " + std::to_string(header_.width) + "x" +
                 std::to_string(header_.height) + ", not at --size " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(header_.width) * static_cast<size_t>(header_.height) * 3;
    // The bytes of one sample frame over all channels: 8 for stereo, 0 for a journal without
    // sound.
    soundFrameBytes_ = static_cast<size_t>(header_.soundChannels) * sizeof(float);
    const size_t maxSound = maxSoundFrames(header_.soundRate);
    FrameMeta frame;
    uint64_t count = 0;
    for (;;) {
        // Taken before the read, so messages name the byte where the record begins.
        const uint64_t at = reader.offset();
        read = reader.next(&meta, &unused, false, frameBytes + maxSound * soundFrameBytes_, &problem);
        // A record cut off at the end is no error: the whole frames before it still play. When
        // there are none, the count of 0 is refused after the loop.
        if (read == ofRecordFileReader::Read::end || read == ofRecordFileReader::Read::cut) {
            if (read == ofRecordFileReader::Read::cut && count > 0)
                ofLogWarning() << name << "the journal was cut short at byte " << at << "; playing its "
                               << count << " whole frames";
            break;
        }
        if (read == ofRecordFileReader::Read::failed) {
            *error = name + "cannot read " + path_ + ": " + problem;
            return false;
        }
        uint32_t part = 0;
        if (read == ofRecordFileReader::Read::record && decodeStart(meta, &part)) {
            // Start parts come before any frame and in order from 0. The member startParts_ counts
            // those found; the constant startParts is how many a full start has.
            if (count == 0 && part == startParts_ && reader.payloadSize() == frameBytes) {
                ++startParts_;
                continue;
            }
            *error = name + "the journal is damaged at byte " + std::to_string(at) + ": a start record out of place";
            return false;
        }
        // All or none: three parts followed by a frame are refused, as the samples would lack
        // bytes.
        if (count == 0 && startParts_ != 0 && startParts_ != startParts) {
            *error = name + "the journal is damaged at byte " + std::to_string(at) + ": its start is incomplete";
            return false;
        }
        const bool ok = read == ofRecordFileReader::Read::record && decodeFrame(meta, &frame, &words_, &problem);
        // The sound is bounded before it enters the size check. A 640x480 frame with 800 stereo
        // sample frames must have 921600 + 6400 = 928000 payload bytes. Frame numbers must run 0,
        // 1, 2 without gaps, and frame 0 must bring both field and chain, because later frames
        // carry only differences from it.
        if (ok && (frame.soundFrames > maxSound || (frame.soundFrames > 0 && soundFrameBytes_ == 0)))
            problem = "more sound with a frame than a journal keeps";
        else if (ok && reader.payloadSize() != frameBytes + frame.soundFrames * soundFrameBytes_)
            problem = "a frame of another size than the journal's";
        else if (ok && frame.frame != count) problem = "frames out of order";
        else if (ok && count == 0 && (frame.changes & (fieldChange | chainChange)) != (fieldChange | chainChange))
            problem = "a first frame without the start state";
        else if (ok) {
            ++count;
            continue;
        }
        *error = name + "the journal is damaged at byte " + std::to_string(at) + " (frame " + std::to_string(count) +
                 "): " + problem;
        return false;
    }
    if (count == 0) {
        *error = name + "the journal holds no whole frame";
        return false;
    }
    if (startParts_ != 0 && !readStart(&problem)) {
        *error = name + "cannot read " + path_ + ": " + problem;
        return false;
    }
    frames_ = count;
    camera_.allocate(header_.width, header_.height, OF_PIXELS_RGB);
    // Room for 65536 words each, so states up to that size need no allocation while playing.
    words_.reserve(1u << 16);
    leftState_.reserve(1u << 16);
    nowState_.reserve(1u << 16);
    values_.reserve(soundValueWords);
    // Sized for the most sound a frame may bring, which open has enforced, so playFrame can copy
    // into it without growing it: 48000 Hz stereo takes 192000 floats.
    sound_.assign(maxSound * static_cast<size_t>(header_.soundChannels), 0.0f);
    return true;
}

// The start parts of a journal begun mid-performance, decompressed (checked whole before).
bool Replay::readStart(std::string* problem) {
    const size_t frameBytes = static_cast<size_t>(header_.width) * static_cast<size_t>(header_.height) * 3;
    ofRecordFileReader reader;
    std::vector<uint8_t> meta, data;
    if (!reader.open(path_, problem) ||
        reader.next(&meta, &data, false, 0, problem) != ofRecordFileReader::Read::record) {
        return false;
    }
    // The planes lie one after another, part n at n * frameBytes. At 1920x1080 each is 6220800
    // bytes, about 50 MB for all eight.
    startPlanes_.assign(frameBytes * startParts, 0);
    for (uint32_t part = 0; part < startParts; ++part) {
        if (reader.next(&meta, &data, true, frameBytes, problem) != ofRecordFileReader::Read::record ||
            data.size() != frameBytes) {
            // The reader gives no reason when the file merely ends early or a plane has another
            // size, so one is supplied here.
            if (problem->empty()) *problem = "its start changed since it was checked";
            return false;
        }
        std::memcpy(startPlanes_.data() + part * frameBytes, data.data(), frameBytes);
    }
    return true;
}

// Does nothing without a journal or when the thread was already started. `paced` makes playFrame
// hold each frame until its journaled time; otherwise frames play as fast as they are asked for.
void Replay::start(bool paced) {
    if (!isOn() || reader_.joinable()) return;
    paced_ = paced;
    // Filled before the thread exists and not resized afterwards, since both threads index it
    // without holding the lock.
    slots_.assign(readAhead, Slot{});
    reader_ = std::thread(&Replay::read, this);
}

// The reading thread: each whole frame in order into the next slot, decompressed.
void Replay::read() {
    ofRecordFileReader reader;
    std::string problem;
    std::vector<uint8_t> headerMeta, unused;
    const size_t frameBytes = static_cast<size_t>(header_.width) * static_cast<size_t>(header_.height) * 3;
    bool ok = reader.open(path_, &problem) &&
              reader.next(&headerMeta, &unused, false, 0, &problem) == ofRecordFileReader::Read::record;
    for (uint32_t part = 0; ok && part < startParts_; ++part) // read at open
        ok = reader.next(&headerMeta, &unused, false, frameBytes, &problem) == ofRecordFileReader::Read::record;
    const size_t maxData = frameBytes + maxSoundFrames(header_.soundRate) * soundFrameBytes_;
    for (uint64_t i = 0; ok && i < frames_; ++i) {
        // The ring playFrame follows with the same remainder: with four slots, frame 5 goes into
        // slot 1 once frame 1 has been played from it.
        Slot& slot = slots_[i % readAhead];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !slot.ready || stopping_; });
            if (stopping_) return;
        }
        // Read without the lock, so playFrame is not held up by the disk. That works because
        // playFrame leaves a slot alone until ready is set.
        ok = reader.next(&slot.meta, &slot.data, true, maxData, &problem) == ofRecordFileReader::Read::record &&
             slot.data.size() >= frameBytes;
        std::lock_guard<std::mutex> lock(mutex_);
        // Leaving the loop also releases this lock, so the one after the loop can be taken.
        if (!ok) break;
        slot.ready = true;
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) readFailed_ = true; // changed since it was checked
    // Wakes a playFrame that waits for a slot which will not be filled.
    changed_.notify_all();
}

void Replay::togglePause() {
    paused_ = !paused_;
    if (paused_) {
        pausedAt_ = Clock::now();
    } else {
        // Moves the start by the length of the pause, so the frames keep their spacing. Started at
        // 10 s and paused from 12 s to 15 s, the start becomes 13 s, and the frame journaled at
        // 2.5 s is due at 15.5 s.
        startedAt_ += Clock::now() - pausedAt_;
    }
}

void Replay::takeOver() {
    if (!isOn()) return;
    takenOver_ = true;
    ofLogNotice() << "replay taken over after frame " << played_ << " of " << frames_
                  << ": playing live from here";
    std::lock_guard<std::mutex> lock(mutex_);
    // The reader sees this at its next wait and ends; the thread itself is joined in the
    // destructor.
    stopping_ = true;
    changed_.notify_all();
}

// Remembers the state as the replay left it. stateEdited compares the present state with it word
// by word, so any difference in field or chain counts as an edit; before the first note it reports
// none.
void Replay::noteState(const Instrument& app) {
    captureState(app, &leftState_);
    stateNoted_ = true;
}

bool Replay::stateEdited(const Instrument& app) {
    if (!isOn() || !stateNoted_) return false;
    captureState(app, &nowState_);
    return nowState_ != leftState_;
}

// Plays at most one frame and returns whether it did. Until a frame is due its slot stays ready
// and nothing is applied, so the caller simply asks again.
bool Replay::playFrame(Instrument& app) {
    if (isOver() || paused_ || takenOver_) return false;
    Slot& slot = slots_[played_ % readAhead];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (paced_ && !slot.ready) return false; // a window never waits for the disk
        // Unpaced, it waits for the frame or for the reader's failure. Frames read before a
        // failure still play, because only a slot that is not ready ends the replay.
        changed_.wait(lock, [&] { return slot.ready || readFailed_; });
        if (!slot.ready) {
            frames_ = played_; // what was read is all there is
            return false;
        }
    }
    FrameMeta meta;
    std::string problem;
    // meta.field and meta.chain point into words_ and meta.values into values_, so they hold only
    // until the next decode.
    decodeFrame(slot.meta, &meta, &words_, &problem, &values_); // checked at open
    if (paced_) {
        // Sets the start back by the first frame's own time, so that frame is due at once and the
        // later ones keep their distance from it.
        if (played_ == 0) startedAt_ = Clock::now() - std::chrono::nanoseconds(meta.nanoseconds);
        // A late frame is not skipped: after a stall each call plays the next one without waiting
        // until the clock is caught up.
        if (Clock::now() - startedAt_ < std::chrono::nanoseconds(meta.nanoseconds)) return false;
    }
    // The start planes go in before the first frame's own changes, and only when the journal has
    // all of them.
    if (played_ == 0 && startParts_ == startParts) {
        const size_t planeBytes = camera_.size();
        for (uint32_t part = 0; part < startParts; ++part)
            applyStartPart(app, part, startPlanes_.data() + part * planeBytes);
        // The field goes on from where the take began: no reset, as at a run's start, unless
        // the frame itself journaled one.
        app.goOnFromField();
    }
    if (meta.changes & clearChange) app.clearPicture();
    if (meta.changes & fieldChange) applyField(app, meta.field);
    if (meta.changes & chainChange) applyChain(app, meta.chain, meta.chainWords);
    // The payload is the camera frame with the sound right behind it, so the picture's size is
    // also the sound's offset.
    std::memcpy(camera_.getData(), slot.data.data(), camera_.size());
    frameTime_ = meta.nanoseconds;
    valuesChanged_ = meta.values != nullptr;
    soundTime_ = meta.soundTime;
    // Limited to what the payload really holds; the max avoids a division by zero when the journal
    // has no sound.
    soundFrames_ = std::min<size_t>(meta.soundFrames, (slot.data.size() - camera_.size()) / std::max<size_t>(soundFrameBytes_, 1));
    if (soundFrames_ > 0)
        std::memcpy(sound_.data(), slot.data.data() + camera_.size(), soundFrames_ * soundFrameBytes_);
    {
        // Given back only after picture and sound are copied out, since the reader may overwrite
        // the slot from here on.
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        changed_.notify_all();
    }
    ++played_;
    app.presentFrame(camera_);
    return true;
}

} // namespace replay
