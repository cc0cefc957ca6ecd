#include "FramePipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "FrameKernels.h"
#include "SampleArithmetic.h"
#include "ofApp.h"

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

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the look-up reads bytes from words");

// The table look-up is bound by loads and stores, not arithmetic: the bytes come in three
// 8-byte words and the results leave in pairs, one 8-byte store for two samples. Sample j of
// eight pixels is channel j % 3; everything is unrolled at compile time.
template <int J> inline uint32_t lookUpSample(const uint64_t* words, const ChainTables& tables) {
    const uint32_t byte = static_cast<uint32_t>(words[J / 8] >> (8 * (J % 8))) & 0xFF;
    return static_cast<uint32_t>(tables.field[J % 3][byte]);
}

template <int J>
inline void lookUpPair(const uint64_t* words, const ChainTables& tables, int32_t* field,
                       int32_t* lastField) {
    const uint64_t pair = lookUpSample<J>(words, tables) |
                          static_cast<uint64_t>(lookUpSample<J + 1>(words, tables)) << 32;
    std::memcpy(field + J, &pair, sizeof(pair));
    std::memcpy(lastField + J, &pair, sizeof(pair));
}

template <int... Pair>
inline void lookUpEightPixels(const uint8_t* bytes, const ChainTables& tables, int32_t* field,
                              int32_t* lastField, std::integer_sequence<int, Pair...>) {
    uint64_t words[3];
    std::memcpy(words, bytes, sizeof(words));
    (lookUpPair<2 * Pair>(words, tables, field, lastField), ...);
}

// Writes one row of the finished field (the chain applied to the field step's bytes) into
// fieldPixels and lastFieldPixels at once, and its display copy. A row holds whole pixels, so
// channel c is every third sample from c.
void commitFieldRow(const uint8_t* bytes, size_t n, const ChainTables& tables, int32_t* field,
                    int32_t* lastField, uint8_t* display) {
    if (tables.identity) {
        widenBytes(bytes, n, field);
        widenBytes(bytes, n, lastField);
        std::memcpy(display, bytes, n);
        return;
    }
    const size_t looked = lookUpChain(bytes, n, tables.planes, field, lastField, display);
    size_t k = looked;
    if (k % 3 == 0) {
        for (; k + 24 <= n; k += 24) {
            lookUpEightPixels(bytes + k, tables, field + k, lastField + k,
                              std::make_integer_sequence<int, 12>());
        }
    }
    for (; k < n; ++k) {
        field[k] = tables.field[k % 3][bytes[k]];
        lastField[k] = field[k];
    }
    clampToBytes(field + looked, n - looked, display + looked);
}

// Input modes 0 to 4 (and the black field of unknown modes) read only the sample's own
// position, so every row is finished and committed in one go.
void runCentreFrame(const FrameBuffers& b, int32_t mode, const ChainTables& tables) {
    const size_t rowSamples = static_cast<size_t>(b.width) * 3;
    uint8_t bytes[fastFrameMaxWidth * 3];
    for (int32_t y = 0; y < b.height; ++y) {
        const size_t row = static_cast<size_t>(y) * rowSamples;
        centreSamples(mode, b.camera + row, b.lastCamera + row, rowSamples, bytes);
        widenBytes(b.camera + row, rowSamples, b.lastCamera + row);
        commitFieldRow(bytes, rowSamples, tables, b.field + row, b.lastField + row,
                       b.display + row);
    }
}

// The rings of camera-change and field-step rows on the stack: at the capture width, every
// setting the controls reach (edge mode 1 at distance 32 keeps 4 x 32 + 1 rows alive).
constexpr size_t ringSamples = 129 * 512 * 3;

// Interior columns come in whole vectors (16 pixels are 48 samples, whole vectors of every
// width); the border is cut into chunks whose neighbours are gathered on the stack.
constexpr int32_t interiorAlign = 16;
constexpr int32_t borderChunkPixels = 64;
constexpr int32_t borderChunksMax = fastFrameMaxWidth / borderChunkPixels + 2;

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

