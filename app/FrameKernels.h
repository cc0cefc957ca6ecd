#pragma once
// The vector inner loops of the fast frame pipeline, each compiled for every instruction set
// Highway knows and chosen at run time. Each loop gives exactly the bits of the plain field
// step on its samples; the scalar rules below are what the loops do lane by lane and what
// they fall back to for the last few samples.
#include <cstddef>
#include <cstdint>

#include "SampleArithmetic.h"

// Where the five positions of modes 5 and 6 read their samples, all advancing together:
// element k of every array belongs to the same output sample.
enum NeighbourPosition : int32_t { UP = 0, DOWN = 1, RIGHT = 2, LEFT = 3, CENTRE = 4 };

// `change` is the camera change at each position: previous camera minus camera, formed once
// per sample by takeCameraChanges and read by every sample whose neighbourhood holds it. Both
// are camera bytes, so a change fits 16 bits, which halves what the inner loop reads.
struct SpreadSources {
    const int16_t* change[5];
    const int32_t* lastField[4]; // the centre's previous field is never read
};

// Input modes 0 to 4 on one sample; any other mode gives the black field the plain step gives.
inline uint8_t centreSample(int32_t mode, uint8_t camera, int32_t lastCamera) {
    const int32_t lowByte = lastCamera & 0xFF;
    switch (mode) {
    case 0:
        return camera;
    case 1:
        return static_cast<uint8_t>(lowByte ^ camera);
    case 2:
        return static_cast<uint8_t>(lowByte & camera);
    case 3:
        return static_cast<uint8_t>(lowByte | camera);
    case 4:
        return static_cast<uint8_t>(clampToByte(wrapAbs(wrapSub(lastCamera, camera))));
    default:
        return 0;
    }
}

// Input modes 5 and 6 on element k of the sources. `gain` is transmission x 0.25.
inline uint8_t spreadSample(int32_t mode, const SpreadSources& s, size_t k, float gain,
                            float initialization) {
    const int32_t sum =
        wrapAdd(wrapAdd(wrapAdd(s.lastField[UP][k], s.lastField[DOWN][k]), s.lastField[RIGHT][k]),
                s.lastField[LEFT][k]);
    const float spread = gain * static_cast<float>(sum);
    if (mode == 5) {
        const float change = static_cast<float>(s.change[CENTRE][k]);
        return static_cast<uint8_t>(clampToByte(wrapAbs(truncateToInt32(change + spread))));
    }
    // The previous camera samples are camera bytes, so every term and partial sum is an
    // integer of at most 5 x 255: exact in single precision, the same in any order.
    int32_t change = 0;
    for (int32_t p = UP; p <= CENTRE; ++p)
        change = wrapAdd(change, s.change[p][k]);
    const int32_t scaled = wrapAbs(truncateToInt32(static_cast<float>(change) * initialization));
    return static_cast<uint8_t>(clampToByte(truncateToInt32(spread + static_cast<float>(scaled))));
}

// out[k] = centreSample(mode, camera[k], lastCamera[k]) for k below n.
void centreSamples(int32_t mode, const uint8_t* camera, const int32_t* lastCamera, size_t n,
                   uint8_t* out);
// change[k] = lastCamera[k] - camera[k], then lastCamera[k] = camera[k], for k below n. The
// previous camera samples must be bytes (0..255), as every frame leaves them.
void takeCameraChanges(const uint8_t* camera, int32_t* lastCamera, size_t n, int16_t* change);
// change[k] = lastCamera[k] - camera[k] alone, for rows another band of rows takes in.
void cameraChanges(const uint8_t* camera, const int32_t* lastCamera, size_t n, int16_t* change);
// out[k] = spreadSample(mode, sources, k, gain, initialization) for k below n; mode 5 or 6.
void spreadSamples(int32_t mode, const SpreadSources& sources, float gain, float initialization,
                   size_t n, uint8_t* out);
// out[k] = in[k], widened.
void widenBytes(const uint8_t* in, size_t n, int32_t* out);
// field[k] = copy[k] = in[k], widened, in one pass.
void widenBytesTwice(const uint8_t* in, size_t n, int32_t* field, int32_t* copy);
// The kernels' stores into the field buffer (the `field` of widenBytesTwice and lookUpChain)
// bypass the cache where a row starts on a whole vector: nothing in the frame reads them. A
// thread calls this once its rows are done, before another thread may read them.
void finishFieldStores();
// out[k] = clampToByte(in[k]).
void clampToBytes(const int32_t* in, size_t n, uint8_t* out);
// rgba[4i .. 4i + 3] = red, green, blue and 255 of the pixel rgb[3i .. 3i + 2], for i below
// `pixels`: a display row in the layout a streamed texture takes as it is. Writes each byte
// of the row once, in order (the target may be write-combined memory).
void expandToRgba(const uint8_t* rgb, size_t pixels, uint8_t* rgba);

