/*
 * Turns a journal's header, start parts and frames into byte records and back. The encoders write
 * fixed-width little-endian numbers through put; the decoders read them in the same order through
 * a Cursor, which remembers a short read, so a run of fields can be read first and judged once.
 * Bytes left over are refused just as missing ones are. An encoder and its decoder have to change
 * together, since a record does not describe its own layout beyond its mark, counts and change
 * bits.
 */
#include "JournalFormat.h"

#include <cstring>

#include "JournalState.h"

namespace replay {

namespace {

// No terminating zero, so sizeof mark is exactly the 8 bytes written and compared.
constexpr char mark[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr uint32_t frameMark = 0x454d4152; // "RAME"
constexpr uint32_t startMark = 0x54525453; // "STRT"

// Little-endian, whatever the processor.
void put(std::vector<uint8_t>* bytes, uint64_t value, int size) {
    // The low byte goes first and whatever lies above `size` bytes is dropped: 0x0102 in 4 bytes
    // becomes 02 01 00 00.
    for (int i = 0; i < size; ++i)
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads numbers as put wrote them. Once a read runs past the end, ok stays false and later reads
// give 0 without moving. It refers to the caller's bytes, which must outlive it.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool ok = true;
    uint64_t take(int size) {
        // at never passes the end, so the subtraction cannot wrap.
        if (!ok || bytes.size() - at < static_cast<size_t>(size)) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
        at += static_cast<size_t>(size);
        return value;
    }
};

} // namespace

void encodeStart(uint32_t part, std::vector<uint8_t>* bytes) {
    bytes->clear();
    put(bytes, startMark, 4);
    put(bytes, part, 4);
}

bool decodeStart(const std::vector<uint8_t>& bytes, uint32_t* part) {
    Cursor in{bytes};
    if (in.take(4) != startMark) return false;
    *part = static_cast<uint32_t>(in.take(4));
    // ok matters here: a record of the mark alone would read as part 0 and otherwise pass.
    return in.ok && in.at == bytes.size() && *part < startParts;
}

void encodeHeader(const JournalHeader& header, std::vector<uint8_t>* bytes) {
    bytes->assign(mark, mark + sizeof mark);
    put(bytes, header.version, 4);
    put(bytes, static_cast<uint32_t>(header.width), 4);
    put(bytes, static_cast<uint32_t>(header.height), 4);
    put(bytes, static_cast<uint32_t>(header.rateNumerator), 4);
    put(bytes, static_cast<uint32_t>(header.rateDenominator), 4);
    put(bytes, static_cast<uint32_t>(header.soundRate), 4);
    put(bytes, static_cast<uint32_t>(header.soundChannels), 4);
    // The preset's length, then its text without a terminator, up to the record's end.
    put(bytes, header.startPreset.size(), 4);
    bytes->insert(bytes->end(), header.startPreset.begin(), header.startPreset.end());
}

bool decodeHeader(const std::vector<uint8_t>& bytes, JournalHeader* header, bool* newer, std::string* problem) {
    *newer = false;
    if (bytes.size() < sizeof mark || std::memcmp(bytes.data(), mark, sizeof mark) != 0) {
        *problem = "it is no journal (its first record has no journal mark)";
        return false;
    }
    Cursor in{bytes, sizeof mark};
    header->version = static_cast<uint32_t>(in.take(4));
    // Tested before the other fields are read, because a later version may lay them out
    // differently.
    if (in.ok && header->version > journalVersion) {
        *newer = true;
        *problem = "it was written by a newer version (journal version " + std::to_string(header->version) +
                   "; this program reads " + std::to_string(journalVersion) + ")";
        return false;
    }
    header->width = static_cast<int32_t>(in.take(4));
    header->height = static_cast<int32_t>(in.take(4));
    header->rateNumerator = static_cast<int32_t>(in.take(4));
    header->rateDenominator = static_cast<int32_t>(in.take(4));
    // A version 1 header has no sound words: both fields keep what the caller's header held, 0 in
    // a fresh one, which counts as no sound.
    if (header->version >= 2) {
        header->soundRate = static_cast<int32_t>(in.take(4));
        header->soundChannels = static_cast<int32_t>(in.take(4));
    }
    const uint64_t presetSize = in.take(4);
    // Either no sound at all or both numbers in range. This also bounds the reader's buffers:
    // 192000 Hz with 8 channels gives at most 384000 sample frames of 32 bytes.
    const bool soundKnown = (header->soundRate == 0 && header->soundChannels == 0) ||
                            (header->soundRate >= 8000 && header->soundRate <= 192000 && header->soundChannels >= 1 &&
                             header->soundChannels <= 8);
    if (!in.ok || header->version == 0 || !soundKnown || bytes.size() - in.at != presetSize) {
        *problem = "its header is malformed";
        return false;
    }
    header->startPreset.assign(bytes.begin() + static_cast<long>(in.at), bytes.end());
    return true;
}

// The bits in changes decide which blocks follow, and the pointer for a set bit must be valid. A
// frame without changes takes 4 + 8 + 8 + 4 = 24 bytes.
void encodeFrame(const FrameMeta& meta, std::vector<uint8_t>* bytes) {
    bytes->clear();
    put(bytes, frameMark, 4);
    put(bytes, meta.frame, 8);
    put(bytes, static_cast<uint64_t>(meta.nanoseconds), 8);
    put(bytes, meta.changes, 4);
    if (meta.changes & fieldChange)
        for (size_t i = 0; i < fieldWords; ++i) put(bytes, meta.field[i], 4);
    if (meta.changes & chainChange) {
        put(bytes, meta.chainWords, 4);
        for (size_t i = 0; i < meta.chainWords; ++i) put(bytes, meta.chain[i], 4);
    }
    if (meta.changes & soundChange) {
        put(bytes, meta.soundFrames, 4);
        put(bytes, static_cast<uint64_t>(meta.soundTime), 8);
    }
    if (meta.changes & valuesChange)
        for (size_t i = 0; i < soundValueWords; ++i) put(bytes, meta.values[i], 8);
}

bool decodeFrame(const std::vector<uint8_t>& bytes, FrameMeta* meta, std::vector<uint32_t>* words,
                 std::string* problem, std::vector<uint64_t>* values) {
    Cursor in{bytes};
    if (in.take(4) != frameMark || !in.ok) {
        *problem = "a frame record without its mark";
        return false;
    }
    meta->frame = in.take(8);
    meta->nanoseconds = static_cast<int64_t>(in.take(8));
    meta->changes = static_cast<uint32_t>(in.take(4));
    words->clear();
    // The length of an unknown block cannot be known, so an unknown bit makes the whole record
    // malformed.
    if (meta->changes & ~(clearChange | fieldChange | chainChange | soundChange | valuesChange)) in.ok = false;
    if (meta->changes & fieldChange)
        for (size_t i = 0; i < fieldWords; ++i) words->push_back(static_cast<uint32_t>(in.take(4)));
    size_t chainWords = 0;
    if (meta->changes & chainChange) {
        chainWords = static_cast<size_t>(in.take(4));
        // The count comes from the file, so it is held against the bytes left before words grows:
        // with 40 bytes left, 10 words pass and 11 do not.
        if (in.ok && chainWords > (bytes.size() - in.at) / 4) in.ok = false;
        for (size_t i = 0; in.ok && i < chainWords; ++i) words->push_back(static_cast<uint32_t>(in.take(4)));
    }
    meta->soundFrames = 0;
    meta->soundTime = 0;
    if (meta->changes & soundChange) {
        meta->soundFrames = static_cast<uint32_t>(in.take(4));
        meta->soundTime = static_cast<int64_t>(in.take(8));
    }
    meta->values = nullptr;
    if (meta->changes & valuesChange) {
        for (size_t i = 0; i < soundValueWords; ++i) {
            const uint64_t word = in.take(8);
            // The words are read even when nobody keeps them, to move the cursor past them.
            // Clearing only at the first word leaves the caller's earlier values in place for
            // frames that bring none.
            if (values) {
                if (i == 0) values->clear();
                values->push_back(word);
            }
        }
        if (values) meta->values = values->data();
    }
    if (!in.ok || in.at != bytes.size()) {
        *problem = "a malformed frame record";
        return false;
    }
    // Set only now, since words may have moved in memory while it grew. With both blocks present,
    // the chain begins after the fieldWords words of the field.
    meta->field = (meta->changes & fieldChange) ? words->data() : nullptr;
    meta->chain = (meta->changes & chainChange) ? words->data() + ((meta->changes & fieldChange) ? fieldWords : 0)
                                                : nullptr;
    meta->chainWords = chainWords;
    if (meta->chain && !isChainWellFormed(meta->chain, chainWords, problem)) return false;
    return true;
}

} // namespace replay
