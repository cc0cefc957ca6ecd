#pragma once
// The state a frame is computed from besides its camera frame: the field's settings and the
// chain, as plain 32-bit words (floats by their bits), so two states compare exactly and a
// journal can carry one. Values are taken as the frame reads them: after clamping, modulation
// and anything else that set them.
#include <cstdint>
#include <string>
#include <vector>

class Instrument;

namespace replay {

// Words 0..4: input mode, distance, edge mode, initialization, transmission.
constexpr size_t fieldWords = 5;

// The whole state into *words (its capacity reused: no allocation once it is large enough).
// After the field words: the record count, then per record its kind, channel mask, number
// of whole-number and of float parameters, and their values.
void captureState(const Instrument& app, std::vector<uint32_t>* words);

// Whether the chain part (from word fieldWords on) is well formed, for a journal's check.
bool isChainWellFormed(const uint32_t* chain, size_t count, std::string* problem);

// Sets the field's settings as they were captured, without the sliders' clamp.
void applyField(Instrument& app, const uint32_t* field);
// Part `part` (0..7, see startParts) of the field the next frame reads from the frames before
// it, into `plane` (width x height x 3 bytes); and set back from it.
void captureStartPart(const Instrument& app, uint32_t part, uint8_t* plane);
void applyStartPart(Instrument& app, uint32_t part, const uint8_t* plane);

// Replaces the chain by the one captured (well formed, see above), as a preset does.
void applyChain(Instrument& app, const uint32_t* chain, size_t count);

} // namespace replay
