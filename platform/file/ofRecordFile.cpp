/*
 * Appends checksummed, zstd-compressed records to a file from a background thread, and reads them
 * back one at a time. The writer needs allocate, then open, then push: push copies a record into a
 * free slot and queues its index, and run takes the index, has writeRecord filter, compress and
 * write the slot, then frees it. One mutex guards both index rings and the counters, and one
 * condition variable wakes both sides. The reader walks the file by offset and checks sizes and
 * checksum before it decompresses a payload and undoes the filter.
 */
#include "ofRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'R', 'E', 'C', '1'};
// Six 4-byte fields: the magic, four numbers and the checksum.
constexpr size_t kHeaderSize = 24;
constexpr size_t kChecked = 20; // the header's bytes before its checksum
// Metadata is small by design; more than this in a header is damage, not a record.
constexpr uint32_t kMaxMeta = 1u << 24;

// Shifts instead of a memcpy, so the file has the same byte order on every machine: 0x01020304 is
// stored as 04 03 02 01.
void putU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Runs over the payload as stored, after compression, so a reader can check a record without
// decompressing it.
uint32_t checksum(const uint8_t* header, const uint8_t* meta, size_t metaSize, const uint8_t* data,
                  size_t dataSize) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, header, kChecked);
    // An empty part must be skipped: an empty vector's data() may be null, and zlib's crc32
    // answers a null buffer with its initial value, which would discard the sum so far.
    if (metaSize > 0) crc = crc32(crc, meta, static_cast<uInt>(metaSize));
    // crc32 takes at most 4 GiB at once; payloads stay far below.
    if (dataSize > 0) crc = crc32(crc, data, static_cast<uInt>(dataSize));
    return static_cast<uint32_t>(crc);
}

// The filter's bytes per pixel and per row; false for a filter word no writer makes.
bool filterOf(uint32_t filter, size_t* pixel, size_t* row) {
    *pixel = filter & 0xFF;
    *row = filter >> 8;
    // Pixels of 3 bytes in rows of 1920 make the word 1920 * 256 + 3 = 491523, which splits back
    // into 3 and 1920. Zero passes with both outputs zero, so callers must test for it before
    // filtering: a row of 0 would keep the row loops from ever advancing.
    return filter == 0 || (*pixel > 0 && *row >= *pixel);
}

// Each byte less the one a pixel to its left, from the end of each row backwards (in place).
void subtractLeft(uint8_t* bytes, size_t size, size_t pixel, size_t row) {
    for (size_t start = 0; start < size; start += row) {
        const size_t end = std::min(size, start + row);
        // Backwards, because the byte to the left must still hold its old value when it is
        // subtracted. With one byte per pixel, the row 10 12 15 15 becomes 10 2 3 0. A last row
        // shorter than a pixel is left as it is.
        for (size_t i = end; i-- > start + pixel;) bytes[i] = static_cast<uint8_t>(bytes[i] - bytes[i - pixel]);
    }
}

void addLeft(uint8_t* bytes, size_t size, size_t pixel, size_t row) {
    for (size_t start = 0; start < size; start += row) {
        const size_t end = std::min(size, start + row);
        // Forwards, the opposite of subtractLeft: the byte to the left must already be restored.
        // 10 2 3 0 becomes 10 12 15 15 again, and differences below zero come back right because
        // both directions wrap at 256.
        for (size_t i = start + pixel; i < end; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + bytes[i - pixel]);
    }
}

