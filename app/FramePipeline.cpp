#include "FramePipeline.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "FrameKernels.h"
#include "SampleArithmetic.h"

namespace {

// Whether every record of the chain acts on channels a and b alike (both or neither).
bool channelsAlike(const std::vector<Effect>& chain, int32_t a, int32_t b) {
    for (const Effect& effect : chain) {
        const int32_t mask = effect.channels;
        if (((mask >> a) & 1) != ((mask >> b) & 1)) return false;
    }
    return true;
}

} // namespace

void buildChainTables(const std::vector<Effect>& chain, ChainTables& tables) {
    for (int32_t c = 0; c < 3; ++c) {
        int32_t(&table)[256] = tables.field[c];
        // Channels the records treat alike get the same table; the usual mask of all three
        // makes one table do for every channel.
        int32_t same = 0;
        while (same < c && !channelsAlike(chain, same, c))
            ++same;
        if (same < c) {
            std::copy(std::begin(tables.field[same]), std::end(tables.field[same]), table);
            continue;
        }
        for (int32_t v = 0; v < 256; ++v)
            table[v] = v;
        // Record by record, as the plain pass visits them.
        for (const Effect& effect : chain) {
            if ((effect.channels & (1 << c)) == 0) continue;
            applyEffectStep(effectStep(effect), table, 256);
        }
    }
    tables.identity = true;
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t v = 0; v < 256; ++v)
            tables.identity &= tables.field[c][v] == v;
    }
    buildChainPlanes(tables.field, tables.planes);
}

