// Compiled once per instruction set by Highway's foreach_target; the last pass (HWY_ONCE)
// adds the dispatching entry points. The chain look-up wants the full-width byte permutes of
// AVX3_DL, which Highway leaves out unless asked.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FrameKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstring>
#include <iterator>

#include "FrameKernels.h"

HWY_BEFORE_NAMESPACE();
namespace kelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DI = hn::ScalableTag<int32_t>;
using DF = hn::Rebind<float, DI>;
using D8 = hn::Rebind<uint8_t, DI>;
using D16 = hn::Rebind<int16_t, DI>;
using VI = hn::Vec<DI>;
using VF = hn::Vec<DF>;
using DB = hn::ScalableTag<uint8_t>;
using VB = hn::Vec<DB>;

HWY_INLINE VI loadBytes(const uint8_t* p) {
    return hn::PromoteTo(DI(), hn::LoadU(D8(), p));
}

HWY_INLINE hn::Vec<D16> loadChange(const int16_t* p) { return hn::LoadU(D16(), p); }

HWY_INLINE void storeBytes(VI v, uint8_t* p) {
    // Callers pass 0..255, so narrowing keeps every value.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v.raw));
#else
    hn::StoreU(hn::DemoteTo(D8(), v), D8(), p);
#endif
}

HWY_INLINE VI clampToByteV(VI v) {
    return hn::Min(hn::Max(v, hn::Zero(DI())), hn::Set(DI(), 255));
}

// storeBytes(clampToByteV(v), p), with the narrowing's own saturation doing the upper clamp.
// (Highway's DemoteTo alone does not clamp: on AVX2 it takes 32768 to 0.)
HWY_INLINE void storeClampedBytes(VI v, uint8_t* p) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    const __m512i positive = _mm512_max_epi32(v.raw, _mm512_setzero_si512());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtusepi32_epi8(positive));
#else
    storeBytes(clampToByteV(v), p);
#endif
}

// storeClampedBytes of four vectors to p, p + lanes, p + 2 lanes and p + 3 lanes. On x86 the
// narrowing saturates twice, signed to 16 bits and then unsigned to 8: together exactly the
// clamp to 0..255, with no compare, and one reordering across lanes for all four.
HWY_INLINE void storeClampedBytes4(VI a, VI b, VI c, VI d, uint8_t* p) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Lane L of the packs holds dwords of a, b, c, d in that order; put each vector's together.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(a.raw, b.raw),
                                               _mm512_packs_epi32(c.raw, d.raw));
    _mm512_storeu_si512(p, _mm512_permutexvar_epi32(order, packed));
#elif HWY_TARGET == HWY_AVX2
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a.raw, b.raw),
                                               _mm256_packs_epi32(c.raw, d.raw));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permutevar8x32_epi32(packed, order));
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a.raw, b.raw), _mm_packs_epi32(c.raw, d.raw));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
#else
    const size_t lanes = hn::Lanes(DI());
    storeClampedBytes(a, p);
    storeClampedBytes(b, p + lanes);
    storeClampedBytes(c, p + 2 * lanes);
    storeClampedBytes(d, p + 3 * lanes);
#endif
}

// Abs of INT32_MIN stays INT32_MIN, as wrapAbs has it. Comparisons are named, not operators:
// SVE's sizeless vectors have none.
HWY_INLINE VI wrapAbsV(VI v) {
    return hn::IfThenElse(hn::Lt(v, hn::Zero(DI())), hn::Sub(hn::Zero(DI()), v), v);
}

// The field buffer is written once a frame and read by nothing the frame does (the next frame
// reads the previous field), so where a row of it starts on a whole vector its stores go
// around the cache: a frame larger than the cache no longer reads every line of it before
// writing it. FinishFieldStores makes them visible to the other threads.
HWY_INLINE bool fieldStreams(const int32_t* field) {
    return reinterpret_cast<uintptr_t>(field) % (hn::Lanes(DI()) * sizeof(int32_t)) == 0;
}

template <bool Stream> HWY_INLINE void storeField(VI v, int32_t* HWY_RESTRICT p) {
    if (Stream) {
        hn::Stream(v, DI(), p);
    } else {
        hn::StoreU(v, DI(), p);
    }
}

void FinishFieldStores() { hwy::FlushStream(); }

void CentreSamples(int32_t mode, const uint8_t* camera, const int32_t* lastCamera, size_t n,
                   uint8_t* out) {
    if (mode == 0) {
        std::memcpy(out, camera, n);
        return;
    }
    if (mode < 1 || mode > 4) {
        std::memset(out, 0, n);
        return;
    }
    const DI di;
    const size_t lanes = hn::Lanes(di);
    const VI lowByte = hn::Set(di, 0xFF);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VI c = loadBytes(camera + k);
        const VI lc = hn::LoadU(di, lastCamera + k);
        VI v;
        switch (mode) {
        case 1:
            v = hn::Xor(hn::And(lc, lowByte), c);
            break;
        case 2:
            v = hn::And(hn::And(lc, lowByte), c);
            break;
        case 3:
            v = hn::Or(hn::And(lc, lowByte), c);
            break;
        default:
            v = clampToByteV(wrapAbsV(hn::Sub(lc, c)));
            break;
        }
        storeBytes(v, out + k);
    }
    for (; k < n; ++k)
        out[k] = centreSample(mode, camera[k], lastCamera[k]);
}

void TakeCameraChanges(const uint8_t* camera, int32_t* lastCamera, size_t n, int16_t* change) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VI now = loadBytes(camera + k);
        hn::StoreU(hn::DemoteTo(D16(), hn::Sub(hn::LoadU(di, lastCamera + k), now)), D16(), change + k);
        hn::StoreU(now, di, lastCamera + k);
    }
    for (; k < n; ++k) {
        change[k] = static_cast<int16_t>(wrapSub(lastCamera[k], camera[k]));
        lastCamera[k] = camera[k];
    }
}

void CameraChanges(const uint8_t* camera, const int32_t* lastCamera, size_t n, int16_t* change) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VI now = loadBytes(camera + k);
        hn::StoreU(hn::DemoteTo(D16(), hn::Sub(hn::LoadU(di, lastCamera + k), now)), D16(), change + k);
    }
    for (; k < n; ++k)
        change[k] = static_cast<int16_t>(wrapSub(lastCamera[k], camera[k]));
}

