/*
 * Journals a run frame by frame: a header with the start state, then for each frame the camera
 * picture, the sound gathered since the last one and whichever parts of the state changed.
 * keepSound() must come before allocate(), which sizes the buffers by it. Between frames
 * addSound() and soundValues() only collect; frameStarting() encodes and queues. The first failure
 * sets ended_, which stops further frames, and poll() reports it once.
 */
#include "Journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Instrument.h"
#include "JournalFormat.h"
#include "JournalState.h"
#include "Presets.h"
#include "ofLog.h"

namespace replay {

namespace {

// The queue holds about this much of frames (at least 4, at most 64 of them): seconds of
// slack for a disk that stalls.
constexpr size_t queueBytes = 96u << 20;
// A take's journal is allocated when F9 is pressed, mid-performance: a smaller queue is made
// within a frame (its slots are written as they are allocated).
constexpr size_t midwayQueueBytes = 16u << 20;
// A frame's changes: the field and a chain of thousands of records.
constexpr size_t metaCapacity = 256u << 10;

// Trailing slashes go first, or "a/b/" would give "a/b" and not "a". A bare "takes" gives ".", and
// "/takes" gives "/".
std::string parentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

} // namespace

// Looks only and creates nothing; open() makes the folder at the first frame. An empty folder name
// passes.
bool Journal::checkCommandLine(const std::string& folder, std::string* error) {
    if (folder.empty()) return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            *error = "--journal: " + folder + " is not a folder";
            return false;
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            *error = "--journal: " + folder + " is not writable";
            return false;
        }
        const std::string file = folder + "/" + journalFileName;
        // lstat does not follow links, so even a link that leads nowhere counts as a journal
        // already there.
        if (::lstat(file.c_str(), &info) == 0) {
            *error = "--journal: " + folder + " already holds a journal; give another folder";
            return false;
        }
        return true;
    }
    // The folder is still to be made, and mkdir in open() makes one level only, so its parent has
    // to exist.
    const std::string parent = parentOf(folder);
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "--journal: the folder " + parent + " for " + folder + " does not exist";
        return false;
    }
    if (::access(parent.c_str(), W_OK) != 0) {
        *error = "--journal: cannot make " + folder + ": " + parent + " is not writable";
        return false;
    }
    return true;
}

void Journal::configure(const std::string& folder, bool headless) {
    folder_ = folder;
    headless_ = headless;
}

void Journal::allocate(int32_t width, int32_t height) {
    if (!isOn()) return;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // At 1920 x 1080 a frame is 6,220,800 bytes: the full queue gets 16 slots, while the midway
    // one would get 2 and is raised to 4. At 640 x 480 the full queue's 109 is cut to 64. The
    // inner max avoids dividing by zero for an empty picture.
    const size_t slots =
        std::clamp<size_t>((midway_ ? midwayQueueBytes : queueBytes) / std::max<size_t>(frameBytes, 1), 4, 64);
    // Its size is fixed here and addSound() never grows it. Without channels it stays empty.
    sound_.assign(maxSoundFrames(soundRate_) * size_t(soundChannels_), 0.0f);
    if (midway_) plane_.assign(frameBytes, 0);
    values_.assign(soundValueWords, 0);
    lastValues_.assign(soundValueWords, 0);
    // Each slot has room for a whole picture and a full sound buffer together.
    writer_.allocate(slots, metaCapacity, frameBytes + sound_.size() * sizeof(float));
    writer_.setPixelRows(3, static_cast<uint32_t>(width) * 3);
    // Room for a long chain, so a frame's capture does not allocate.
    previous_.reserve(metaCapacity / 4);
    current_.reserve(metaCapacity / 4);
    meta_.reserve(metaCapacity + 64);
}

// The first frame: the folder and file, the header with the start state. Once a run, not per frame.
void Journal::open(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate) {
    opened_ = true;
    // A folder that is already there is fine, as checkCommandLine() accepts one.
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
        end(std::strerror(errno));
        return;
    }
    writer_.open(folder_ + "/" + journalFileName);
    JournalHeader header;
    header.width = static_cast<int32_t>(camera.getWidth());
    header.height = static_cast<int32_t>(camera.getHeight());
    header.rateNumerator = sourceRate.numerator;
    header.rateDenominator = sourceRate.denominator;
    header.soundRate = soundRate_;
    header.soundChannels = soundChannels_;
    header.startPreset = control::presetToXml(control::capturePreset(app));
    std::vector<uint8_t> bytes;
    encodeHeader(header, &bytes);
    if (writer_.push(bytes.data(), bytes.size(), nullptr, 0, true) != ofRecordFileWriter::Push::queued) {
        end(writer_.failure());
        return;
    }
    // A journal begun midway also gets the start parts, one record each. bytes and plane_ are
    // filled anew for each part, so this relies on push() having taken its copy by the time it
    // returns. poll() subtracts these records when it counts frames.
    for (uint32_t part = 0; midway_ && part < startParts; ++part) {
        captureStartPart(app, part, plane_.data());
        encodeStart(part, &bytes);
        if (writer_.push(bytes.data(), bytes.size(), plane_.data(), plane_.size(), true) !=
            ofRecordFileWriter::Push::queued) {
            end(writer_.failure());
            return;
        }
    }
}

void Journal::keepSound(int rate, int channels) {
    soundRate_ = rate;
    soundChannels_ = channels;
}