namespace {

// Row r of the streamed picture, if there is one.
uint8_t* pictureRow(const FrameBuffers& b, int32_t r) {
    return b.picture == nullptr ? nullptr : b.picture + static_cast<size_t>(r) * b.width * 4;
}

// Writes one row of the finished field (the chain applied to the field step's bytes) into
// fieldPixels and lastFieldPixels at once, its display copy and, while that is in cache, the
// row of the streamed picture. A row holds whole pixels, so channel c is every third sample
// from c.
void commitFieldRow(const uint8_t* bytes, size_t n, const ChainTables& tables, int32_t* field,
                    int32_t* lastField, uint8_t* display, uint8_t* picture) {
    if (tables.identity) {
        widenBytesTwice(bytes, n, field, lastField);
        std::memcpy(display, bytes, n);
        if (picture != nullptr) expandToRgba(display, n / 3, picture);
        return;
    }
    const size_t looked = lookUpChain(bytes, n, tables.planes, field, lastField, display);
    for (size_t k = looked; k < n; ++k) {
        field[k] = tables.field[k % 3][bytes[k]];
        lastField[k] = field[k];
    }
    clampToBytes(field + looked, n - looked, display + looked);
    if (picture != nullptr) expandToRgba(display, n / 3, picture);
}

// Input modes 0 to 4 (and the black field of unknown modes) read only the sample's own
// position, so every row is finished and committed in one go.
void runCentreRows(const FrameBuffers& b, int32_t mode, const ChainTables& tables, int32_t y0,
                   int32_t y1) {
    const size_t rowSamples = static_cast<size_t>(b.width) * 3;
    uint8_t bytes[fastFrameMaxWidth * 3];
    for (int32_t y = y0; y < y1; ++y) {
        const size_t row = static_cast<size_t>(y) * rowSamples;
        centreSamples(mode, b.camera + row, b.lastCamera + row, rowSamples, bytes);
        widenBytes(b.camera + row, rowSamples, b.lastCamera + row);
        commitFieldRow(bytes, rowSamples, tables, b.field + row, b.lastField + row,
                       b.display + row, pictureRow(b, y));
    }
    finishFieldStores();
}

// Rows of camera changes and field-step bytes each band keeps without allocating: every
// setting the controls reach (edge mode 1 at distance 32 keeps 4 x 32 + 1 rows alive).
constexpr int32_t ringRowsReserved = 129;

// Interior columns come in whole vectors (16 pixels are 48 samples, whole vectors of every
// width); the border is cut into chunks whose neighbours are gathered on the stack.
constexpr int32_t interiorAlign = 16;
constexpr int32_t borderChunkPixels = 64;

// Border columns x0 .. x0 + count. Per side (RIGHT, LEFT), the pixels inPlaceBegin ..
// inPlaceEnd of the chunk have their neighbours at a plain offset along the row; the others
// go through the edge mapping, pixel by pixel. A side that is in place throughout (right of
// the left border, say) is read where it is.
struct BorderChunk {
    int32_t x0;
    int32_t count;
    int32_t inPlaceBegin[2];
    int32_t inPlaceEnd[2];
};

// Where the neighbours of modes 5 and 6 lie for the frame's edge mode and distance: the same
// for every band.
struct SpreadPlan {
    std::vector<int32_t> column[2]; // RIGHT, LEFT neighbour of each column
    std::vector<int32_t> rowUp;
    std::vector<int32_t> rowDown;
    // Columns whose right and left neighbours are plain offsets: interiorBegin..interiorEnd.
    int32_t interiorBegin;
    int32_t interiorEnd;
    std::vector<BorderChunk> border;
    int32_t borderChunks;
    // The first and last row that reads each row (itself included).
    std::vector<int32_t> firstReader;
    std::vector<int32_t> lastReader;
};

// One band of rows y0..y1 and what it keeps. A row of the band whose readers all lie in the
// band is committed in place once its last reader is done, as one thread does for the whole
// frame. A row read across the band's edge keeps its previous field and previous camera
// until every band is done: its field-step bytes wait in the frame-sized store, and it is
// committed after the barrier.
struct BandPlan {
    int32_t y0, y1;
    std::vector<int32_t> lastReader; // last row of the band reading each row; -1: none
    // Rows whose last reader in the band is y0 + i: flushOrder[flushBegin[i]] ..
    // flushOrder[flushBegin[i + 1]].
    std::vector<int32_t> flushBegin;
    std::vector<int32_t> flushOrder;
    // Where each row's camera changes live from its first reader in the band to its last:
    // a slot of a ring of ringSlots rows, small enough to stay in cache. A row committed in
    // place has its field-step bytes in the same slot of a ring of bytes.
    std::vector<int32_t> ringSlot;
    std::vector<int32_t> freeSlots;
    std::vector<uint8_t> changed;
    int32_t ringSlots;
    std::vector<int16_t> changeRing;
    std::vector<uint8_t> byteRing;

    bool owns(int32_t r) const { return r >= y0 && r < y1; }
};

} // namespace

struct FrameWorkspace::Scratch {
    int32_t width = 0;
    int32_t height = 0;
    SpreadPlan plan;
    std::vector<BandPlan> bands;
    std::vector<uint8_t> crossingBytes; // field-step bytes of rows read across a band edge
    // The bands' threads, at most `threads`; made when the thread count is set, not per frame.
    std::unique_ptr<tbb::task_arena> arena;
    int32_t arenaThreads = 0;