// 2^31: the first single-precision value whose truncation leaves 32 bits.
constexpr float twoTo31 = 2147483648.0f;

// truncateToInt32 lane by lane: INT32_MIN for NaN and for values whose truncation does not
// fit, which is what the x86 conversion gives by itself.
HWY_INLINE VI truncateV(VF f) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return VI{_mm512_cvttps_epi32(f.raw)};
#elif HWY_TARGET == HWY_AVX2
    return VI{_mm256_cvttps_epi32(f.raw)};
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
    return VI{_mm_cvttps_epi32(f.raw)};
#else
    const DF df;
    const auto inRange = hn::And(hn::Lt(f, hn::Set(df, twoTo31)), hn::Ge(f, hn::Set(df, -twoTo31)));
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    // These convert with a C++ cast, undefined out of range: convert only values that fit.
    f = hn::IfThenElseZero(inRange, f);
#endif
    return hn::IfThenElse(hn::RebindMask(DI(), inRange), hn::ConvertTo(DI(), f),
                          hn::Set(DI(), INT32_MIN));
#endif
}

HWY_INLINE VI wrapAbsFast(VI v) {
    // INT32_MIN stays INT32_MIN.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return VI{_mm512_abs_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX2
    return VI{_mm256_abs_epi32(v.raw)};
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
    return VI{_mm_abs_epi32(v.raw)};
#else
    return wrapAbsV(v);
#endif
}

// The previous field at the four neighbours, and the spread it gives: gain x their sum.
struct FieldNeighbours {
    const int32_t* HWY_RESTRICT up;
    const int32_t* HWY_RESTRICT down;
    const int32_t* HWY_RESTRICT right;
    const int32_t* HWY_RESTRICT left;
};

HWY_INLINE FieldNeighbours fieldNeighbours(const SpreadSources& s) {
    return {s.lastField[UP], s.lastField[DOWN], s.lastField[RIGHT], s.lastField[LEFT]};
}

HWY_INLINE VF spreadOf(const FieldNeighbours& f, size_t k, VF gain) {
    const DI di;
    const VI sum = hn::Add(hn::Add(hn::LoadU(di, f.up + k), hn::LoadU(di, f.down + k)),
                           hn::Add(hn::LoadU(di, f.right + k), hn::LoadU(di, f.left + k)));
    return hn::Mul(gain, hn::ConvertTo(DF(), sum));
}

size_t spreadMode5(const SpreadSources& s, float gain, size_t n, uint8_t* HWY_RESTRICT out) {
    const DI di;
    const DF df;
    const size_t lanes = hn::Lanes(di);
    const VF gainV = hn::Set(df, gain);
    const FieldNeighbours field = fieldNeighbours(s);
    const int16_t* HWY_RESTRICT centre = s.change[CENTRE];
    auto step = [&](size_t k) {
        const VF spread = spreadOf(field, k, gainV);
        const VF change = hn::ConvertTo(df, hn::PromoteTo(di, loadChange(centre + k)));
        return wrapAbsFast(truncateV(hn::Add(change, spread)));
    };
    size_t k = 0;
    for (; k + 4 * lanes <= n; k += 4 * lanes)
        storeClampedBytes4(step(k), step(k + lanes), step(k + 2 * lanes), step(k + 3 * lanes), out + k);
    for (; k + lanes <= n; k += lanes)
        storeClampedBytes(step(k), out + k);
    return k;
}

// Below this magnitude of the initialization every scaled change (at most 5 x 255 times it)
// truncates to a float below 2^31, whose integer conversion is exact: the truncation and the
// absolute value can then stay in floats, where they cost two operations instead of three.
constexpr float floatScaleLimit = 1.0e6f;

template <bool FloatScale>
size_t spreadMode6(const SpreadSources& s, float gain, float initialization, size_t n,
                   uint8_t* HWY_RESTRICT out) {
    const DI di;
    const DF df;
    const size_t lanes = hn::Lanes(di);
    const VF gainV = hn::Set(df, gain);
    const VF initializationV = hn::Set(df, initialization);
    const FieldNeighbours field = fieldNeighbours(s);
    const int16_t* HWY_RESTRICT cUp = s.change[UP];
    const int16_t* HWY_RESTRICT cDown = s.change[DOWN];
    const int16_t* HWY_RESTRICT cRight = s.change[RIGHT];
    const int16_t* HWY_RESTRICT cLeft = s.change[LEFT];
    const int16_t* HWY_RESTRICT cCentre = s.change[CENTRE];
    // The rest of the step on `lanes` samples from k, given their change sums: the truncated
    // value, before the clamp.
    auto finish = [&](size_t k, VI change) {
        const VF spread = spreadOf(field, k, gainV);
        const VF product = hn::Mul(hn::ConvertTo(df, change), initializationV);
        const VF scaled = FloatScale ? hn::Abs(hn::Trunc(product))
                                     : hn::ConvertTo(df, wrapAbsFast(truncateV(product)));
        return truncateV(hn::Add(spread, scaled));
    };
    // Each change is a difference of camera bytes, so every partial sum is an integer of at
    // most 5 x 255: it fits 16 bits, is exact in single precision, and the integer sum is the
    // float sum of the plain step's order. The sums are formed two vectors at a time.
    size_t k = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int16_t> dw;
    const hn::Half<decltype(dw)> dh;
    auto sumAt = [&](size_t at) {
        auto load = [&](const int16_t* p) { return hn::LoadU(dw, p + at); };
        return hn::Add(hn::Add(hn::Add(load(cUp), load(cDown)), hn::Add(load(cRight), load(cLeft))),
                       load(cCentre));
    };
    for (; k + 4 * lanes <= n; k += 4 * lanes) {
        const auto first = sumAt(k);
        const auto second = sumAt(k + 2 * lanes);
        storeClampedBytes4(finish(k, hn::PromoteTo(di, hn::LowerHalf(dh, first))),
                           finish(k + lanes, hn::PromoteTo(di, hn::UpperHalf(dh, first))),
                           finish(k + 2 * lanes, hn::PromoteTo(di, hn::LowerHalf(dh, second))),
                           finish(k + 3 * lanes, hn::PromoteTo(di, hn::UpperHalf(dh, second))),
                           out + k);
    }
#endif
    for (; k + lanes <= n; k += lanes) {
        const auto sum16 =
            hn::Add(hn::Add(hn::Add(loadChange(cUp + k), loadChange(cDown + k)),
                            hn::Add(loadChange(cRight + k), loadChange(cLeft + k))),
                    loadChange(cCentre + k));
        storeClampedBytes(finish(k, hn::PromoteTo(di, sum16)), out + k);
    }
    return k;
}