// Writes every byte of the vectors, resuming after short writes; false with errno set.
bool writeAll(int fd, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t written = ::writev(fd, parts, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Drops the parts that went out whole and moves into the one cut short. For parts of 24,
        // 100 and 500 bytes with 60 written, the first is dropped, 36 remain, and the second goes
        // on 36 bytes in with 64 left. Empty parts are dropped by the same test. The caller's
        // array is changed on the way.
        size_t left = static_cast<size_t>(written);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

} // namespace

// --- Writer ------------------------------------------------------------------------------

ofRecordFileWriter::~ofRecordFileWriter() { close(); }

void ofRecordFileWriter::allocate(size_t slots, size_t metaCapacity, size_t dataCapacity) {
    slots_.assign(slots, Slot{});
    // Each ring has room for every slot, and an index is in one ring at most, so pushing to a ring
    // cannot overwrite an entry.
    free_.reset(slots);
    queued_.reset(slots);
    for (size_t i = 0; i < slots; ++i) {
        slots_[i].meta.resize(metaCapacity);
        slots_[i].data.resize(dataCapacity);
        free_.push(i);
    }
    metaCapacity_ = metaCapacity;
    dataCapacity_ = dataCapacity;
}

void ofRecordFileWriter::open(const std::string& path) {
    // The flag is never reset, so a writer serves one file: a second open does nothing, even after
    // close.
    if (opened_) return;
    opened_ = true;
    thread_ = std::thread(&ofRecordFileWriter::run, this, path);
}

ofRecordFileWriter::Push ofRecordFileWriter::push(const void* meta, size_t metaSize, const void* data,
                                                  size_t dataSize, bool wait) {
    return push(meta, metaSize, data, dataSize, nullptr, 0, wait);
}

ofRecordFileWriter::Push ofRecordFileWriter::push(const void* meta, size_t metaSize, const void* data,
                                                  size_t dataSize, const void* tail, size_t tailSize, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The tail is compared with the room left over instead of adding the sizes, so a huge size
    // cannot wrap around. The subtraction itself cannot go below zero because dataSize has been
    // checked just before.
    if (!opened_ || failed_ || closing_ || metaSize > metaCapacity_ || dataSize > dataCapacity_ ||
        tailSize > dataCapacity_ - dataSize)
        return Push::closed;
    if (free_.empty()) {
        if (!wait) return Push::full;
        changed_.wait(lock, [this] { return !free_.empty() || failed_; });
        // Tested even when a slot is free, because run's fail also puts the queued slots back into
        // free_.
        if (failed_) return Push::closed;
    }
    const size_t index = free_.pop();
    // The index is now in neither ring, so the slot belongs to this call alone and the copying
    // needs no lock. The writing thread and other callers are not held up by a large payload.
    lock.unlock();
    Slot& slot = slots_[index];
    if (metaSize > 0) std::memcpy(slot.meta.data(), meta, metaSize);
    if (dataSize > 0) std::memcpy(slot.data.data(), data, dataSize);
    if (tailSize > 0) std::memcpy(slot.data.data() + dataSize, tail, tailSize);
    slot.metaSize = metaSize;
    slot.dataSize = dataSize + tailSize;
    lock.lock();
    queued_.push(index);
    bytesPushed_ += metaSize + dataSize + tailSize;
    // Waiting callers and the writing thread share this condition variable; waking just one could
    // pick another caller and leave the writer asleep.
    changed_.notify_all();
    return Push::queued;
}

bool ofRecordFileWriter::hasFailed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string ofRecordFileWriter::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

long ofRecordFileWriter::recordsWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

uint64_t ofRecordFileWriter::bytesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesWritten_;
}

uint64_t ofRecordFileWriter::bytesPushed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesPushed_;
}

void ofRecordFileWriter::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Turns away new pushes while run still works through the queue. The lock has to be
        // released before the join, since run needs it to finish.
        closing_ = true;
        changed_.notify_all();
    }
    // Not joinable when open was never called or an earlier close has joined, so close may be
    // repeated, as the destructor does.
    if (thread_.joinable()) thread_.join();
}