    void prepareArena(int32_t threads) {
        if (threads <= 1 || threads == arenaThreads) return;
        arena = std::make_unique<tbb::task_arena>(threads);
        arena->initialize();
        // The workers start, and make what they keep, now rather than in the first frame: each
        // task waits (a little while at most) until every thread holds one. No more threads
        // run at once than there are cores, so more tasks than that would each wait in vain.
        const int32_t running = std::min(threads, FrameWorkspace::cores());
        std::atomic<int32_t> started{0};
        arena->execute([&] {
            tbb::parallel_for(
                0, running,
                [&](int32_t) {
                    ++started;
                    const auto until =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                    while (started.load() < running && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                },
                tbb::simple_partitioner());
        });
        arenaThreads = threads;
    }

    void reserve(int32_t w, int32_t h, int32_t bandCount) {
        const size_t rowSamples = static_cast<size_t>(w) * 3;
        width = std::max(width, w);
        height = std::max(height, h);
        for (auto& column : plan.column)
            column.resize(static_cast<size_t>(width));
        for (auto* rows : {&plan.rowUp, &plan.rowDown, &plan.firstReader, &plan.lastReader})
            rows->resize(static_cast<size_t>(height));
        plan.border.resize(static_cast<size_t>(width / borderChunkPixels + 2));
        if (bands.size() < static_cast<size_t>(bandCount))
            bands.resize(static_cast<size_t>(bandCount));
        for (BandPlan& band : bands) {
            for (auto* rows : {&band.lastReader, &band.ringSlot, &band.freeSlots, &band.flushOrder})
                rows->resize(static_cast<size_t>(height));
            band.flushBegin.resize(static_cast<size_t>(height) + 1);
            band.changed.resize(static_cast<size_t>(height));
            const size_t ring = ringRowsReserved * rowSamples;
            if (band.changeRing.size() < ring) band.changeRing.resize(ring);
            if (band.byteRing.size() < ring) band.byteRing.resize(ring);
        }
        if (bandCount > 1 && crossingBytes.size() < rowSamples * static_cast<size_t>(h))
            crossingBytes.resize(rowSamples * static_cast<size_t>(h));
    }
};

FrameWorkspace::FrameWorkspace() : scratch(std::make_unique<Scratch>()) {}
FrameWorkspace::~FrameWorkspace() = default;

void FrameWorkspace::setThreads(int32_t threads) {
    threads_ = std::max(threads, 0);
}

int32_t FrameWorkspace::threads() const {
    return threads_ > 0 ? threads_ : cores();
}

int32_t FrameWorkspace::cores() {
    return std::max(tbb::info::default_concurrency(), 1);
}

void FrameWorkspace::allocate(int32_t width, int32_t height) {
    scratch->reserve(std::max(width, 1), std::max(height, 1),
                     std::min(threads(), std::max(height, 1)));
    scratch->prepareArena(threads());
}

namespace {

// The rows a row of modes 5 and 6 reads, in the order their changes are formed.
void rowsRead(const SpreadPlan& plan, int32_t y, int32_t (&rows)[3]) {
    rows[0] = plan.rowUp[y];
    rows[1] = y;
    rows[2] = plan.rowDown[y];
}

// The offset of a side's neighbours from their column: +d to the right, -d to the left.
int64_t sideOffset(int32_t side, int32_t d) {
    return side == 0 ? d : -static_cast<int64_t>(d);
}

// Cuts columns xBegin..xEnd into border chunks and finds, per side, the first run of pixels
// whose neighbours are in place (near the frame's edges the mapped pixels come before or
// after it).
void planBorder(int32_t xBegin, int32_t xEnd, int32_t d, SpreadPlan& plan) {
    for (int32_t x0 = xBegin; x0 < xEnd; x0 += borderChunkPixels) {
        BorderChunk& chunk = plan.border[plan.borderChunks++];
        chunk.x0 = x0;
        chunk.count = std::min(borderChunkPixels, xEnd - x0);
        for (int32_t side = 0; side < 2; ++side) {
            const int64_t offset = sideOffset(side, d);
            auto inPlace = [&](int32_t i) { return plan.column[side][x0 + i] == x0 + i + offset; };
            int32_t begin = 0;
            while (begin < chunk.count && !inPlace(begin))
                ++begin;
            int32_t end = begin;
            while (end < chunk.count && inPlace(end))
                ++end;
            chunk.inPlaceBegin[side] = begin;
            chunk.inPlaceEnd[side] = end;
        }
    }
}

void planSpread(int32_t width, int32_t height, int32_t d, int32_t edgeMode, SpreadPlan& plan) {
    // The same coordinates as ofApp::pixelIndex forms them, through the same edge rule.
    for (int32_t x = 0; x < width; ++x) {
        plan.column[0][x] = edgeCoordinate(edgeMode, wrapAdd(x, d), width);
        plan.column[1][x] = edgeCoordinate(edgeMode, wrapSub(x, d), width);
    }
    for (int32_t y = 0; y < height; ++y) {
        plan.rowUp[y] = edgeCoordinate(edgeMode, wrapSub(y, d), height);
        plan.rowDown[y] = edgeCoordinate(edgeMode, wrapAdd(y, d), height);
    }
    // Inside the frame every edge mode maps a coordinate to itself. The interior starts on a
    // whole vector's worth of columns, so the left border is whole vectors too; at the
    // capture width so is the right.
    const int64_t reach = std::llabs(static_cast<int64_t>(d));
    plan.interiorBegin = 0;
    plan.interiorEnd = 0;
    if (2 * reach < width) {
        const int64_t begin =
            std::min<int64_t>((reach + interiorAlign - 1) / interiorAlign * interiorAlign, width);
        const int64_t columns = std::max<int64_t>(width - reach - begin, 0);
        plan.interiorBegin = static_cast<int32_t>(begin);
        plan.interiorEnd = static_cast<int32_t>(begin + columns / interiorAlign * interiorAlign);
    }
    plan.borderChunks = 0;
    planBorder(0, plan.interiorBegin, d, plan);
    planBorder(plan.interiorEnd, width, d, plan);

    // Rows read their own row and the rows above and below at the distance.
    for (int32_t r = 0; r < height; ++r) {
        plan.firstReader[r] = r;
        plan.lastReader[r] = r;
    }
    for (int32_t y = 0; y < height; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        for (int32_t r : rows) {
            plan.firstReader[r] = std::min(plan.firstReader[r], y);
            plan.lastReader[r] = std::max(plan.lastReader[r], y);
        }
    }
}

// Whether row r of the band is read from outside it, and so waits for the barrier.
bool crossesBand(const SpreadPlan& plan, const BandPlan& band, int32_t r) {
    return plan.firstReader[r] < band.y0 || plan.lastReader[r] >= band.y1;
}

// The band's order of work: when each row it reads is last read in the band, and which
// ring slot holds the row's changes from its first reader in the band until then. Grows
// the rings only where settings beyond the controls' ranges keep more rows alive.
void planBand(const SpreadPlan& plan, int32_t height, size_t rowSamples, BandPlan& band) {
    std::fill(band.lastReader.begin(), band.lastReader.begin() + height, -1);
    for (int32_t y = band.y0; y < band.y1; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        for (int32_t r : rows)
            band.lastReader[r] = y;
    }
    const int32_t count = band.y1 - band.y0;
    std::fill(band.flushBegin.begin(), band.flushBegin.begin() + count + 1, 0);
    for (int32_t r = 0; r < height; ++r) {
        if (band.lastReader[r] >= 0) ++band.flushBegin[band.lastReader[r] - band.y0 + 1];
    }
    for (int32_t i = 0; i < count; ++i)
        band.flushBegin[i + 1] += band.flushBegin[i];
    // The free list stands in for the next write position of each row while it is built.
    int32_t* next = band.freeSlots.data();
    std::copy(band.flushBegin.begin(), band.flushBegin.begin() + count, next);
    for (int32_t r = 0; r < height; ++r) {
        if (band.lastReader[r] >= 0) band.flushOrder[next[band.lastReader[r] - band.y0]++] = r;
    }

    std::fill(band.ringSlot.begin(), band.ringSlot.begin() + height, -1);
    int32_t freeCount = 0;
    band.ringSlots = 0;
    for (int32_t y = band.y0; y < band.y1; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        for (int32_t r : rows) {
            if (band.ringSlot[r] >= 0) continue;
            band.ringSlot[r] = freeCount > 0 ? band.freeSlots[--freeCount] : band.ringSlots++;
        }
        const int32_t i = y - band.y0;
        for (int32_t f = band.flushBegin[i]; f < band.flushBegin[i + 1]; ++f)
            band.freeSlots[freeCount++] = band.ringSlot[band.flushOrder[f]];
    }
    const size_t samplesNeeded = static_cast<size_t>(band.ringSlots) * rowSamples;
    if (band.changeRing.size() < samplesNeeded) band.changeRing.resize(samplesNeeded);
    if (band.byteRing.size() < samplesNeeded) band.byteRing.resize(samplesNeeded);
}

struct SpreadRow {
    const FrameBuffers& b;
    const SpreadPlan& plan;
    size_t centre, up, down;     // first sample of each row in the buffers
    const int16_t* changeCentre; // the camera changes of each row
    const int16_t* changeUp;
    const int16_t* changeDown;
};

// The interior reads every position straight from the buffers; right and left are plain
// offsets along the row.
SpreadSources rowSources(const SpreadRow& row, int32_t x) {
    const FrameBuffers& b = row.b;
    const size_t k = static_cast<size_t>(x) * 3;
    SpreadSources s{};
    s.change[UP] = row.changeUp + k;
    s.change[DOWN] = row.changeDown + k;
    s.change[CENTRE] = row.changeCentre + k;
    s.lastField[UP] = b.lastField + row.up + k;
    s.lastField[DOWN] = b.lastField + row.down + k;
    return s;
}

void spreadInterior(const SpreadRow& row, int32_t d, int32_t mode, float gain, float initialization,
                    uint8_t* bytes) {
    const int32_t xBegin = row.plan.interiorBegin;
    const int32_t xEnd = row.plan.interiorEnd;
    if (xBegin >= xEnd) return;
    SpreadSources s = rowSources(row, xBegin);
    const ptrdiff_t offset = static_cast<ptrdiff_t>(d) * 3;
    s.change[RIGHT] = s.change[CENTRE] + offset;
    s.change[LEFT] = s.change[CENTRE] - offset;
    const int32_t* lastFieldCentre = row.b.lastField + row.centre + static_cast<size_t>(xBegin) * 3;
    s.lastField[RIGHT] = lastFieldCentre + offset;
    s.lastField[LEFT] = lastFieldCentre - offset;
    const size_t k = static_cast<size_t>(xBegin) * 3;
    spreadSamples(mode, s, gain, initialization, static_cast<size_t>(xEnd - xBegin) * 3, bytes + k);
}

// One border chunk: up, down and centre are read in place, as in the interior; right and
// left where they are plain offsets, else gathered here through the edge mapping.
void spreadBorderChunk(const SpreadRow& row, const BorderChunk& chunk, int32_t d, int32_t mode,
                       float gain, float initialization, uint8_t* bytes) {
    int16_t change[2][borderChunkPixels * 3];
    int32_t lastField[2][borderChunkPixels * 3];
    SpreadSources s = rowSources(row, chunk.x0);
    const int32_t* lastFieldCentre = row.b.lastField + row.centre;
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t begin = chunk.inPlaceBegin[side];
        const int32_t end = chunk.inPlaceEnd[side];
        // Where the pixels from `from` have their neighbours in place.
        const auto inPlaceAt = [&](int32_t from) {
            return static_cast<size_t>(chunk.x0 + from + sideOffset(side, d)) * 3;
        };
        if (begin == 0 && end == chunk.count) {
            s.change[RIGHT + side] = row.changeCentre + inPlaceAt(0);
            s.lastField[RIGHT + side] = lastFieldCentre + inPlaceAt(0);
            continue;
        }
        auto gather = [&](int32_t i) {
            const size_t column = static_cast<size_t>(row.plan.column[side][chunk.x0 + i]) * 3;
            for (size_t c = 0; c < 3; ++c) {
                change[side][i * 3 + c] = row.changeCentre[column + c];
                lastField[side][i * 3 + c] = lastFieldCentre[column + c];
            }
        };
        for (int32_t i = 0; i < begin; ++i)
            gather(i);
        if (end > begin) {
            const size_t run = static_cast<size_t>(end - begin) * 3;
            std::memcpy(change[side] + begin * 3, row.changeCentre + inPlaceAt(begin),
                        run * sizeof(int16_t));
            std::memcpy(lastField[side] + begin * 3, lastFieldCentre + inPlaceAt(begin),
                        run * sizeof(int32_t));
        }
        for (int32_t i = end; i < chunk.count; ++i)
            gather(i);
        s.change[RIGHT + side] = change[side];
        s.lastField[RIGHT + side] = lastField[side];
    }
    spreadSamples(mode, s, gain, initialization, static_cast<size_t>(chunk.count) * 3,
                  bytes + static_cast<size_t>(chunk.x0) * 3);
}

// Forms a row's camera changes (previous minus current) before their first reader in the
// band, so each is formed once there, not once per reader. Nothing else reads the previous
// camera, so a row the band commits in place takes the new camera in the same pass, while
// the row is at hand; any other row keeps its previous camera for the other bands.
const int16_t* ensureChangeRow(const FrameBuffers& b, const SpreadPlan& plan, BandPlan& band,
                               int32_t r, size_t rowSamples) {
    int16_t* changes = band.changeRing.data() + static_cast<size_t>(band.ringSlot[r]) * rowSamples;
    if (band.changed[r]) return changes;
    const size_t row = static_cast<size_t>(r) * rowSamples;
    if (band.owns(r) && !crossesBand(plan, band, r)) {
        takeCameraChanges(b.camera + row, b.lastCamera + row, rowSamples, changes);
    } else {
        cameraChanges(b.camera + row, b.lastCamera + row, rowSamples, changes);
    }
    band.changed[r] = true;
    return changes;
}

// Input modes 5 and 6 read the previous frame's rows above and below, so a row of
// lastFieldPixels takes its new content only after its last reader.
void runSpreadBand(const FrameBuffers& b, const FieldSettings& s, const ChainTables& tables,
                   const SpreadPlan& plan, BandPlan& band, uint8_t* crossingBytes) {
    const size_t rowSamples = static_cast<size_t>(b.width) * 3;
    planBand(plan, b.height, rowSamples, band);
    std::fill(band.changed.begin(), band.changed.begin() + b.height, 0);
    const float gain = s.transmission * 0.25f;
    auto ringBytesOf = [&](int32_t r) {
        return band.byteRing.data() + static_cast<size_t>(band.ringSlot[r]) * rowSamples;
    };

    for (int32_t y = band.y0; y < band.y1; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        const int16_t* changeUp = ensureChangeRow(b, plan, band, rows[0], rowSamples);
        const int16_t* changeCentre = ensureChangeRow(b, plan, band, rows[1], rowSamples);
        const int16_t* changeDown = ensureChangeRow(b, plan, band, rows[2], rowSamples);
        const SpreadRow row{b,
                            plan,
                            static_cast<size_t>(y) * rowSamples,
                            static_cast<size_t>(plan.rowUp[y]) * rowSamples,
                            static_cast<size_t>(plan.rowDown[y]) * rowSamples,
                            changeCentre,
                            changeUp,
                            changeDown};
        const int32_t mode = s.inputMode;
        uint8_t* bytes = crossesBand(plan, band, y)
                             ? crossingBytes + static_cast<size_t>(y) * rowSamples
                             : ringBytesOf(y);
        spreadInterior(row, s.distance, mode, gain, s.initialization, bytes);
        for (int32_t c = 0; c < plan.borderChunks; ++c)
            spreadBorderChunk(row, plan.border[c], s.distance, mode, gain, s.initialization, bytes);

        // Rows no later row reads are finished: the chain, then fieldPixels, lastFieldPixels
        // and the display, all from the same values.
        const int32_t i = y - band.y0;
        for (int32_t f = band.flushBegin[i]; f < band.flushBegin[i + 1]; ++f) {
            const int32_t r = band.flushOrder[f];
            if (!band.owns(r) || crossesBand(plan, band, r)) continue;
            const size_t done = static_cast<size_t>(r) * rowSamples;
            commitFieldRow(ringBytesOf(r), rowSamples, tables, b.field + done, b.lastField + done,
                           b.display + done, pictureRow(b, r));
        }
    }
    finishFieldStores();
}

// After every band: the rows read across band edges take their new field and camera.
void commitCrossingRows(const FrameBuffers& b, const ChainTables& tables, const SpreadPlan& plan,
                        const BandPlan& band, const uint8_t* crossingBytes) {
    const size_t rowSamples = static_cast<size_t>(b.width) * 3;
    for (int32_t r = band.y0; r < band.y1; ++r) {
        if (!crossesBand(plan, band, r)) continue;
        const size_t row = static_cast<size_t>(r) * rowSamples;
        commitFieldRow(crossingBytes + row, rowSamples, tables, b.field + row, b.lastField + row,
                       b.display + row, pictureRow(b, r));
        widenBytes(b.camera + row, rowSamples, b.lastCamera + row);
    }
    finishFieldStores();
}

// Runs every band's first phase, then, once all are done, every band's second. Each band is a
// task of its own: a thread the system holds up leaves its band to the others, which take it.
template <class First, class Second>
void runBands(tbb::task_arena* arena, int32_t bands, const First& first, const Second& second) {
    if (bands == 1 || arena == nullptr) {
        for (int32_t band = 0; band < bands; ++band)
            first(band);
        for (int32_t band = 0; band < bands; ++band)
            second(band);
        return;
    }
    arena->execute([&] {
        tbb::parallel_for(
            0, bands, [&](int32_t band) { first(band); }, tbb::simple_partitioner());
        tbb::parallel_for(
            0, bands, [&](int32_t band) { second(band); }, tbb::simple_partitioner());
    });
}

} // namespace