void SpreadSamples(int32_t mode, const SpreadSources& s, float gain, float initialization, size_t n,
                   uint8_t* out) {
    // Not NaN, and small enough for the float truncation.
    const bool floatScale = initialization >= -floatScaleLimit && initialization <= floatScaleLimit;
    size_t k = mode == 5     ? spreadMode5(s, gain, n, out)
               : floatScale ? spreadMode6<true>(s, gain, initialization, n, out)
                            : spreadMode6<false>(s, gain, initialization, n, out);
    for (; k < n; ++k)
        out[k] = spreadSample(mode, s, k, gain, initialization);
}

template <bool Stream>
size_t widenBytesTwice(const uint8_t* HWY_RESTRICT in, size_t n, int32_t* HWY_RESTRICT field,
                       int32_t* HWY_RESTRICT copy) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VI v = loadBytes(in + k);
        storeField<Stream>(v, field + k);
        hn::StoreU(v, di, copy + k);
    }
    return k;
}

void WidenBytesTwice(const uint8_t* HWY_RESTRICT in, size_t n, int32_t* HWY_RESTRICT field,
                     int32_t* HWY_RESTRICT copy) {
    size_t k = fieldStreams(field) ? widenBytesTwice<true>(in, n, field, copy)
                                   : widenBytesTwice<false>(in, n, field, copy);
    for (; k < n; ++k)
        field[k] = copy[k] = in[k];
}

void ClampToBytes(const int32_t* in, size_t n, uint8_t* out) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + 4 * lanes <= n; k += 4 * lanes)
        storeClampedBytes4(hn::LoadU(di, in + k), hn::LoadU(di, in + k + lanes),
                           hn::LoadU(di, in + k + 2 * lanes), hn::LoadU(di, in + k + 3 * lanes), out + k);
    for (; k + lanes <= n; k += lanes)
        storeClampedBytes(hn::LoadU(di, in + k), out + k);
    for (; k < n; ++k)
        out[k] = static_cast<uint8_t>(clampToByte(in[k]));
}

void WidenBytes(const uint8_t* in, size_t n, int32_t* out) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        hn::StoreU(loadBytes(in + k), di, out + k);
    for (; k < n; ++k)
        out[k] = in[k];
}

void ExpandToRgba(const uint8_t* HWY_RESTRICT rgb, size_t pixels, uint8_t* HWY_RESTRICT rgba) {
    const DB db;
    const size_t lanes = hn::Lanes(db);
    const VB opaque = hn::Set(db, 0xFF);
    size_t i = 0;
    for (; i + lanes <= pixels; i += lanes) {
        VB red, green, blue;
        hn::LoadInterleaved3(db, rgb + 3 * i, red, green, blue);
        hn::StoreInterleaved4(red, green, blue, opaque, db, rgba + 4 * i);
    }
    for (; i < pixels; ++i) {
        const uint8_t pixel[4] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0xFF};
        std::memcpy(rgba + 4 * i, pixel, 4);
    }
}

// The scalar form: each sample's whole value loaded from its channel's table into the previous
// field, a pixel at a time, three loads and a store a sample; the field and the display then
// follow in vectors from the row just written, still in L1.
HWY_INLINE void lookUpPixels(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                             int32_t* HWY_RESTRICT out) {
    const int32_t* HWY_RESTRICT red = planes.field[0];
    const int32_t* HWY_RESTRICT green = planes.field[1];
    const int32_t* HWY_RESTRICT blue = planes.field[2];
    // The empty asm hides each index from the vectorizer, which at -O3 builds vectors of these
    // loads element by element, at nearly twice the cost of the loads themselves.
    auto index = [](uint8_t byte) {
        uint32_t i = byte;
        asm("" : "+r"(i));
        return i;
    };
#pragma GCC unroll 8
    for (size_t k = 0; k < n; k += 3) {
        out[k] = red[index(bytes[k])];
        out[k + 1] = green[index(bytes[k + 1])];
        out[k + 2] = blue[index(bytes[k + 2])];
    }
}

template <bool Stream>
size_t scalarChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                   int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                   uint8_t* HWY_RESTRICT display) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    // Whole pixels, and whole vectors for the copy.
    const size_t k = n / (3 * lanes) * (3 * lanes);
    lookUpPixels(bytes, k, planes, lastField);
    size_t i = 0;
    // Named, not an array: SVE's sizeless vectors cannot be array elements.
    auto copyAt = [&](size_t at) {
        const VI value = hn::LoadU(di, lastField + at);
        storeField<Stream>(value, field + at);
        return value;
    };
    for (; i + 4 * lanes <= k; i += 4 * lanes) {
        const VI a = copyAt(i);
        const VI b = copyAt(i + lanes);
        const VI c = copyAt(i + 2 * lanes);
        const VI d = copyAt(i + 3 * lanes);
        storeClampedBytes4(a, b, c, d, display + i);
    }
    for (; i < k; i += lanes)
        storeClampedBytes(copyAt(i), display + i);
    return k;
}

size_t scalarChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                   int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                   uint8_t* HWY_RESTRICT display) {
    return fieldStreams(field) ? scalarChain<true>(bytes, n, planes, field, lastField, display)
                               : scalarChain<false>(bytes, n, planes, field, lastField, display);
}

#if HWY_TARGET == HWY_AVX3_DL
// A block of 64 samples is looked up with its lane and quarter-lane indices swapped, so that
// the in-lane unpacks of the four byte planes give the words of the samples in order. The swap
// is its own inverse.
constexpr uint8_t blockPosition(int32_t q) {
    return static_cast<uint8_t>(16 * ((q >> 2) & 3) + 4 * (q >> 4) + (q & 3));
}

// The reordered positions holding channel c in a block whose first sample is channel `phase`.
constexpr uint64_t channelPositions(int32_t phase, int32_t c) {
    uint64_t mask = 0;
    for (int32_t q = 0; q < 64; ++q) {
        if ((phase + blockPosition(q)) % 3 == c) mask |= uint64_t{1} << q;
    }
    return mask;
}