// Runs on the writing thread without the lock until the counters are updated. The filter works in
// place, so the slot's payload is no longer the caller's bytes afterwards. False leaves the reason
// in errno.
bool ofRecordFileWriter::writeRecord(int fd, Slot& slot, std::vector<uint8_t>& compressed, void* context) {
    size_t storedSize = 0;
    size_t pixel = 0, row = 0;
    const uint32_t filter = slot.dataSize > 0 ? filter_ : 0;
    if (filter != 0 && filterOf(filter, &pixel, &row)) subtractLeft(slot.data.data(), slot.dataSize, pixel, row);
    if (slot.dataSize > 0) {
        storedSize = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(context), compressed.data(), compressed.size(),
                                       slot.data.data(), slot.dataSize, level_);
        if (ZSTD_isError(storedSize)) {
            // zstd reports errors through its return value, not errno, and run builds its message
            // from errno.
            errno = EIO;
            return false;
        }
    }
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    putU32(header + 4, static_cast<uint32_t>(slot.metaSize));
    putU32(header + 8, static_cast<uint32_t>(storedSize));
    putU32(header + 12, static_cast<uint32_t>(slot.dataSize));
    putU32(header + 16, filter);
    // Has to come last, since it reads the 20 header bytes filled in above.
    putU32(header + 20, checksum(header, slot.meta.data(), slot.metaSize, compressed.data(), storedSize));
    iovec parts[3] = {{header, kHeaderSize},
                      {const_cast<uint8_t*>(slot.meta.data()), slot.metaSize},
                      {compressed.data(), storedSize}};
    if (!writeAll(fd, parts, 3)) return false;
    // Counted only after the whole record is out, so bytesWritten_ is always the end of a whole
    // record; run relies on that when it truncates.
    std::lock_guard<std::mutex> lock(mutex_);
    bytesWritten_ += kHeaderSize + slot.metaSize + storedSize;
    ++records_;
    return true;
}

void ofRecordFileWriter::run(std::string path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Ends the writer's service: queued records are dropped, their slots freed, and callers
    // waiting in push are woken to see failed_. It takes the mutex itself, so it must not be
    // called with the lock held.
    auto fail = [this](const char* what) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        failure_ = what;
        while (!queued_.empty()) free_.push(queued_.pop());
        changed_.notify_all();
    };
    if (fd < 0) {
        fail(std::strerror(errno));
        return;
    }
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Sized for the worst case of a full slot, so one buffer serves every record.
    std::vector<uint8_t> compressed(ZSTD_compressBound(dataCapacity_));
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSync = Clock::now();
    // The file's length after the last whole record. If that is 1000 and a failed write leaves
    // 1300 bytes, the file is cut back to 1000.
    uint64_t wholeBytes = 0;
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait is limited to a second so that a record written shortly before the queue
            // ran empty still gets synced when no other follows.
            changed_.wait_for(lock, std::chrono::seconds(1), [this] { return !queued_.empty() || closing_; });
            if (queued_.empty()) {
                // Reached only with an empty queue, so records queued before close are still
                // written.
                if (closing_) break;
                // A sync can take long, and push must not wait for the lock meanwhile.
                lock.unlock();
                if (Clock::now() - lastSync >= std::chrono::seconds(1)) {
                    ::fdatasync(fd);
                    lastSync = Clock::now();
                }
                continue;
            }
            index = queued_.pop();
        }
        if (!writeRecord(fd, slots_[index], compressed, context)) {
            const int error = errno;
            // The part of a record written before the failure goes: the file ends on a whole one.
            if (::ftruncate(fd, static_cast<off_t>(wholeBytes)) != 0) {
            }
            errno = error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The slot in hand is in neither ring, so fail would not find it.
                free_.push(index);
            }
            fail(std::strerror(error));
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wholeBytes = bytesWritten_;
            free_.push(index);
            changed_.notify_all();
        }
        // Synced about once a second, so a power cut loses at most about a second.
        if (Clock::now() - lastSync >= std::chrono::seconds(1)) {
            ::fdatasync(fd);
            lastSync = Clock::now();
        }
    }
    ::fdatasync(fd);
    ::close(fd);
    ZSTD_freeCCtx(context);
}

// --- Reader ------------------------------------------------------------------------------

ofRecordFileReader::ofRecordFileReader() : context_(ZSTD_createDCtx()) {}

ofRecordFileReader::~ofRecordFileReader() {
    if (fd_ >= 0) ::close(fd_);
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(context_));
}

