/*
 * Finds and rebuilds journal records held in a string, and compares recordings and counts figures
 * in program output the same way. A record is a 24-byte header, then its metadata, then its
 * payload; the header's words at 4 and 8 give the two sizes and the word at 20 the CRC. The ends
 * found by one function serve as the offsets the record builder takes, and a changed record has to
 * be sealed last.
 */
#include "JournalFiles.h"

#include <zlib.h>

#include <cstdlib>

namespace replaytest {

namespace {

// Little-endian: 2C 01 00 00 reads as 300. The step through uint8_t stops a signed char of 0x80 or
// more from spreading its sign into the higher bytes.
uint32_t u32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

} // namespace

std::vector<size_t> recordEnds(const std::string& bytes) {
    std::vector<size_t> ends;
    size_t at = 0;
    while (bytes.size() - at >= recordHeaderBytes) {
        const size_t end = at + recordHeaderBytes + u32(bytes, at + 4) + u32(bytes, at + 8);
        // A record cut short is not listed, and at never passes the size, so the unsigned
        // subtraction above cannot wrap.
        if (end > bytes.size()) break;
        ends.push_back(end);
        at = end;
    }
    return ends;
}

void resealRecord(std::string* bytes, size_t offset) {
    const size_t stored = u32(*bytes, offset + 4) + u32(*bytes, offset + 8);
    auto* data = reinterpret_cast<const Bytef*>(bytes->data());
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC covers the header's first 20 bytes and then the body, skipping its own field at 20
    // to 23.
    crc = crc32(crc, data + offset, 20);
    crc = crc32(crc, data + offset + recordHeaderBytes, static_cast<uInt>(stored));
    for (int i = 0; i < 4; ++i) (*bytes)[offset + 20 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

std::string asStartRecord(const std::string& bytes, size_t begin, size_t end, uint32_t part) {
    const size_t metaSize = u32(bytes, begin + 4);
    std::string meta = "STRT";
    for (int i = 0; i < 4; ++i) meta.push_back(static_cast<char>((part >> (8 * i)) & 0xFF));
    std::string record = bytes.substr(begin, recordHeaderBytes) + meta +
                         bytes.substr(begin + recordHeaderBytes + metaSize, end - begin - recordHeaderBytes - metaSize);
    // The copied header still holds the old metadata size; it becomes 8 (mark and part) before
    // sealing, because the CRC covers this field.
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<char>((meta.size() >> (8 * i)) & 0xFF);
    resealRecord(&record, 0);
    return record;
}

size_t frameCount(const std::string& rgb, size_t frameBytes) { return rgb.size() / frameBytes; }

std::string frameAt(const std::string& rgb, size_t frameBytes, size_t i) { return rgb.substr(i * frameBytes, frameBytes); }

bool framesAreInOrder(const std::string& part, const std::string& whole, size_t frameBytes, size_t* firstMissing) {
    size_t j = 0;
    const size_t wholeFrames = frameCount(whole, frameBytes);
    for (size_t i = 0; i < frameCount(part, frameBytes); ++i) {
        while (j < wholeFrames && whole.compare(j * frameBytes, frameBytes, part, i * frameBytes, frameBytes) != 0) ++j;
        if (j == wholeFrames) {
            *firstMissing = i;
            return false;
        }
        // Each frame of whole is matched once at most, so a picture repeated in part must be
        // repeated in whole too. A, C is found in A, B, C by skipping B.
        ++j;
    }
    return true;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool aSecondWithoutFramesAfter(const std::string& out, int before) {
    size_t at = 0;
    // Ends one character past the start of the last counted mark, so the search below cannot find
    // that line again.
    for (int line = 0; line < before; ++line) at = out.find("[notice] stats: ", at) + 1;
    return out.find("[notice] stats: 0 camera frames processed", at) != std::string::npos;
}

long framesProcessed(const std::string& out) {
    const std::string mark = "[notice] stats: ";
    long frames = 0;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
        frames += std::strtol(out.c_str() + at + mark.size(), nullptr, 10);
    return frames;
}

long numberAfter(const std::string& text, const std::string& before) {
    const size_t at = text.find(before);
    if (at == std::string::npos) return -1;
    // Reading stops at the first character after the digits; with no digits there the result is 0,
    // not -1.
    return std::strtol(text.c_str() + at + before.size(), nullptr, 10);
}

} // namespace replaytest