struct BlockOrder {
    uint8_t order[64];
    __mmask64 channel[3][3]; // [phase][c]
};

constexpr BlockOrder makeBlockOrder() {
    BlockOrder b{};
    for (int32_t q = 0; q < 64; ++q)
        b.order[q] = blockPosition(q);
    for (int32_t phase = 0; phase < 3; ++phase) {
        for (int32_t c = 0; c < 3; ++c)
            b.channel[phase][c] = channelPositions(phase, c);
    }
    return b;
}

alignas(64) constexpr BlockOrder blockOrder = makeBlockOrder();

// Byte plane p of the chain's values: each channel's 256 entries are two 128-byte halves,
// chosen by the sample's top bit; the masks keep each lane's own channel and half. Formed
// here, where a table is read, since most chains need none.
HWY_INLINE __m512i lookUpPlane(const ChainPlanes& planes, int32_t p, __m512i v,
                               const __mmask64 channel[3]) {
    const __mmask64 top = _mm512_movepi8_mask(v);
    __mmask64 low[3], high[3];
    for (int32_t c = 0; c < 3; ++c) {
        low[c] = channel[c] & ~top;
        high[c] = channel[c] & top;
    }
    __m512i result = _mm512_setzero_si512();
    for (int32_t c = 0; c < 3; ++c) {
        switch (planes.channelSource[c][p]) {
        case PLANE_CONSTANT:
            result = _mm512_mask_mov_epi8(result, channel[c],
                                          _mm512_set1_epi8(static_cast<char>(planes.constant[c][p])));
            break;
        case PLANE_IDENTITY:
            result = _mm512_mask_mov_epi8(result, channel[c], v);
            break;
        default: {
            const uint8_t* t = planes.plane[c][p];
            const __m512i lower = _mm512_maskz_permutex2var_epi8(
                low[c], _mm512_load_si512(t), v, _mm512_load_si512(t + 64));
            const __m512i upper = _mm512_maskz_permutex2var_epi8(
                high[c], _mm512_load_si512(t + 128), v, _mm512_load_si512(t + 192));
            result = _mm512_ternarylogic_epi64(result, lower, upper, 0xFE); // any of the three
            break;
        }
        }
    }
    return result;
}

template <bool Stream>
size_t permuteChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                    int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                    uint8_t* HWY_RESTRICT display) {
    const BlockOrder& b = blockOrder;
    const __m512i order = _mm512_load_si512(b.order);
    int32_t phase = 0;
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i v = _mm512_permutexvar_epi8(order, _mm512_loadu_si512(bytes + k));
        __m512i plane[4];
        // Unrolled, so that the planes stay in registers.
#pragma GCC unroll 4
        for (int32_t p = 0; p < 4; ++p) {
            switch (planes.wholeSource[p]) {
            case PLANE_CONSTANT:
                plane[p] = _mm512_set1_epi8(static_cast<char>(planes.constant[0][p]));
                break;
            case PLANE_SIGN:
                plane[p] = _mm512_movm_epi8(_mm512_movepi8_mask(plane[p - 1]));
                break;
            case PLANE_IDENTITY:
                plane[p] = v;
                break;
            case PLANE_SHARED: {
                const uint8_t* t = planes.plane[0][p];
                const __m512i lower =
                    _mm512_permutex2var_epi8(_mm512_load_si512(t), v, _mm512_load_si512(t + 64));
                const __m512i upper = _mm512_permutex2var_epi8(_mm512_load_si512(t + 128), v,
                                                               _mm512_load_si512(t + 192));
                plane[p] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper);
                break;
            }
            default:
                plane[p] = lookUpPlane(planes, p, v, b.channel[phase]);
                break;
            }
        }

        const __m512i low16[2] = {_mm512_unpacklo_epi8(plane[0], plane[1]),
                                  _mm512_unpackhi_epi8(plane[0], plane[1])};
        const __m512i high16[2] = {_mm512_unpacklo_epi8(plane[2], plane[3]),
                                   _mm512_unpackhi_epi8(plane[2], plane[3])};
        for (int32_t h = 0; h < 2; ++h) {
            const __m512i words[2] = {_mm512_unpacklo_epi16(low16[h], high16[h]),
                                      _mm512_unpackhi_epi16(low16[h], high16[h])};
            for (int32_t w = 0; w < 2; ++w) {
                storeField<Stream>(VI{words[w]}, field + k + 32 * h + 16 * w);
                _mm512_storeu_si512(lastField + k + 32 * h + 16 * w, words[w]);
            }
        }

        // clampToByte from the planes: negative values give 0, any higher byte set gives 255.
        const __mmask64 negative = _mm512_movepi8_mask(plane[3]);
        const __m512i upper = _mm512_ternarylogic_epi64(plane[1], plane[2], plane[3], 0xFE);
        const __mmask64 above = _mm512_test_epi8_mask(upper, upper);
        const __m512i clamped = _mm512_maskz_mov_epi8(
            ~negative, _mm512_mask_blend_epi8(above, plane[0], _mm512_set1_epi8(-1)));
        _mm512_storeu_si512(display + k, _mm512_permutexvar_epi8(order, clamped));
        phase = phase == 2 ? 0 : phase + 1; // 64 samples advance the channel by one
    }
    return k;
}

