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

// truncateToInt32 per lane: NaN and values whose truncation leaves 32 bits give INT32_MIN.
HWY_INLINE VI truncateV(VF f) {
    const DF df;
    const DI di;
    const auto inRange =
        hn::And(f >= hn::Set(df, -2147483648.0f), f < hn::Set(df, 2147483648.0f));
    return hn::IfThenElse(hn::RebindMask(di, inRange), hn::ConvertTo(di, f),
                          hn::Set(di, INT32_MIN));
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
        case 1: v = hn::Xor(hn::And(lc, lowByte), c); break;
        case 2: v = hn::And(hn::And(lc, lowByte), c); break;
        case 3: v = hn::Or(hn::And(lc, lowByte), c); break;
        default: v = clampToByteV(wrapAbsV(hn::Sub(lc, c))); break;
        }
        storeBytes(v, out + k);
    }
    for (; k < n; ++k) out[k] = centreSample(mode, camera[k], lastCamera[k]);
}

void SpreadSamples(int32_t mode, const SpreadSources& s, float gain, float initialization,
                   size_t n, uint8_t* out) {
    const DI di;
    const DF df;
    const size_t lanes = hn::Lanes(di);
    const VF gainV = hn::Set(df, gain);
    const VF initializationV = hn::Set(df, initialization);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const VI sum = hn::Add(hn::Add(hn::Add(hn::LoadU(di, s.lastField[UP] + k),
                                               hn::LoadU(di, s.lastField[DOWN] + k)),
                                       hn::LoadU(di, s.lastField[RIGHT] + k)),
                               hn::LoadU(di, s.lastField[LEFT] + k));
        const VF spread = hn::Mul(gainV, hn::ConvertTo(df, sum));
        VI v;
        if (mode == 5) {
            const VI change = hn::Sub(hn::LoadU(di, s.lastCamera[CENTRE] + k),
                                      loadBytes(s.camera[CENTRE] + k));
            v = clampToByteV(wrapAbsV(truncateV(hn::Add(hn::ConvertTo(df, change), spread))));
        } else {
            // One rounding per step, in the plain step's order: never reassociated or fused.
            VF change = hn::Sub(hn::ConvertTo(df, hn::LoadU(di, s.lastCamera[UP] + k)),
                                hn::ConvertTo(df, loadBytes(s.camera[UP] + k)));
            for (int32_t p = DOWN; p <= CENTRE; ++p) {
                change = hn::Add(change, hn::ConvertTo(df, hn::LoadU(di, s.lastCamera[p] + k)));
                change = hn::Sub(change, hn::ConvertTo(df, loadBytes(s.camera[p] + k)));
            }
            const VI scaled = wrapAbsV(truncateV(hn::Mul(change, initializationV)));
            v = clampToByteV(truncateV(hn::Add(spread, hn::ConvertTo(df, scaled))));
        }
        storeBytes(v, out + k);
    }
    for (; k < n; ++k) out[k] = spreadSample(mode, s, k, gain, initialization);
}

void WidenBytes(const uint8_t* in, size_t n, int32_t* out) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    size_t k = 0;
    for (; k + lanes <= n; k += lanes) hn::StoreU(loadBytes(in + k), di, out + k);
    for (; k < n; ++k) out[k] = in[k];
}

} // namespace HWY_NAMESPACE
} // namespace kelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvane {
HWY_EXPORT(CentreSamples);
HWY_EXPORT(SpreadSamples);
HWY_EXPORT(WidenBytes);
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
#endif