bool fastFrameTakes(int32_t width, int32_t height) {
    return width >= 1 && width <= fastFrameMaxWidth && height >= 1 && height <= fastFrameMaxHeight;
}

void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables, FrameWorkspace& workspace) {
    FrameWorkspace::Scratch& scratch = *workspace.scratch;
    const int32_t bands = std::min(workspace.threads(), buffers.height);
    scratch.reserve(buffers.width, buffers.height, bands);
    scratch.prepareArena(workspace.threads());
    tbb::task_arena* arena = bands > 1 ? scratch.arena.get() : nullptr;
    for (int32_t i = 0; i < bands; ++i) {
        BandPlan& band = scratch.bands[i];
        band.y0 = static_cast<int32_t>(static_cast<int64_t>(buffers.height) * i / bands);
        band.y1 = static_cast<int32_t>(static_cast<int64_t>(buffers.height) * (i + 1) / bands);
    }
    if (settings.inputMode != 5 && settings.inputMode != 6) {
        runBands(
            arena, bands,
            [&](int32_t i) {
                runCentreRows(buffers, settings.inputMode, tables, scratch.bands[i].y0,
                              scratch.bands[i].y1);
            },
            [](int32_t) {});
        return;
    }
    SpreadPlan& plan = scratch.plan;
    planSpread(buffers.width, buffers.height, settings.distance, settings.edgeMode, plan);
    uint8_t* crossing = scratch.crossingBytes.data();
    runBands(
        arena, bands,
        [&](int32_t i) {
            runSpreadBand(buffers, settings, tables, plan, scratch.bands[i], crossing);
        },
        [&](int32_t i) { commitCrossingRows(buffers, tables, plan, scratch.bands[i], crossing); });
}

void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables) {
    FrameWorkspace workspace;
    workspace.setThreads(1);
    runFastFrame(buffers, settings, tables, workspace);
}