// The permutes cost less than the scalar form whatever the tables.
size_t LookUpChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                   int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                   uint8_t* HWY_RESTRICT display, LookUpForm form) {
    if (form == LookUpForm::scalar) return scalarChain(bytes, n, planes, field, lastField, display);
    return fieldStreams(field) ? permuteChain<true>(bytes, n, planes, field, lastField, display)
                               : permuteChain<false>(bytes, n, planes, field, lastField, display);
}
#elif HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128 || HWY_HAVE_SCALABLE
// SVE's sizeless vectors cannot be kept in the arrays the shuffle form holds its planes in:
// the scalar form serves them.
size_t LookUpChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                   int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                   uint8_t* HWY_RESTRICT display, LookUpForm) {
    return scalarChain(bytes, n, planes, field, lastField, display);
}
#else
#if HWY_ARCH_X86
// The x86 shuffle gives 0 for indices with the top bit set and reads only the low nibble
// otherwise. A saturating add of 112 - 16i leaves the top bit clear exactly on the bytes
// below 16(i + 1), nibble intact, so the eight adds walk a prefix of the tables and the
// differences in ChainPlanes::prefix add up to each byte's entry: three operations a table.
// `low` is the bytes, `high` the bytes with the top bit flipped; lanes with the top bit set in
// both take nothing.
HWY_INLINE VB lookUpPrefix(const uint8_t* HWY_RESTRICT prefix, VB low, VB high, VB result) {
    const DB db;
#pragma GCC unroll 8
    for (int32_t i = 0; i < 8; ++i) {
        const VB window = hn::Set(db, static_cast<uint8_t>(112 - 16 * i));
        result = hn::Xor(result, hn::TableLookupBytes(hn::LoadDup128(db, prefix + 16 * i),
                                                      hn::SaturatedAdd(low, window)));
        result = hn::Xor(result, hn::TableLookupBytes(hn::LoadDup128(db, prefix + 128 + 16 * i),
                                                      hn::SaturatedAdd(high, window)));
    }
    return result;
}

// Byte plane p of a vector of samples whose first is channel `phase`: the constant channels,
// the identity ones, and each table on the lanes of its channels (the others are excluded
// by their top bit, so every table adds into the same vector).
HWY_INLINE VB formPlane(const ChainPlanes& planes, int32_t p, VB v, VB flipped, size_t phase) {
    const DB db;
    const PlaneLanes& lanes = planes.lanes[p];
    if (lanes.tables == 1 && planes.wholeSource[p] == PLANE_SHARED)
        return lookUpPrefix(planes.prefix[lanes.tableChannel[0]][p], v, flipped, hn::Zero(db));
    VB result = hn::LoadU(db, lanes.constant + phase);
    if (lanes.hasIdentity) result = hn::Or(result, hn::And(v, hn::LoadU(db, lanes.identity + phase)));
    for (int32_t t = 0; t < lanes.tables; ++t) {
        const VB excluded = hn::LoadU(db, lanes.excluded[t] + phase);
        result = lookUpPrefix(planes.prefix[lanes.tableChannel[t]][p], hn::Or(v, excluded),
                              hn::Or(flipped, excluded), result);
    }
    return result;
}
#else
// A 256-entry byte table looked up as sixteen 16-entry ones: each input byte takes the entry
// its low nibble picks from the table its high nibble picks.
HWY_INLINE VB lookUpBytes(const uint8_t* HWY_RESTRICT table, VB low, VB high) {
    const DB db;
    VB result = hn::TableLookupBytes(hn::LoadDup128(db, table), low);
    for (int32_t i = 1; i < 16; ++i) {
        const VB entries = hn::TableLookupBytes(hn::LoadDup128(db, table + 16 * i), low);
        result = hn::IfThenElse(hn::Eq(high, hn::Set(db, static_cast<uint8_t>(i))), entries, result);
    }
    return result;
}

// Byte plane p of a vector of samples whose first is channel `phase`.
HWY_INLINE VB formPlane(const ChainPlanes& planes, int32_t p, VB v, VB, size_t phase) {
    const DB db;
    const PlaneLanes& lanes = planes.lanes[p];
    const VB low = hn::And(v, hn::Set(db, 15));
    const VB high = hn::ShiftRight<4>(v);
    if (lanes.tables == 1 && planes.wholeSource[p] == PLANE_SHARED)
        return lookUpBytes(planes.plane[lanes.tableChannel[0]][p], low, high);
    VB result = hn::LoadU(db, lanes.constant + phase);
    if (lanes.hasIdentity)
        result = hn::IfThenElse(hn::MaskFromVec(hn::LoadU(db, lanes.identity + phase)), v, result);
    for (int32_t t = 0; t < lanes.tables; ++t) {
        const VB looked = lookUpBytes(planes.plane[lanes.tableChannel[t]][p], low, high);
        result = hn::IfThenElse(hn::MaskFromVec(hn::LoadU(db, lanes.uses[t] + phase)), looked, result);
    }
    return result;
}
#endif

// The sample values from `planes` formed byte planes (bytes of plane p at planeBytes[p]), the
// top one sign-extended or the constant high bits added.
template <int32_t Planes, bool Signed>
HWY_INLINE VI assembleValues(const uint8_t (*planeBytes)[HWY_MAX_BYTES], size_t offset,
                             const int32_t* highBits) {
    const DI di;
    const hn::Rebind<int8_t, DI> ds;
    VI value = Planes == 1 && Signed
                   ? hn::PromoteTo(di, hn::LoadU(ds, reinterpret_cast<const int8_t*>(planeBytes[0] + offset)))
                   : loadBytes(planeBytes[0] + offset);
#pragma GCC unroll 4
    for (int32_t p = 1; p < Planes; ++p) {
        const VI term = p == Planes - 1 && Signed
                            ? hn::PromoteTo(di, hn::LoadU(ds, reinterpret_cast<const int8_t*>(planeBytes[p] + offset)))
                            : loadBytes(planeBytes[p] + offset);
        value = hn::Or(value, hn::ShiftLeftSame(term, 8 * p));
    }
    if (!Signed && Planes < 4) value = hn::Or(value, hn::LoadU(di, highBits));
    return value;
}