// Where the neighbours of modes 5 and 6 lie for the frame's edge mode and distance, and in
// which order the previous-frame rows may be overwritten.
struct SpreadPlan {
    int32_t column[2][fastFrameMaxWidth]; // RIGHT, LEFT neighbour of each column
    int32_t rowUp[fastFrameMaxHeight];
    int32_t rowDown[fastFrameMaxHeight];
    // Columns whose right and left neighbours are plain offsets: interiorBegin..interiorEnd.
    int32_t interiorBegin;
    int32_t interiorEnd;
    BorderChunk border[borderChunksMax];
    int32_t borderChunks;
    // Rows whose last reader is row y: flushOrder[flushBegin[y]] .. flushOrder[flushBegin[y+1]].
    int32_t flushBegin[fastFrameMaxHeight + 1];
    int32_t flushOrder[fastFrameMaxHeight];
    // Where each row's camera changes live from its first reader to its last: a slot of a
    // ring of ringSlots rows, small enough to stay in cache (2 x distance + 1 rows, more
    // where the edge mode wraps), where a row of the whole frame would not. The row's
    // field-step bytes live from its own turn to its last reader, within that span, so they
    // take the same slot of a ring of bytes.
    int32_t ringSlot[fastFrameMaxHeight];
    int32_t ringSlots;
};

// The rows a row of modes 5 and 6 reads, in the order their changes are formed.
void rowsRead(const SpreadPlan& plan, int32_t y, int32_t (&rows)[3]) {
    rows[0] = plan.rowUp[y];
    rows[1] = y;
    rows[2] = plan.rowDown[y];
}