bool ofRecordFileReader::open(const std::string& path, std::string* problem) {
    // Without blocking, a pipe with no writer opens at once and is then refused below as not a
    // regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *problem = "not a regular file";
        ::close(fd);
        return false;
    }
    // The earlier file is closed only now, so a failed open leaves the reader on the file it had.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    // Taken once: records appended later are not seen until the file is opened again.
    size_ = static_cast<uint64_t>(info.st_size);
    offset_ = 0;
    return true;
}

bool ofRecordFileReader::rewind() {
    offset_ = 0;
    return fd_ >= 0;
}

namespace {

// Reads exactly n bytes at offset; false on an error or a short read (*eof then true).
bool readAt(int fd, uint64_t offset, void* into, size_t n, bool* eof) {
    auto* at = static_cast<uint8_t*>(into);
    *eof = false;
    while (n > 0) {
        const ssize_t got = ::pread(fd, at, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            *eof = true;
            return false;
        }
        at += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

// offset_ and payloadSize_ change only when a whole record is returned. After cut, damaged or
// failed, offset_ still points at the start of that record, and another call tries the same one
// again.
ofRecordFileReader::Read ofRecordFileReader::next(std::vector<uint8_t>* meta, std::vector<uint8_t>* data,
                                                  bool decompress, size_t maxData, std::string* problem) {
    if (fd_ < 0) {
        *problem = "not open";
        return Read::failed;
    }
    // Only an exact match is a proper end; with 1 to 23 bytes left the header read runs out and
    // gives cut.
    if (offset_ == size_) return Read::end;
    uint8_t header[kHeaderSize];
    bool eof = false;
    if (!readAt(fd_, offset_, header, kHeaderSize, &eof)) {
        if (eof) return Read::cut;
        *problem = std::strerror(errno);
        return Read::failed;
    }
    if (std::memcmp(header, kMagic, 4) != 0) {
        *problem = "no record where one should begin";
        return Read::damaged;
    }
    const uint32_t metaSize = getU32(header + 4);
    const uint32_t storedSize = getU32(header + 8);
    const uint32_t rawSize = getU32(header + 12);
    const uint32_t filter = getU32(header + 16);
    // Computed in 64 bits, so two 32-bit sizes cannot wrap it. At offset 1000 with 16 bytes of
    // metadata and 500 stored, the record ends at 1540; in a file of 1500 bytes it is cut.
    const uint64_t end = offset_ + kHeaderSize + metaSize + storedSize;
    if (end > size_) return Read::cut;
    size_t pixel = 0, row = 0;
    // Checked before the buffers are resized, so a damaged header cannot ask for huge ones;
    // storedSize is already bounded by the file's size. The writer stores nothing only for an
    // empty payload, so one size being zero without the other is damage.
    if (metaSize > kMaxMeta || rawSize > maxData || (storedSize == 0) != (rawSize == 0) ||
        !filterOf(filter, &pixel, &row)) {
        *problem = "a record of impossible sizes";
        return Read::damaged;
    }
    meta->resize(metaSize);
    stored_.resize(storedSize);
    if ((metaSize > 0 && !readAt(fd_, offset_ + kHeaderSize, meta->data(), metaSize, &eof)) ||
        (storedSize > 0 && !readAt(fd_, offset_ + kHeaderSize + metaSize, stored_.data(), storedSize, &eof))) {
        if (eof) return Read::cut; // the file shrank under us
        *problem = std::strerror(errno);
        return Read::failed;
    }
    if (checksum(header, meta->data(), metaSize, stored_.data(), storedSize) != getU32(header + 20)) {
        *problem = "a record whose checksum does not match";
        return Read::damaged;
    }
    // When this is false *data is left untouched, though the checksum has already covered the
    // stored payload.
    if (decompress) {
        data->resize(rawSize);
        if (rawSize > 0) {
            const size_t got = ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(context_), data->data(), rawSize,
                                                   stored_.data(), storedSize);
            if (ZSTD_isError(got) || got != rawSize) {
                *problem = "a payload that does not decompress to its size";
                return Read::damaged;
            }
            if (filter != 0) addLeft(data->data(), rawSize, pixel, row);
        }
    }
    offset_ = end;
    payloadSize_ = rawSize;
    return Read::record;
}