// The shuffle form for tables whose planes from `Planes` up need no look-up.
template <int32_t Planes, bool Signed, bool Stream>
size_t shuffleChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                    int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                    uint8_t* HWY_RESTRICT display) {
    const DB db;
    const DI di;
    const hn::RebindToSigned<DB> dsb;
    const size_t lanes = hn::Lanes(db);
    const size_t quarter = hn::Lanes(di);
    const size_t step = lanes % 3;
    const size_t quarterStep = quarter % 3;
    // Outputs of one byte (no constant high bits, no sign): the display is plane 0 itself.
    bool byteValued = !Signed && Planes == 1;
    for (int32_t k = 0; k < 3; ++k)
        byteValued = byteValued && planes.highBits[k] == 0;
    HWY_ALIGN uint8_t planeBytes[4][HWY_MAX_BYTES];
    size_t phase = 0;
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VB v = hn::LoadU(db, bytes + k);
        const VB flipped = hn::Xor(v, hn::Set(db, 0x80));
        VB plane[4];
#pragma GCC unroll 4
        for (int32_t p = 0; p < Planes; ++p) {
            plane[p] = formPlane(planes, p, v, flipped, phase);
            hn::Store(plane[p], db, planeBytes[p]);
        }
        if (byteValued) {
            hn::StoreU(plane[0], db, display + k);
        } else {
            // clampToByte from the planes: negative values give 0, any higher byte set 255.
            const VB sign = hn::BitCast(db, hn::BroadcastSignBit(hn::BitCast(dsb, plane[Planes - 1])));
#pragma GCC unroll 4
            for (int32_t p = Planes; p < 4; ++p)
                plane[p] = Signed ? sign : hn::LoadU(db, planes.lanes[p].constant + phase);
            const auto negative = hn::Lt(hn::BitCast(dsb, plane[3]), hn::Zero(dsb));
            const VB upper = hn::Or(hn::Or(plane[1], plane[2]), plane[3]);
            const VB clamped = hn::IfThenElse(hn::Eq(upper, hn::Zero(db)), plane[0], hn::Set(db, 255));
            hn::StoreU(hn::IfThenZeroElse(hn::RebindMask(db, negative), clamped), db, display + k);
        }
        size_t quarterPhase = phase;
        for (size_t o = 0; o < lanes; o += quarter) {
            const VI value = assembleValues<Planes, Signed>(planeBytes, o, planes.highBits + quarterPhase);
            storeField<Stream>(value, field + k + o);
            hn::StoreU(value, di, lastField + k + o);
            quarterPhase += quarterStep;
            if (quarterPhase >= 3) quarterPhase -= 3;
        }
        phase += step;
        if (phase >= 3) phase -= 3;
    }
    return k;
}

#if HWY_TARGET == HWY_AVX3
// The word form: 32 samples a vector as 16-bit indices. A table of 256 words is eight vectors;
// each two-source word permute looks up 64 entries (the index's low six bits), and the
// index's bits 6 and 7 choose among the four. Each distinct table is formed over every lane
// and kept on its channels' lanes.
HWY_INLINE __m512i lookUpWords(const uint16_t* HWY_RESTRICT table, __m512i index, __mmask32 bit6,
                               __mmask32 bit7) {
    const auto at = [table](int32_t i) { return _mm512_load_si512(table + 32 * i); };
    const __m512i a = _mm512_permutex2var_epi16(at(0), index, at(1));
    const __m512i b = _mm512_permutex2var_epi16(at(2), index, at(3));
    const __m512i c = _mm512_permutex2var_epi16(at(4), index, at(5));
    const __m512i d = _mm512_permutex2var_epi16(at(6), index, at(7));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b),
                                   _mm512_mask_blend_epi16(bit6, c, d));
}

// 16 samples' values from their words, and what they give the three buffers.
template <bool Signed, bool Stream>
HWY_INLINE void storeWordValues(__m256i words, const int32_t* highBits, int32_t* HWY_RESTRICT field,
                                int32_t* HWY_RESTRICT lastField, uint8_t* HWY_RESTRICT display) {
    const __m512i value = Signed ? _mm512_cvtepi16_epi32(words)
                                 : _mm512_or_si512(_mm512_cvtepu16_epi32(words),
                                                   _mm512_loadu_si512(highBits));
    storeField<Stream>(VI{value}, field);
    _mm512_storeu_si512(lastField, value);
    const __m512i positive = _mm512_max_epi32(value, _mm512_setzero_si512());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(display), _mm512_cvtusepi32_epi8(positive));
}

template <bool Signed, bool Stream>
size_t wordChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                 int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                 uint8_t* HWY_RESTRICT display) {
    const ChainWords& w = planes.words;
    const __m512i bit6Value = _mm512_set1_epi16(64);
    const __m512i bit7Value = _mm512_set1_epi16(128);
    int32_t phase = 0;
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m512i index =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k)));
        const __mmask32 bit6 = _mm512_test_epi16_mask(index, bit6Value);
        const __mmask32 bit7 = _mm512_test_epi16_mask(index, bit7Value);
        __m512i words;
        if (w.shared) {
            words = lookUpWords(w.table[0], index, bit6, bit7);
        } else {
            words = _mm512_loadu_si512(w.constantRun + phase);
            for (int32_t t = 0; t < w.tables; ++t)
                words = _mm512_mask_mov_epi16(words, w.lanes[phase][t],
                                              lookUpWords(w.table[t], index, bit6, bit7));
        }
        // 16 samples advance the channel by one.
        const int32_t nextPhase = phase == 2 ? 0 : phase + 1;
        storeWordValues<Signed, Stream>(_mm512_castsi512_si256(words), planes.highBits + phase,
                                        field + k, lastField + k, display + k);
        storeWordValues<Signed, Stream>(_mm512_extracti64x4_epi64(words, 1),
                                        planes.highBits + nextPhase, field + k + 16,
                                        lastField + k + 16, display + k + 16);
        phase = nextPhase == 2 ? 0 : nextPhase + 1; // 32 samples advance it by two
    }
    return k;
}
#endif

// How many 256-entry look-ups per vector the shuffle form may take before the scalar form
// costs less. Measured on an AMD EPYC (family 26), the look-up of a 512 x 384 frame with
// chains of one to six look-ups, both forms forced (BM_ChainLookUp): the scalar form costs
// about the same whatever the tables (136 to 151 us); the shuffle form's first look-up costs
// SSE4 196 us, AVX2 103 and AVX-512 without byte permutes 64, and each further one about as
// much again (AVX2: two 186 us, five 442; AVX-512: three 125, five 202). A gather of whole
// values cost AVX2 twice the scalar form, so nothing gathers. Arm's 16-entry look-ups
// need a compare and a select each: three operations a sample and table, against about three
// for the scalar form.
#if HWY_TARGET == HWY_AVX3
constexpr int32_t maxShuffleLookUps = 3;
#elif HWY_TARGET == HWY_AVX2
constexpr int32_t maxShuffleLookUps = 1;
#elif HWY_ARCH_X86
constexpr int32_t maxShuffleLookUps = 0;
#else
constexpr int32_t maxShuffleLookUps = 1;
#endif

