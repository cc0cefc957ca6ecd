// Compiled once per instruction set by Highway's foreach_target; the last pass (HWY_ONCE)
// adds the dispatching entry points.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FrameKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstring>

#include "FrameKernels.h"

HWY_BEFORE_NAMESPACE();
namespace kelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DI = hn::ScalableTag<int32_t>;
using DF = hn::Rebind<float, DI>;
using D8 = hn::Rebind<uint8_t, DI>;
using VI = hn::Vec<DI>;
using VF = hn::Vec<DF>;

HWY_INLINE VI loadBytes(const uint8_t* p) {
    return hn::PromoteTo(DI(), hn::LoadU(D8(), p));
}

HWY_INLINE void storeBytes(VI v, uint8_t* p) {
    // Callers pass 0..255, so the saturating narrowing keeps every value.
    hn::StoreU(hn::DemoteTo(D8(), v), D8(), p);
}

HWY_INLINE VI clampToByteV(VI v) {
    return hn::Min(hn::Max(v, hn::Zero(DI())), hn::Set(DI(), 255));
}

// Abs of INT32_MIN stays INT32_MIN, as wrapAbs has it.
HWY_INLINE VI wrapAbsV(VI v) {
    return hn::IfThenElse(v < hn::Zero(DI()), hn::Sub(hn::Zero(DI()), v), v);
}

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

// 2^31: the first single-precision value whose truncation leaves 32 bits.
constexpr float twoTo31 = 2147483648.0f;

// Mode 5: clampToByte(wrapAbs(truncateToInt32(t))). For |t| below 2^31 that is the truncation
// of |t|, limited to 255; anything else (NaN included) truncates to INT32_MIN, which stays
// INT32_MIN through wrapAbs and clamps to 0.
HWY_INLINE VI mode5Byte(VF t) {
    const DF df;
    const VF magnitude = hn::Abs(t);
    const VI v = hn::ConvertTo(DI(), hn::Min(magnitude, hn::Set(df, 255.0f)));
    return hn::IfThenElseZero(hn::RebindMask(DI(), magnitude < hn::Set(df, twoTo31)), v);
}

// Mode 6's last step: clampToByte(truncateToInt32(t)). Below 2^31 that is t limited to 0..255
// and truncated; from 2^31 on, and for NaN, INT32_MIN, which clamps to 0.
HWY_INLINE VI mode6Byte(VF t) {
    const DF df;
    const VF limited = hn::Min(hn::Max(t, hn::Zero(df)), hn::Set(df, 255.0f));
    const VI v = hn::ConvertTo(DI(), limited);
    return hn::IfThenElseZero(hn::RebindMask(DI(), t < hn::Set(df, twoTo31)), v);
}

// float(wrapAbs(truncateToInt32(x))): the truncation of |x| while |x| is below 2^31, else
// (NaN included) INT32_MIN as a float. Trunc of such a value is an integer float exactly.
HWY_INLINE VF scaledChange(VF x) {
    const DF df;
    const VF magnitude = hn::Abs(x);
    return hn::IfThenElse(magnitude < hn::Set(df, twoTo31), hn::Trunc(magnitude),
                          hn::Set(df, -twoTo31));
}

HWY_INLINE VF spreadOf(const int32_t* HWY_RESTRICT up, const int32_t* HWY_RESTRICT down,
                       const int32_t* HWY_RESTRICT right, const int32_t* HWY_RESTRICT left,
                       size_t k, VF gain) {
    const DI di;
    const VI sum = hn::Add(hn::Add(hn::LoadU(di, up + k), hn::LoadU(di, down + k)),
                           hn::Add(hn::LoadU(di, right + k), hn::LoadU(di, left + k)));
    return hn::Mul(gain, hn::ConvertTo(DF(), sum));
}

HWY_INLINE VI changeAt(const int32_t* HWY_RESTRICT lastCamera, const uint8_t* HWY_RESTRICT camera,
                       size_t k) {
    return hn::Sub(hn::LoadU(DI(), lastCamera + k), loadBytes(camera + k));
}

