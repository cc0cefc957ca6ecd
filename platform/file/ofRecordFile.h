#pragma once
// An append-only file of checksummed records, each a small metadata block and a payload
// compressed with zstd. Written on a thread of its own behind a bounded queue of slots
// allocated up front, so the caller copies a record in and goes on: no allocation and no file
// access on its thread. A file cut at any byte reads back up to its last whole record.
//
// A payload of pixel rows may be filtered before compression: each byte less the byte one
// pixel to its left in its row (the first pixel of a row as it is). On camera pictures with
// sensor noise that doubles what zstd makes of them, at a fraction of a video codec's cost.
//
// On disk, each record: a 24-byte header (little-endian: magic "REC1", metadata size, stored
// payload size, payload size before compression, the filter (0: none; else bytes per pixel
// in the low 8 bits and bytes per row above them), CRC-32 of the header's first 20 bytes, the
// metadata and the stored payload), the metadata, the stored payload.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ofRecordFileWriter {
  public:
    ofRecordFileWriter() = default;
    ~ofRecordFileWriter(); // closes
    ofRecordFileWriter(const ofRecordFileWriter&) = delete;
    ofRecordFileWriter& operator=(const ofRecordFileWriter&) = delete;

    // Allocates `slots` slots of metaCapacity and dataCapacity bytes; touches no file.
    void allocate(size_t slots, size_t metaCapacity, size_t dataCapacity);
    // zstd's level (1: fastest); before open.
    void setCompressionLevel(int level) { level_ = level; }
    // Payloads are rows of rowBytes bytes, pixels of pixelBytes (1..255): filtered as above;
    // before open.
    void setPixelRows(uint32_t pixelBytes, uint32_t rowBytes) { filter_ = pixelBytes | rowBytes << 8; }
    // Starts the writing thread, which creates `path` (never an existing file). A failure to
    // create it shows as hasFailed().
    void open(const std::string& path);

    enum class Push { queued, full, closed };
    // Copies one record into a free slot. `full` when every slot is waiting to be written
    // (unless wait is true: then it waits for one); `closed` once the writer has failed or was
    // not opened. Records larger than the slots are refused as `closed`.
    Push push(const void* meta, size_t metaSize, const void* data, size_t dataSize, bool wait);
    // The same with a payload in two parts, stored one after the other.
    Push push(const void* meta, size_t metaSize, const void* data, size_t dataSize, const void* tail,
              size_t tailSize, bool wait);

    bool hasFailed() const;
    // The failure in a few words ("No space left on device"); empty while none.
    std::string failure() const;
    // Whole records on disk (synced or not).
    long recordsWritten() const;
    // Bytes in the file, and bytes pushed before compression.
    uint64_t bytesWritten() const;
    uint64_t bytesPushed() const;

    // Writes what is queued, syncs and closes the file; waits for the thread.
    void close();

  private:
    // Slot numbers in a ring of fixed room: moving one allocates nothing.
    struct IndexRing {
        std::vector<size_t> items;
        size_t head = 0;
        size_t count = 0;
        void reset(size_t room) { items.assign(room, 0), head = count = 0; }
        bool empty() const { return count == 0; }
        void push(size_t index) { items[(head + count++) % items.size()] = index; }
        size_t pop() {
            const size_t index = items[head];
            head = (head + 1) % items.size();
            --count;
            return index;
        }
    };
    struct Slot {
        std::vector<uint8_t> meta;
        std::vector<uint8_t> data;
        size_t metaSize = 0;
        size_t dataSize = 0;
    };
    void run(std::string path);
    bool writeRecord(int fd, Slot& slot, std::vector<uint8_t>& compressed, void* context);

    std::vector<Slot> slots_;
    IndexRing free_;
    IndexRing queued_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::string failure_;
    bool failed_ = false;
    bool closing_ = false;
    bool opened_ = false;
    int level_ = 1;
    uint32_t filter_ = 0;
    long records_ = 0;
    uint64_t bytesWritten_ = 0;
    uint64_t bytesPushed_ = 0;
    size_t metaCapacity_ = 0;
    size_t dataCapacity_ = 0;
};

// Reads such a file record by record, checking each.
class ofRecordFileReader {
  public:
    ofRecordFileReader();
    ~ofRecordFileReader();
    ofRecordFileReader(const ofRecordFileReader&) = delete;
    ofRecordFileReader& operator=(const ofRecordFileReader&) = delete;

    // False with the reason in *problem when the file cannot be opened (or is not a regular file).
    bool open(const std::string& path, std::string* problem);

    enum class Read {
        record,  // a whole record, checked
        end,     // the file ended after a whole record
        cut,     // the file ends inside a record
        damaged, // a record that is not what was written (checksum, sizes, compression)
        failed,  // the file could not be read
    };
    // The next record. The payload is decompressed into *data unless decompress is false (a
    // check of the file alone). Payloads larger than maxData are damage.
    Read next(std::vector<uint8_t>* meta, std::vector<uint8_t>* data, bool decompress, size_t maxData,
              std::string* problem);
    // Back to the first record.
    bool rewind();
    // The offset of the record next() reads next.
    uint64_t offset() const { return offset_; }
    // The payload size (before compression) of the record next() last returned.
    uint64_t payloadSize() const { return payloadSize_; }

  private:
    int fd_ = -1;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    uint64_t payloadSize_ = 0;
    std::vector<uint8_t> stored_;
    void* context_ = nullptr;
};
