#pragma once
// What the replay tests read from a journal's file and from .rgb recordings, by their layout:
// the records' ends (to know where a cut leaves the last whole frame) and whole frames.
#include <cstdint>
#include <string>
#include <vector>

namespace replaytest {

constexpr size_t recordHeaderBytes = 24;

// The byte after each whole record, in order (the first record is the journal's header).
std::vector<size_t> recordEnds(const std::string& bytes);

// The CRC the record at `offset` must carry once its metadata was changed.
void resealRecord(std::string* bytes, size_t offset);

// The record from `begin` to `end` (a frame's) with the metadata of a take journal's start
// part instead: the same payload, sealed again.
std::string asStartRecord(const std::string& bytes, size_t begin, size_t end, uint32_t part);

// The number of frames of `frameBytes` in a recording, and frame i.
size_t frameCount(const std::string& rgb, size_t frameBytes);
std::string frameAt(const std::string& rgb, size_t frameBytes, size_t i);

// Whether every frame of `part` is in `whole`, in order (frames a live recording dropped are
// missing from it); *firstMissing is the first that is not.
bool framesAreInOrder(const std::string& part, const std::string& whole, size_t frameBytes, size_t* firstMissing);

int countOf(const std::string& text, const std::string& part);
// The camera frames processed so far, added up from a run's --stats lines.
long framesProcessed(const std::string& out);
// Whether a --stats line after the first `before` of them says a whole second passed with no
// frame (a paused replay).
bool aSecondWithoutFramesAfter(const std::string& out, int before);
// The number after `before` in the first line holding it; -1 when none.
long numberAfter(const std::string& text, const std::string& before);

} // namespace replaytest