// The shuffle form for the tables' shape.
template <bool Stream>
size_t shuffleChainOf(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                      int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                      uint8_t* HWY_RESTRICT display) {
    switch (planes.varyingPlanes * 2 + (planes.signExtended ? 1 : 0)) {
    case 2: return shuffleChain<1, false, Stream>(bytes, n, planes, field, lastField, display);
    case 3: return shuffleChain<1, true, Stream>(bytes, n, planes, field, lastField, display);
    case 4: return shuffleChain<2, false, Stream>(bytes, n, planes, field, lastField, display);
    case 5: return shuffleChain<2, true, Stream>(bytes, n, planes, field, lastField, display);
    case 6: return shuffleChain<3, false, Stream>(bytes, n, planes, field, lastField, display);
    case 7: return shuffleChain<3, true, Stream>(bytes, n, planes, field, lastField, display);
    default: return shuffleChain<4, false, Stream>(bytes, n, planes, field, lastField, display);
    }
}

size_t LookUpChain(const uint8_t* HWY_RESTRICT bytes, size_t n, const ChainPlanes& planes,
                   int32_t* HWY_RESTRICT field, int32_t* HWY_RESTRICT lastField,
                   uint8_t* HWY_RESTRICT display, LookUpForm form) {
    if (form == LookUpForm::scalar) return scalarChain(bytes, n, planes, field, lastField, display);
#if HWY_TARGET == HWY_AVX3
    if (form == LookUpForm::cheapest && planes.varyingPlanes <= 2) {
        const bool stream = fieldStreams(field);
        if (planes.signExtended)
            return stream ? wordChain<true, true>(bytes, n, planes, field, lastField, display)
                          : wordChain<true, false>(bytes, n, planes, field, lastField, display);
        return stream ? wordChain<false, true>(bytes, n, planes, field, lastField, display)
                      : wordChain<false, false>(bytes, n, planes, field, lastField, display);
    }
#endif
    if (form == LookUpForm::cheapest && planes.shuffleLookUps > maxShuffleLookUps)
        return scalarChain(bytes, n, planes, field, lastField, display);
    return fieldStreams(field) ? shuffleChainOf<true>(bytes, n, planes, field, lastField, display)
                               : shuffleChainOf<false>(bytes, n, planes, field, lastField, display);
}
#endif

} // namespace HWY_NAMESPACE
} // namespace kelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvane {
HWY_EXPORT(CentreSamples);
HWY_EXPORT(TakeCameraChanges);
HWY_EXPORT(CameraChanges);
HWY_EXPORT(SpreadSamples);
HWY_EXPORT(WidenBytes);
HWY_EXPORT(WidenBytesTwice);
HWY_EXPORT(ClampToBytes);
HWY_EXPORT(ExpandToRgba);
HWY_EXPORT(LookUpChain);
HWY_EXPORT(FinishFieldStores);
} // namespace kelvane

void centreSamples(int32_t mode, const uint8_t* camera, const int32_t* lastCamera, size_t n,
                   uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::CentreSamples)(mode, camera, lastCamera, n, out);
}

void takeCameraChanges(const uint8_t* camera, int32_t* lastCamera, size_t n, int16_t* change) {
    HWY_DYNAMIC_DISPATCH(kelvane::TakeCameraChanges)(camera, lastCamera, n, change);
}

void cameraChanges(const uint8_t* camera, const int32_t* lastCamera, size_t n, int16_t* change) {
    HWY_DYNAMIC_DISPATCH(kelvane::CameraChanges)(camera, lastCamera, n, change);
}

void spreadSamples(int32_t mode, const SpreadSources& sources, float gain, float initialization,
                   size_t n, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::SpreadSamples)(mode, sources, gain, initialization, n, out);
}

void widenBytes(const uint8_t* in, size_t n, int32_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::WidenBytes)(in, n, out);
}
void widenBytesTwice(const uint8_t* in, size_t n, int32_t* out, int32_t* copy) {
    HWY_DYNAMIC_DISPATCH(kelvane::WidenBytesTwice)(in, n, out, copy);
}
void clampToBytes(const int32_t* in, size_t n, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::ClampToBytes)(in, n, out);
}
void expandToRgba(const uint8_t* rgb, size_t pixels, uint8_t* rgba) {
    HWY_DYNAMIC_DISPATCH(kelvane::ExpandToRgba)(rgb, pixels, rgba);
}
void finishFieldStores() {
    HWY_DYNAMIC_DISPATCH(kelvane::FinishFieldStores)();
}