// Gives each row a slot when its changes are formed and frees it after its last reader.
void planRingSlots(int32_t height, SpreadPlan& plan) {
    bool formed[fastFrameMaxHeight] = {};
    int32_t freeSlots[fastFrameMaxHeight];
    int32_t freeCount = 0;
    plan.ringSlots = 0;
    for (int32_t y = 0; y < height; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        for (int32_t r : rows) {
            if (formed[r]) continue;
            formed[r] = true;
            plan.ringSlot[r] = freeCount > 0 ? freeSlots[--freeCount] : plan.ringSlots++;
        }
        for (int32_t f = plan.flushBegin[y]; f < plan.flushBegin[y + 1]; ++f)
            freeSlots[freeCount++] = plan.ringSlot[plan.flushOrder[f]];
    }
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

    // A previous-frame row may take its new content once the last row reading it is done:
    // rows read their own row and the rows above and below at the distance.
    int32_t lastReader[fastFrameMaxHeight];
    for (int32_t r = 0; r < height; ++r)
        lastReader[r] = r;
    for (int32_t y = 0; y < height; ++y) {
        lastReader[plan.rowUp[y]] = std::max(lastReader[plan.rowUp[y]], y);
        lastReader[plan.rowDown[y]] = std::max(lastReader[plan.rowDown[y]], y);
    }
    std::fill(plan.flushBegin, plan.flushBegin + height + 1, 0);
    for (int32_t r = 0; r < height; ++r)
        ++plan.flushBegin[lastReader[r] + 1];
    for (int32_t y = 0; y < height; ++y)
        plan.flushBegin[y + 1] += plan.flushBegin[y];
    int32_t next[fastFrameMaxHeight];
    for (int32_t y = 0; y < height; ++y)
        next[y] = plan.flushBegin[y];
    for (int32_t r = 0; r < height; ++r)
        plan.flushOrder[next[lastReader[r]]++] = r;
    planRingSlots(height, plan);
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

// Forms a row's camera changes (previous minus current) before their first reader, so each is
// formed once, not once per reader. Nothing else reads the previous camera, so its row takes
// the new camera in the same pass, while the row is at hand.
const int16_t* ensureChangeRow(const FrameBuffers& b, const SpreadPlan& plan, int32_t r,
                               size_t rowSamples, int16_t* ring, bool* changed) {
    int16_t* changes = ring + static_cast<size_t>(plan.ringSlot[r]) * rowSamples;
    if (changed[r]) return changes;
    const size_t row = static_cast<size_t>(r) * rowSamples;
    takeCameraChanges(b.camera + row, b.lastCamera + row, rowSamples, changes);
    changed[r] = true;
    return changes;
}

// Input modes 5 and 6 read the previous frame's rows above and below, so a row of
// lastFieldPixels takes its new content only after its last reader.
void runSpreadFrame(const FrameBuffers& b, const FieldSettings& s, const ChainTables& tables) {
    SpreadPlan plan;
    planSpread(b.width, b.height, s.distance, s.edgeMode, plan);
    const size_t rowSamples = static_cast<size_t>(b.width) * 3;
    const float gain = s.transmission * 0.25f;
    bool changed[fastFrameMaxHeight] = {};
    // Not zeroed: each row is formed before its first reader. Settings beyond the controls'
    // ranges, or frames wider than the capture size, may need more rows than the stack rings
    // hold; only those frames allocate.
    int16_t stackChanges[ringSamples];
    uint8_t stackBytes[ringSamples];
    std::unique_ptr<int16_t[]> heapChanges;
    std::unique_ptr<uint8_t[]> heapBytes;
    int16_t* changeRing = stackChanges;
    uint8_t* byteRing = stackBytes;
    const size_t samplesNeeded = static_cast<size_t>(plan.ringSlots) * rowSamples;
    if (samplesNeeded > ringSamples) {
        heapChanges.reset(new int16_t[samplesNeeded]);
        heapBytes.reset(new uint8_t[samplesNeeded]);
        changeRing = heapChanges.get();
        byteRing = heapBytes.get();
    }
    auto bytesOf = [&](int32_t r) {
        return byteRing + static_cast<size_t>(plan.ringSlot[r]) * rowSamples;
    };

    for (int32_t y = 0; y < b.height; ++y) {
        int32_t rows[3];
        rowsRead(plan, y, rows);
        const int16_t* changeUp =
            ensureChangeRow(b, plan, rows[0], rowSamples, changeRing, changed);
        const int16_t* changeCentre =
            ensureChangeRow(b, plan, rows[1], rowSamples, changeRing, changed);
        const int16_t* changeDown =
            ensureChangeRow(b, plan, rows[2], rowSamples, changeRing, changed);
        const SpreadRow row{b,
                            plan,
                            static_cast<size_t>(y) * rowSamples,
                            static_cast<size_t>(plan.rowUp[y]) * rowSamples,
                            static_cast<size_t>(plan.rowDown[y]) * rowSamples,
                            changeCentre,
                            changeUp,
                            changeDown};
        const int32_t mode = s.inputMode;
        uint8_t* bytes = bytesOf(y);
        spreadInterior(row, s.distance, mode, gain, s.initialization, bytes);
        for (int32_t c = 0; c < plan.borderChunks; ++c)
            spreadBorderChunk(row, plan.border[c], s.distance, mode, gain, s.initialization, bytes);

        // Rows no later row reads are finished: the chain, then fieldPixels, lastFieldPixels
        // and the display, all from the same values.
        for (int32_t f = plan.flushBegin[y]; f < plan.flushBegin[y + 1]; ++f) {
            const int32_t r = plan.flushOrder[f];
            const size_t done = static_cast<size_t>(r) * rowSamples;
            commitFieldRow(bytesOf(r), rowSamples, tables, b.field + done, b.lastField + done,
                           b.display + done);
        }
    }
}

} // namespace

void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables) {
    if (settings.inputMode == 5 || settings.inputMode == 6) {
        runSpreadFrame(buffers, settings, tables);
    } else {
        runCentreFrame(buffers, settings.inputMode, tables);
    }
}

FrameBuffers frameBuffersOf(ofApp& app, const ofPixels& camera) {
    return {camera.getData(),
            app.lastCameraPixels.getData(),
            app.lastFieldPixels.getData(),
            app.fieldPixels.getData(),
            app.displayPixels.getData(),
            app.camWidth,
            app.camHeight};
}

void runFastFrame(ofApp& app, const ofPixels& camera) {
    const bool fits = app.frameFits(camera) && app.camWidth <= fastFrameMaxWidth &&
                      app.camHeight <= fastFrameMaxHeight;
    if (app.resetPending || !fits) {
        app.computeField(camera);
        app.applyEffectChain();
        app.commitFrame(camera);
        return;
    }
    ChainTables tables;
    buildChainTables(app.effectChain, tables);
    const FieldSettings settings{app.inputModeSlider, app.distanceSlider, app.edgeModeSlider,
                                 app.initializationSlider, app.transmissionSlider};
    runFastFrame(frameBuffersOf(app, camera), settings, tables);
}
