#pragma once
// The records of a journal file (platform/file's ofRecordFile). The first record is the
// header: the journal's mark and version, the capture size, the source's rate and the start
// state as a preset holds it (text, for people: the frames carry the exact state). Every
// later record is one frame: its number, its time, what changed before it, and the camera
// frame it used as its payload.
#include <cstdint>
#include <string>
#include <vector>

namespace replay {

// The version this program writes and reads; a journal of a later one is refused.
// Version 2 added the sound (its format in the header, a frame's sound after its camera frame)
// and the analysis's values; version 1 journals play as they did.
constexpr uint32_t journalVersion = 2;
// The file inside a journal's folder.
constexpr const char* journalFileName = "kelvane.journal";

struct JournalHeader {
    uint32_t version = journalVersion;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rateNumerator = 0;
    int32_t rateDenominator = 1;
    int32_t soundRate = 0; // the sound kept: 0 when none (interleaved 32-bit floats)
    int32_t soundChannels = 0;
    std::string startPreset;
};

// What changed before a frame.
enum FrameChange : uint32_t {
    clearChange = 1,  // the picture was cleared (a reset, as at the first frame)
    fieldChange = 2,  // the field's settings follow
    chainChange = 4,  // the chain follows
    soundChange = 8,  // sound came since the last frame: it follows the camera frame in the payload
    valuesChange = 16, // the sound analysis's values follow
};

// The analysis's values a frame read (level, bands, onset, beat, tempo), then the onsets and
// beats found so far: as doubles by their bits.
constexpr size_t soundValueWords = 12 + 2;
// The most sound one frame's record holds: two seconds, as much as the sound input keeps
// between frames, so a burst after a stall is journaled whole.
inline size_t maxSoundFrames(int rate) { return size_t(rate) * 2; }

struct FrameMeta {
    uint64_t frame = 0;
    int64_t nanoseconds = 0; // since the first frame
    uint32_t changes = 0;
    const uint32_t* field = nullptr; // fieldWords words, with fieldChange
    const uint32_t* chain = nullptr; // chainWords words, with chainChange
    size_t chainWords = 0;
    uint32_t soundFrames = 0;  // sample frames after the camera frame, with soundChange
    int64_t soundTime = 0;     // the first one's time since the first frame
    const uint64_t* values = nullptr; // soundValueWords, with valuesChange
};

// A journal begun mid-performance (an F9 take's) has, between its header and its first frame,
// the field the first frame reads from the frames before it: the last camera frame and the
// last field, 32-bit samples each, as four byte planes apiece (low byte first); each part is
// a record whose payload is one plane, width x height x 3 bytes.
constexpr uint32_t startParts = 8;

void encodeStart(uint32_t part, std::vector<uint8_t>* bytes);
// False for a record that is no start part.
bool decodeStart(const std::vector<uint8_t>& bytes, uint32_t* part);

void encodeHeader(const JournalHeader& header, std::vector<uint8_t>* bytes);
// False with *problem for bytes that are no header; *newer when it is a later version's.
bool decodeHeader(const std::vector<uint8_t>& bytes, JournalHeader* header, bool* newer, std::string* problem);

// Into *bytes, its capacity reused.
void encodeFrame(const FrameMeta& meta, std::vector<uint8_t>* bytes);
// The words point into *words (which keeps them); false with *problem when malformed.
// `values`, when given, keeps the analysis's values.
bool decodeFrame(const std::vector<uint8_t>& bytes, FrameMeta* meta, std::vector<uint32_t>* words,
                 std::string* problem, std::vector<uint64_t>* values = nullptr);

} // namespace replay