// What the effect chain makes of each byte, per channel, cut into the four bytes of the result:
// plane p holds bits 8p to 8p+7, so byte permutes can look a whole vector up at once. Most
// chains leave planes that need no look-up: the same byte everywhere, the input byte itself,
// or the sign of the plane below. Where every channel has the same table (records acting on
// all three channels), one look-up serves all of them.
enum PlaneSource : uint8_t { PLANE_TABLE, PLANE_CONSTANT, PLANE_IDENTITY, PLANE_SIGN, PLANE_SHARED };

// Lane patterns are read from offset `phase` (the channel of a vector's first sample), so one
// run serves vectors of any width up to the widest (SVE's 2048 bits) and every phase.
constexpr size_t laneRunBytes = 256 + 4;
constexpr size_t laneRunWords = 64 + 4;

// One byte plane as vectors without byte permutes form it, position k being channel k % 3:
// the constant channels' bytes, then the channels equal to the input byte, then each distinct
// table over the channels that use it (16-entry shuffles chosen by the high nibble).
struct PlaneLanes {
    alignas(64) uint8_t constant[laneRunBytes]; // 0 on channels that are not constant
    alignas(64) uint8_t identity[laneRunBytes]; // 0xFF on channels equal to the input byte
    alignas(64) uint8_t uses[3][laneRunBytes];  // 0xFF on channels that use distinct table t
    alignas(64) uint8_t excluded[3][laneRunBytes]; // 0x80 on the other channels
    uint8_t tableChannel[3];                    // the channel whose plane is distinct table t
    uint8_t tables;                             // distinct tables, 0 to 3
    bool hasIdentity;
};

// The chain's values as 16-bit words, their low two planes, for the form that permutes words
// (AVX-512 without VBMI): it serves tables whose planes from the third up need no look-up
// (`varyingPlanes` at most 2), the value being the word sign-extended or under `highBits`.
// Channels with the same words share a table; a channel whose word is the same for every byte
// takes it from `constantRun`.
struct ChainWords {
    alignas(64) uint16_t table[3][256]; // the first `tables` are used
    alignas(64) uint16_t constantRun[32 + 4]; // position k: channel k % 3's constant word, or 0
    uint32_t lanes[3][3]; // [phase][t]: the lanes of 32 samples from channel `phase` using table t
    uint8_t tables;       // distinct tables, 0 to 3
    bool shared;          // one table serves every channel
};

struct ChainPlanes {
    alignas(64) uint8_t plane[3][4][256];
    PlaneSource channelSource[3][4]; // table, constant or identity (plane 0 only)
    PlaneSource wholeSource[4]; // table (see channelSource), constant, identity, sign, shared
    uint8_t constant[3][4];
    alignas(64) int32_t field[3][256]; // the whole values, for the scalar form
    // Each plane's sixteen 16-entry tables as differences from the next (the eighth and the
    // sixteenth as they are), for x86's shuffles, which give 0 where the index's top bit is set:
    // a byte below 128 takes every table from its own high nibble to the eighth, whose
    // differences add up (XOR) to its own entry; the bytes from 128 the same from the sixteenth.
    alignas(64) uint8_t prefix[3][4][256];
    // The shape the shuffle look-up works from: the planes below `varyingPlanes` are formed
    // (constant, identity or looked up); above them the value is the sign of the top formed
    // plane (`signExtended`) or constant per channel, `highBits` at position k.
    PlaneLanes lanes[4];
    alignas(64) int32_t highBits[laneRunWords];
    int32_t varyingPlanes; // 1 to 4
    bool signExtended;
    ChainWords words;
    int32_t shuffleLookUps; // 256-entry byte look-ups per vector: what the shuffle form costs
};

// Cuts the three 256-entry tables into planes and finds the planes that need no look-up.
void buildChainPlanes(const int32_t (&tables)[3][256], ChainPlanes& planes);

// The forms of the chain look-up: the cheapest for the tables on the instruction set in use,
// or one forced, so that tests prove each form on every instruction set. On AVX3 the cheapest
// permutes words where the tables allow it, and `vector` forces the byte shuffles.
enum class LookUpForm { cheapest, vector, scalar };

// From the first sample of a row (channel k % 3 at sample k): field[k] and lastField[k] = the
// chain's value for bytes[k] and display[k] its clampToByte, for k below the returned count.
// AVX3_DL permutes the byte planes; AVX3 permutes 16-bit words where the values allow it
// (ChainWords). The other vector sets form the planes that vary with
// 16-entry byte shuffles selected by the high nibble, unless the tables need more look-ups
// than the scalar form costs there, which loads each sample's whole value from its table
// (as the scalar sets always do). The caller does the rest, less than three vectors.
size_t lookUpChain(const uint8_t* bytes, size_t n, const ChainPlanes& planes, int32_t* field,
                   int32_t* lastField, uint8_t* display, LookUpForm form = LookUpForm::cheapest);