size_t spreadMode5(const SpreadSources& s, float gain, size_t n, uint8_t* HWY_RESTRICT out) {
    const DI di;
    const DF df;
    const size_t lanes = hn::Lanes(di);
    const VF gainV = hn::Set(df, gain);
    const int32_t* HWY_RESTRICT fUp = s.lastField[UP];
    const int32_t* HWY_RESTRICT fDown = s.lastField[DOWN];
    const int32_t* HWY_RESTRICT fRight = s.lastField[RIGHT];
    const int32_t* HWY_RESTRICT fLeft = s.lastField[LEFT];
    const int32_t* HWY_RESTRICT lc = s.lastCamera[CENTRE];
    const uint8_t* HWY_RESTRICT c = s.camera[CENTRE];
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VF spread = spreadOf(fUp, fDown, fRight, fLeft, k, gainV);
        const VF change = hn::ConvertTo(df, changeAt(lc, c, k));
        storeBytes(mode5Byte(hn::Add(change, spread)), out + k);
    }
    return k;
}

size_t spreadMode6(const SpreadSources& s, float gain, float initialization, size_t n,
                   uint8_t* HWY_RESTRICT out) {
    const DI di;
    const DF df;
    const size_t lanes = hn::Lanes(di);
    const VF gainV = hn::Set(df, gain);
    const VF initializationV = hn::Set(df, initialization);
    const int32_t* HWY_RESTRICT fUp = s.lastField[UP];
    const int32_t* HWY_RESTRICT fDown = s.lastField[DOWN];
    const int32_t* HWY_RESTRICT fRight = s.lastField[RIGHT];
    const int32_t* HWY_RESTRICT fLeft = s.lastField[LEFT];
    const int32_t* HWY_RESTRICT lcUp = s.lastCamera[UP];
    const int32_t* HWY_RESTRICT lcDown = s.lastCamera[DOWN];
    const int32_t* HWY_RESTRICT lcRight = s.lastCamera[RIGHT];
    const int32_t* HWY_RESTRICT lcLeft = s.lastCamera[LEFT];
    const int32_t* HWY_RESTRICT lcCentre = s.lastCamera[CENTRE];
    const uint8_t* HWY_RESTRICT cUp = s.camera[UP];
    const uint8_t* HWY_RESTRICT cDown = s.camera[DOWN];
    const uint8_t* HWY_RESTRICT cRight = s.camera[RIGHT];
    const uint8_t* HWY_RESTRICT cLeft = s.camera[LEFT];
    const uint8_t* HWY_RESTRICT cCentre = s.camera[CENTRE];
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VF spread = spreadOf(fUp, fDown, fRight, fLeft, k, gainV);
        // The previous camera samples are camera bytes, so every term and partial sum of the
        // camera change is an integer of at most 5 x 255: exact in single precision, and the
        // integer sum is the float sum of the plain step's order.
        const VI change =
            hn::Add(hn::Add(hn::Add(changeAt(lcUp, cUp, k), changeAt(lcDown, cDown, k)),
                            hn::Add(changeAt(lcRight, cRight, k), changeAt(lcLeft, cLeft, k))),
                    changeAt(lcCentre, cCentre, k));
        const VF scaled = scaledChange(hn::Mul(hn::ConvertTo(df, change), initializationV));
        storeBytes(mode6Byte(hn::Add(spread, scaled)), out + k);
    }
    return k;
}

void SpreadSamples(int32_t mode, const SpreadSources& s, float gain, float initialization, size_t n,
                   uint8_t* out) {
    size_t k =
        mode == 5 ? spreadMode5(s, gain, n, out) : spreadMode6(s, gain, initialization, n, out);
    for (; k < n; ++k)
        out[k] = spreadSample(mode, s, k, gain, initialization);
}

void ClampToBytes(const int32_t* in, size_t n, uint8_t* out) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes)
        storeBytes(clampToByteV(hn::LoadU(di, in + k)), out + k);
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

} // namespace HWY_NAMESPACE
} // namespace kelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvane {
HWY_EXPORT(CentreSamples);
HWY_EXPORT(SpreadSamples);
HWY_EXPORT(WidenBytes);
HWY_EXPORT(ClampToBytes);
} // namespace kelvane

void centreSamples(int32_t mode, const uint8_t* camera, const int32_t* lastCamera, size_t n,
                   uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::CentreSamples)(mode, camera, lastCamera, n, out);
}

void spreadSamples(int32_t mode, const SpreadSources& sources, float gain, float initialization,
                   size_t n, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::SpreadSamples)(mode, sources, gain, initialization, n, out);
}

void widenBytes(const uint8_t* in, size_t n, int32_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::WidenBytes)(in, n, out);
}
void clampToBytes(const int32_t* in, size_t n, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(kelvane::ClampToBytes)(in, n, out);
}
#endif
