#pragma once
// The exact arithmetic of samples and coordinates, shared by the plain frame steps and the
// fast frame pipeline so that both compute the same bits.
//
// Samples and indices are 32-bit two's complement and wrap on overflow. C++ leaves signed
// overflow undefined, so every operation that can overflow goes through uint32_t, whose
// arithmetic wraps by definition; the conversion back to int32_t is modular (C++20, and
// what every C++17 compiler we build with does).
#include <algorithm>
#include <cstdint>

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// abs(INT32_MIN) does not fit and stays INT32_MIN, as the hardware's negation gives it.
inline int32_t wrapAbs(int32_t v) {
    return v < 0 ? wrapSub(0, v) : v;
}

// Remainder of the division truncated toward zero. A divisor of 0 leaves the dividend as it
// is, and -1 gives 0: neither INT32_MIN % -1 nor a division by zero is ever executed.
inline int32_t safeRemainder(int32_t v, int32_t divisor) {
    if (divisor == 0) return v;
    if (divisor == -1) return 0;
    return v % divisor;
}

// Float to integer, truncating toward zero. A value whose truncation does not fit in 32 bits,
// and NaN, become INT32_MIN: the range is checked on the float, so the conversion itself is
// always defined. (-2^31 is exact in single precision; 2^31 is the first value too large.)
inline int32_t truncateToInt32(float f) {
    if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<int32_t>(f);
    return INT32_MIN;
}

// The low byte rotated left by r. Amounts outside 0..7 are taken modulo 8, so the shift
// never reaches the width of the type.
inline int32_t rollLowByte(int32_t v, int32_t amount) {
    const uint32_t b = static_cast<uint32_t>(v) & 255u;
    const uint32_t r = static_cast<uint32_t>(amount) & 7u;
    return static_cast<int32_t>(((b << r) & 255u) | (b >> (8u - r)));
}

// v held to lower..upper, plus its distance from `lower` (modulo the span, at most 512)
// times `modulate`. The span and the distance wrap like every sample sum, so bounds far
// outside -512..512 give a defined (if odd) result instead of an overflow.
inline int32_t limitSample(int32_t v, int32_t lower, int32_t upper, int32_t modulate) {
    const int32_t limited = std::max(lower, std::min(v, upper));
    const int32_t span = std::min(wrapSub(upper, lower), 512);
    const int32_t divisor = span >= 2 ? span : 1;
    return wrapAdd(wrapMul(wrapSub(v, lower) % divisor, modulate), limited);
}

// Bounds 0 and 255 inclusive.
inline int32_t clampToByte(int32_t v) {
    return v >= 255 ? 255 : v <= 0 ? 0 : v;
}

// The edge mode's rule for one coordinate v along a side of `size` pixels:
// 0 clamps to the border, 1 wraps around, 2 mirrors below 0 and holds above size - 1, and any
// other mode passes v through.
inline int32_t edgeRule(int32_t mode, int32_t v, int32_t size) {
    switch (mode) {
    case 0: return v >= size - 1 ? size - 1 : v <= 0 ? 0 : v;
    case 1: return safeRemainder(wrapAdd(size, v), size);
    case 2: {
        // The remainder is of the signed v itself; only a side of one pixel would divide by 0.
        const int32_t held = safeRemainder(v, size - 1);
        return v >= size ? wrapSub(wrapAbs(v), held) : wrapAbs(v);
    }
    default: return v;
    }
}

// The rule, then a last clamp to the frame. Within the slider ranges the rule never leaves
// the frame, so the clamp changes no result there; for the coordinates that do leave it
// (pass-through edge modes, distances beyond the frame) it stands in the border pixel, so no
// index ever addresses memory outside the buffers.
inline int32_t edgeCoordinate(int32_t mode, int32_t v, int32_t size) {
    const int32_t mapped = edgeRule(mode, v, size);
    if (mapped > size - 1) return size - 1 < 0 ? 0 : size - 1;
    return mapped < 0 ? 0 : mapped;
}