namespace {

// Whole-plane comparisons that OR up the differing bits, without early exits, so that they
// vectorise.
bool planeIs(const uint8_t (&plane)[256], uint8_t value) {
    uint32_t differ = 0;
    for (uint8_t b : plane)
        differ |= static_cast<uint32_t>(b ^ value);
    return differ == 0;
}

bool planeIsIdentity(const uint8_t (&plane)[256]) {
    uint32_t differ = 0;
    for (uint32_t v = 0; v < 256; ++v)
        differ |= plane[v] ^ v;
    return differ == 0;
}

bool planeIsSignOf(const uint8_t (&plane)[256], const uint8_t (&below)[256]) {
    uint32_t differ = 0;
    for (int32_t v = 0; v < 256; ++v)
        differ |= static_cast<uint32_t>(plane[v] ^ static_cast<uint8_t>(static_cast<int8_t>(below[v]) >> 7));
    return differ == 0;
}

// Each plane's lane patterns, and its tables with the planes of the same bytes merged.
void fillPlaneLanes(ChainPlanes& planes) {
    for (int32_t p = 0; p < 4; ++p) {
        PlaneLanes& lanes = planes.lanes[p];
        int32_t use[3];
        lanes.tables = 0;
        lanes.hasIdentity = false;
        for (int32_t c = 0; c < 3; ++c) {
            use[c] = -1;
            if (planes.channelSource[c][p] == PLANE_IDENTITY) lanes.hasIdentity = true;
            if (planes.channelSource[c][p] != PLANE_TABLE) continue;
            for (int32_t t = 0; t < lanes.tables && use[c] < 0; ++t) {
                if (std::memcmp(planes.plane[lanes.tableChannel[t]][p], planes.plane[c][p], 256) == 0)
                    use[c] = t;
            }
            if (use[c] < 0) {
                use[c] = lanes.tables;
                lanes.tableChannel[lanes.tables++] = static_cast<uint8_t>(c);
            }
        }
        for (size_t k = 0; k < laneRunBytes; ++k) {
            const size_t c = k % 3;
            const PlaneSource source = planes.channelSource[c][p];
            lanes.constant[k] = source == PLANE_CONSTANT ? planes.constant[c][p] : 0;
            lanes.identity[k] = source == PLANE_IDENTITY ? 0xFF : 0;
            for (int32_t t = 0; t < 3; ++t) {
                lanes.uses[t][k] = use[c] == t ? 0xFF : 0;
                lanes.excluded[t][k] = use[c] == t ? 0 : 0x80;
            }
        }
    }
}

// How many planes the shuffle form looks up, and what stands for the planes above them.
void chooseVaryingPlanes(ChainPlanes& planes) {
    int32_t top = 1; // plane 0 is always formed, if only from constants
    for (int32_t p = 1; p < 4; ++p) {
        for (int32_t c = 0; c < 3; ++c) {
            if (planes.channelSource[c][p] != PLANE_CONSTANT) top = p + 1;
        }
    }
    int32_t signFrom = 4; // planes signFrom..3 are the sign of the plane below on every channel
    while (signFrom > 1 && planes.wholeSource[signFrom - 1] == PLANE_SIGN)
        --signFrom;
    planes.signExtended = signFrom < top;
    planes.varyingPlanes = planes.signExtended ? signFrom : top;
    for (size_t k = 0; k < laneRunWords; ++k) {
        uint32_t high = 0;
        for (int32_t p = planes.varyingPlanes; p < 4 && !planes.signExtended; ++p)
            high |= static_cast<uint32_t>(planes.constant[k % 3][p]) << (8 * p);
        planes.highBits[k] = static_cast<int32_t>(high);
    }
    planes.shuffleLookUps = 0;
    for (int32_t p = 0; p < planes.varyingPlanes; ++p)
        planes.shuffleLookUps += planes.lanes[p].tables;
}

// The 16-bit words of each channel's values, their distinct tables and the lanes using each.
void fillChainWords(const int32_t (&tables)[3][256], ChainWords& words) {
    uint16_t channelWords[3][256];
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t v = 0; v < 256; ++v)
            channelWords[c][v] = static_cast<uint16_t>(static_cast<uint32_t>(tables[c][v]));
    }
    int32_t use[3]; // the distinct table of each channel; -1 for a constant word
    uint16_t constant[3];
    words.tables = 0;
    for (int32_t c = 0; c < 3; ++c) {
        constant[c] = channelWords[c][0];
        uint32_t differ = 0;
        for (uint16_t word : channelWords[c])
            differ |= static_cast<uint32_t>(word ^ constant[c]);
        use[c] = -1;
        if (differ == 0) continue;
        for (int32_t t = 0; t < words.tables && use[c] < 0; ++t) {
            if (std::memcmp(words.table[t], channelWords[c], sizeof(channelWords[c])) == 0)
                use[c] = t;
        }
        if (use[c] < 0) {
            use[c] = words.tables;
            std::memcpy(words.table[words.tables++], channelWords[c], sizeof(channelWords[c]));
        }
    }
    words.shared = words.tables == 1 && use[0] == 0 && use[1] == 0 && use[2] == 0;
    for (size_t k = 0; k < std::size(words.constantRun); ++k)
        words.constantRun[k] = use[k % 3] < 0 ? constant[k % 3] : 0;
    for (int32_t phase = 0; phase < 3; ++phase) {
        for (int32_t t = 0; t < 3; ++t) {
            uint32_t lanes = 0;
            for (int32_t j = 0; j < 32; ++j) {
                if (use[(phase + j) % 3] == t) lanes |= uint32_t{1} << j;
            }
            words.lanes[phase][t] = lanes;
        }
    }
}

} // namespace

void buildChainPlanes(const int32_t (&tables)[3][256], ChainPlanes& planes) {
    std::memcpy(planes.field, tables, sizeof(planes.field));
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t v = 0; v < 256; ++v) {
            const uint32_t value = static_cast<uint32_t>(tables[c][v]);
            for (int32_t p = 0; p < 4; ++p)
                planes.plane[c][p][v] = static_cast<uint8_t>(value >> (8 * p));
        }
    }
    for (int32_t p = 0; p < 4; ++p) {
        bool sameConstant = true;
        bool sign = p > 0;
        for (int32_t c = 0; c < 3; ++c) {
            const uint8_t(&plane)[256] = planes.plane[c][p];
            planes.constant[c][p] = plane[0];
            planes.channelSource[c][p] = PLANE_TABLE;
            if (planeIs(plane, plane[0])) {
                planes.channelSource[c][p] = PLANE_CONSTANT;
            } else if (p == 0 && planeIsIdentity(plane)) {
                planes.channelSource[c][p] = PLANE_IDENTITY;
            }
            sameConstant &= planes.channelSource[c][p] == PLANE_CONSTANT &&
                            plane[0] == planes.plane[0][p][0];
            sign = sign && planeIsSignOf(plane, planes.plane[c][p - 1]);
        }
        const bool shared = std::memcmp(planes.plane[0][p], planes.plane[1][p], 256) == 0 &&
                            std::memcmp(planes.plane[0][p], planes.plane[2][p], 256) == 0;
        const bool identity = shared && planes.channelSource[0][p] == PLANE_IDENTITY;
        planes.wholeSource[p] = sameConstant ? PLANE_CONSTANT
                                : sign       ? PLANE_SIGN
                                : identity   ? PLANE_IDENTITY
                                : shared     ? PLANE_SHARED
                                             : PLANE_TABLE;
    }
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t p = 0; p < 4; ++p) {
            const uint8_t* table = planes.plane[c][p];
            uint8_t* prefix = planes.prefix[c][p];
            for (int32_t v = 0; v < 256; ++v)
                prefix[v] = (v >> 4) % 8 == 7 ? table[v] : static_cast<uint8_t>(table[v] ^ table[v + 16]);
        }
    }
    fillPlaneLanes(planes);
    chooseVaryingPlanes(planes);
    fillChainWords(tables, planes.words);
}

size_t lookUpChain(const uint8_t* bytes, size_t n, const ChainPlanes& planes, int32_t* field,
                   int32_t* lastField, uint8_t* display, LookUpForm form) {
    return HWY_DYNAMIC_DISPATCH(kelvane::LookUpChain)(bytes, n, planes, field, lastField, display,
                                                      form);
}
#endif