void Journal::addSound(const float* samples, size_t frames, int64_t time) {
    // The channel test also guards the division below.
    if (!isOn() || ended_ || soundChannels_ == 0) return;
    const size_t channels = static_cast<size_t>(soundChannels_);
    // Only the first block's time is kept; later blocks are stored as if they followed it without
    // a gap.
    if (soundFrames_ == 0) soundTime_ = time;
    // What does not fit is left out: with room for 4800 frames and 4000 held, a block of 1024 adds
    // 800.
    const size_t room = sound_.size() / channels - soundFrames_;
    const size_t taken = std::min(room, frames);
    std::copy(samples, samples + taken * channels, sound_.begin() + static_cast<long>(soundFrames_ * channels));
    soundFrames_ += taken;
}

// Each call overwrites the last, so a frame records the latest values. Before allocate() there is
// nowhere to put them and they are ignored.
void Journal::soundValues(const uint64_t* values) {
    if (!isOn() || values_.empty()) return;
    std::copy(values, values + soundValueWords, values_.begin());
    valuesGiven_ = true;
}

void Journal::frameStarting(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate, int64_t time) {
    if (!isOn() || ended_) return;
    if (!opened_) {
        open(app, camera, sourceRate);
        if (ended_) return;
    }
    captureState(app, &current_);
    FrameMeta meta;
    meta.frame = frames_;
    meta.nanoseconds = time;
    if (app.startsAfresh()) meta.changes |= clearChange;
    const bool first = frames_ == 0;
    // current_ holds the field in its first fieldWords and the chain after them. The first frame
    // writes both in full; testing for it first also keeps the comparison from reading the still
    // empty previous_.
    if (first || !std::equal(current_.begin(), current_.begin() + fieldWords, previous_.begin())) {
        meta.changes |= fieldChange;
        // Points into current_, which must stay unchanged until encodeFrame() has read it.
        meta.field = current_.data();
    }
    // Sizes are compared before contents, so equal() never runs past the end of a shorter chain.
    if (first || current_.size() != previous_.size() ||
        !std::equal(current_.begin() + fieldWords, current_.end(), previous_.begin() + fieldWords)) {
        meta.changes |= chainChange;
        meta.chain = current_.data() + fieldWords;
        meta.chainWords = current_.size() - fieldWords;
    }
    if (soundFrames_ > 0) {
        meta.changes |= soundChange;
        meta.soundFrames = static_cast<uint32_t>(soundFrames_);
        meta.soundTime = soundTime_;
    }
    // Compared with the values last written, or with zeros when none have been.
    if (valuesGiven_ && (first || values_ != lastValues_)) {
        meta.changes |= valuesChange;
        meta.values = values_.data();
    }
    encodeFrame(meta, &meta_);
    // Only the filled part is handed over: 800 stereo frames are 6400 bytes.
    const size_t soundBytes = soundFrames_ * static_cast<size_t>(soundChannels_) * sizeof(float);
    switch (writer_.push(meta_.data(), meta_.size(), camera.getData(), camera.size(), sound_.data(), soundBytes,
                         headless_)) {
    case ofRecordFileWriter::Push::queued: break;
    // A full queue ends the journal instead of leaving a gap in its frames.
    case ofRecordFileWriter::Push::full: end("the disk fell behind"); return;
    case ofRecordFileWriter::Push::closed:
        // A queue closed without a writer failure is put down to a chain too long for one record.
        end(writer_.hasFailed() ? writer_.failure() : std::string("the chain is too long to journal"));
        return;
    }
    // Reached only when the record was queued, so previous_ holds the last state recorded.
    // Swapping keeps both buffers' memory for the frames to come.
    current_.swap(previous_);
    // Empties the buffer, so the next addSound() sets a new start time.
    soundFrames_ = 0;
    if (meta.values) std::copy(values_.begin(), values_.end(), lastValues_.begin());
    ++frames_;
}

// Only marks the end and keeps the reason; the log line waits for poll().
void Journal::end(const std::string& why) {
    ended_ = true;
    endReason_ = why;
}

void Journal::poll() {
    if (!isOn() || reported_) return;
    if (!ended_ && writer_.hasFailed()) end(writer_.failure());
    if (!ended_) return;
    reported_ = true;
    // A failed writer stops at its last whole record (the header, then frames); otherwise
    // what was queued is still written.
    const long before = 1 + (midway_ ? static_cast<long>(startParts) : 0); // the header and start
    // With 101 records written and only the header before the frames, 100 frames replay. The max
    // covers a failure before the header or start parts were complete.
    const long whole =
        writer_.hasFailed() ? std::max(0L, writer_.recordsWritten() - before) : static_cast<long>(frames_);
    ofLogError() << "journal " << folder_ << " ended: " << endReason_ << "; it replays " << whole
                 << " frames; the performance goes on";
}

bool Journal::finish() {
    if (!isOn()) return true;
    // Closed before poll(), so a failure in the last queued writes is still seen and reported.
    writer_.close();
    poll();
    // A run that never reached a frame gets no line, yet counts as success.
    if (opened_ && !ended_) {
        ofLogNotice() << "journal " << folder_ << " finished: " << frames_ << " frames, "
                      << writer_.bytesWritten() / 1000000.0 << " MB";
    }
    return !ended_;
}

} // namespace replay
