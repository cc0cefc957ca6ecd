/*
 * Overwrites the values in a finished MP4 or Matroska file that differ from one recording to the
 * next: dates, and random identifiers. The format is told from the first bytes; then the top level
 * is walked by the sizes it states, and media data is stepped over unread. A header of interest is
 * read into memory, patched there and written back at the same place with the same length, so
 * offsets stored elsewhere in the file stay valid. The file is synced to disk at the end.
 */
#include "ofRepeatableContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The headers patched are small; a larger one is not a muxer's.
constexpr uint64_t kLargestHeader = 64ull << 20;

// Owns the descriptor and closes it. Reads and writes name their position, so there is no file
// offset to keep track of.
class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint64_t size() const {
        struct stat info {};
        return fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    }
    bool read(uint64_t at, void* data, size_t bytes) const {
        // A short read counts as a failure, so callers never work on a half-filled buffer.
        return pread(fd_, data, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
    }
    bool write(uint64_t at, const void* data, size_t bytes) const {
        return pwrite(fd_, data, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
    }
    bool sync() const { return fsync(fd_) == 0; }

  private:
    int fd_;
};

// Takes at most 8 bytes; with more, the first ones are shifted out. 00 00 01 02 gives 258, and no
// bytes give 0.
uint64_t bigEndian(const uint8_t* data, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | data[i];
    return value;
}

// Fills from the last byte backwards, padding with zeros in front: 2 in 8 bytes is seven zeros and
// 02. High bytes that do not fit are dropped.
void putBigEndian(uint8_t* data, size_t bytes, uint64_t value) {
    for (size_t i = bytes; i-- > 0;) {
        data[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// --- MP4: boxes of a 32-bit size (1: a 64-bit size follows; 0: to the end) and a type. ---

bool isType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Zeroes the creation and modification times of the movie, track and media headers in a box's
// children (version 0: 32-bit times, version 1: 64-bit).
bool patchBoxes(uint8_t* data, uint64_t size) {
    // Works on the contents of one box and calls itself for the containers inside, since the media
    // header lies within "mdia", within "trak".
    uint64_t at = 0;
    while (at + 8 <= size) {
        uint64_t boxSize = bigEndian(data + at, 4);
        const uint8_t* type = data + at + 4;
        uint64_t header = 8;
        if (boxSize == 1) {
            if (at + 16 > size) return false;
            boxSize = bigEndian(data + at + 8, 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // A box at least as long as its header keeps the subtraction below from wrapping and makes
        // the loop advance. The other limit keeps it inside its parent.
        if (boxSize < header || boxSize > size - at) return false;
        uint8_t* payload = data + at + header;
        const uint64_t payloadSize = boxSize - header;
        if (isType(type, "trak") || isType(type, "mdia")) {
            if (!patchBoxes(payload, payloadSize)) return false;
        } else if (isType(type, "mvhd") || isType(type, "tkhd") || isType(type, "mdhd")) {
            // The payload starts with a version byte and three flag bytes, so the two times begin
            // at byte 4. Version 0 needs 12 bytes and clears bytes 4 to 11; version 1 needs 20 and
            // clears 4 to 19.
            const uint64_t times = payloadSize > 0 && payload[0] == 1 ? 16 : 8;
            if (payloadSize < 4 + times) return false;
            std::memset(payload + 4, 0, times);
        }
        at += boxSize;
    }
    // One to seven bytes left over are too few for a box head and count as a failure.
    return at == size;
}

// Walks the top-level boxes and patches "moov". A break leaves the position short of the file's
// end, which the test after the loop turns into the error.
bool patchMp4(const File& file, std::string* error) {
    const uint64_t size = file.size();
    uint64_t at = 0;
    while (at + 8 <= size) {
        uint8_t head[16];
        if (!file.read(at, head, 8)) break;
        uint64_t boxSize = bigEndian(head, 4);
        uint64_t header = 8;
        if (boxSize == 1) {
            if (!file.read(at + 8, head + 8, 8)) break;
            boxSize = bigEndian(head + 8, 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        if (boxSize < header || boxSize > size - at) break;
        if (isType(head + 4, "moov")) {
            // Tested before the allocation, since the size comes from the file.
            if (boxSize > kLargestHeader) break;
            std::vector<uint8_t> box(boxSize);
            if (!file.read(at, box.data(), box.size())) break;
            if (!patchBoxes(box.data() + header, boxSize - header)) break;
            // The size has not changed, so the media positions recorded inside this box still
            // hold.
            if (!file.write(at, box.data(), box.size())) {
                *error = std::strerror(errno);
                return false;
            }
        }
        at += boxSize;
    }
    if (at != size) {
        *error = "an MP4 box does not fit the file";
        return false;
    }
    return true;
}

// --- Matroska: EBML elements, each an ID and a size as variable-length integers. ---

constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTracks = 0x1654AE6B, kTags = 0x1254C367;
// IDs are written with their length-marker bits, the form in which parseElement() returns them.
constexpr uint32_t kDateUtc = 0x4461, kSegmentUid = 0x73A4, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                   kTrackUid = 0x73C5, kTag = 0x7373, kTargets = 0x63C0, kTagTrackUid = 0x63C5;

// The next sibling starts header + size bytes after this element, provided the size is known.
struct Element {
    uint32_t id = 0;
    uint64_t header = 0; // bytes of ID and size
    uint64_t size = 0;
    bool unknownSize = false;
};

// Reads an element's head from `data` (at most `available` bytes); false when it does not parse.
bool parseElement(const uint8_t* data, uint64_t available, Element* element) {
    // The number of leading zero bits gives the length of the ID. A zero first byte has no marker
    // bit, and the loop below would not find one.
    if (available < 2 || data[0] == 0) return false;
    int idBytes = 1;
    while (!(data[0] & (0x80 >> (idBytes - 1)))) ++idBytes;
    // At least one byte must remain after the ID for the size.
    if (idBytes > 4 || static_cast<uint64_t>(idBytes) >= available) return false;
    element->id = static_cast<uint32_t>(bigEndian(data, static_cast<size_t>(idBytes)));
    const uint8_t first = data[idBytes];
    if (first == 0) return false;
    int sizeBytes = 1;
    while (!(first & (0x80 >> (sizeBytes - 1)))) ++sizeBytes;
    if (static_cast<uint64_t>(idBytes + sizeBytes) > available) return false;
    // The marker bit is masked off, unlike in the ID. 0x82 is size 2 in one byte; 0x40 0x02 is
    // also 2, in two bytes with mask 0x3F.
    uint64_t size = first & (0xFF >> sizeBytes);
    // A size whose value bits are all ones means "unknown", as in the single byte 0xFF. The loop
    // below confirms it over the remaining bytes.
    bool allOnes = size == (0xFFu >> sizeBytes);
    for (int i = 1; i < sizeBytes; ++i) {
        size = (size << 8) | data[idBytes + i];
        allOnes = allOnes && data[idBytes + i] == 0xFF;
    }
    element->header = static_cast<uint64_t>(idBytes + sizeBytes);
    element->size = size;
    element->unknownSize = allOnes;
    return true;
}

using UidMap = std::map<uint64_t, uint64_t>;

// Calls `visit(element, payload)` for each child in `data`; false when one does not parse.
template <class Visit> bool forEachChild(uint8_t* data, uint64_t size, Visit visit) {
    uint64_t at = 0;
    while (at < size) {
        Element element;
        // A child of unknown size is refused, as the start of the next one could not be found. The
        // head is known to fit, so the subtraction does not wrap.
        if (!parseElement(data + at, size - at, &element) || element.unknownSize ||
            element.size > size - at - element.header) {
            return false;
        }
        // The visitor may change the payload in place but not its length; returning false stops
        // the walk.
        if (!visit(element, data + at + element.header)) return false;
        at += element.header + element.size;
    }
    return true;
}

// Patches the contents of one top-level element. The map carries old track UIDs from the tracks to
// the tags, so a tag is matched against tracks patched before it.
bool patchMatroskaElement(uint32_t id, uint8_t* data, uint64_t size, UidMap* uids) {
    if (id == kInfo) {
        return forEachChild(data, size, [](const Element& child, uint8_t* payload) {
            if (child.id == kDateUtc) std::memset(payload, 0, child.size);
            // A fixed filler of the same length takes the place of the random identifier.
            if (child.id == kSegmentUid) std::memset(payload, 0x4B, child.size);
            return true;
        });
    }
    if (id == kTracks) {
        return forEachChild(data, size, [uids](const Element& entry, uint8_t* entryData) {
            if (entry.id != kTrackEntry) return true;
            // Number and UID may come in either order, so both are gathered before the change is
            // made.
            uint64_t number = 0;
            uint8_t* uid = nullptr;
            uint64_t uidBytes = 0;
            const bool parsed = forEachChild(entryData, entry.size, [&](const Element& child, uint8_t* payload) {
                if (child.id == kTrackNumber && child.size <= 8) number = bigEndian(payload, child.size);
                if (child.id == kTrackUid && child.size <= 8) {
                    uid = payload;
                    uidBytes = child.size;
                }
                return true;
            });
            if (!parsed) return false;
            // The track number serves as the new UID, the same from run to run. The old UID goes
            // into the map before it is overwritten, because tags still refer to it:
            // 0x1122334455667788 on track 2 becomes 2, still in 8 bytes.
            if (uid && number > 0) {
                (*uids)[bigEndian(uid, uidBytes)] = number;
                putBigEndian(uid, uidBytes, number);
            }
            return true;
        });
    }
    if (id == kTags) {
        return forEachChild(data, size, [uids](const Element& tag, uint8_t* tagData) {
            if (tag.id != kTag) return true;
            return forEachChild(tagData, tag.size, [uids](const Element& targets, uint8_t* targetsData) {
                if (targets.id != kTargets) return true;
                return forEachChild(targetsData, targets.size, [uids](const Element& child, uint8_t* payload) {
                    if (child.id != kTagTrackUid || child.size > 8) return true;
                    // A UID that belongs to no track seen so far is left as it is.
                    const auto found = uids->find(bigEndian(payload, child.size));
                    if (found != uids->end()) putBigEndian(payload, child.size, found->second);
                    return true;
                });
            });
        });
    }
    return true;
}

// Finds the segment, then patches its info, tracks and tags one by one. The 12 bytes of head are
// enough for the longest ID of 4 bytes and the longest size of 8.
bool patchMatroska(const File& file, std::string* error) {
    const uint64_t size = file.size();
    uint8_t head[12];
    uint64_t at = 0;
    Element element;
    // The EBML header, then the segment.
    for (int top = 0; top < 2; ++top) {
        const uint64_t available = std::min<uint64_t>(sizeof head, size - at);
        if (at >= size || !file.read(at, head, available) || !parseElement(head, available, &element)) {
            *error = "a Matroska header does not parse";
            return false;
        }
        // Steps over the EBML header only; for the segment the position stays at its start, so
        // that its head can be skipped to enter it below.
        if (top == 0) at += element.header + element.size;
    }
    if (element.id != kSegment) {
        *error = "no Matroska segment";
        return false;
    }
    at += element.header;
    // A segment of unknown size runs to the end of the file, and one that claims more than the
    // file holds is cut to it.
    const uint64_t end = element.unknownSize ? size : std::min(size, at + element.size);
    UidMap uids;
    while (at < end) {
        const uint64_t available = std::min<uint64_t>(sizeof head, end - at);
        // An element head that does not parse ends the walk without an error, and what was patched
        // up to there stays.
        if (!file.read(at, head, available) || !parseElement(head, available, &element)) break;
        if (element.unknownSize) break; // a cluster written live: nothing patched lies after it
        if (element.id == kInfo || element.id == kTracks || element.id == kTags) {
            if (element.size > kLargestHeader) break;
            std::vector<uint8_t> data(element.size);
            if (!file.read(at + element.header, data.data(), data.size()) ||
                !patchMatroskaElement(element.id, data.data(), data.size(), &uids)) {
                *error = "a Matroska header does not parse";
                return false;
            }
            if (!file.write(at + element.header, data.data(), data.size())) {
                *error = std::strerror(errno);
                return false;
            }
        }
        // Clusters of known size are passed over here without reading their contents.
        at += element.header + element.size;
    }
    return true;
}

} // namespace

// Works on the file itself, not on a copy: after a false result some headers may already have been
// rewritten. A file of another format is left unchanged and counts as success.
bool ofMakeContainerRepeatable(const std::string& path, std::string* error) {
    File file(path);
    if (!file.ok()) {
        *error = std::strerror(errno);
        return false;
    }
    uint8_t magic[8] = {};
    if (!file.read(0, magic, sizeof magic)) return true; // too short to be either
    bool patched = true;
    // An MP4 file opens with a 4-byte box size, so the type is looked for at byte 4.
    if (std::memcmp(magic + 4, "ftyp", 4) == 0) {
        patched = patchMp4(file, error);
    } else if (bigEndian(magic, 4) == 0x1A45DFA3) {
        patched = patchMatroska(file, error);
    }
    if (patched && !file.sync()) {
        *error = std::strerror(errno);
        return false;
    }
    return patched;
}
