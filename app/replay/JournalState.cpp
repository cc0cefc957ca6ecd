/*
 * Carries an Instrument's state into plain words or byte planes and back. captureState sets the
 * word order that isChainWellFormed checks and that applyField and applyChain read, so these four
 * have to agree. applyChain takes its counts from the words themselves, so they must have passed
 * isChainWellFormed first. The start part functions split 32-bit samples into byte planes and put
 * them together again, one plane a call.
 */
#include "JournalState.h"

#include <cstring>

#include "Instrument.h"

namespace replay {

namespace {

// Comparing bits rather than floats makes a NaN equal to itself and tells -0 from 0, so a state
// differs exactly when its words do.
uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Record parameters beyond these are no record the catalogue makes.
constexpr uint32_t maxParams = 16;

} // namespace

namespace {

// The last camera frame (parts 0..3) or the last field (4..7), and the byte of each sample.
const ofPixels_<int>& startSamples(const Instrument& app, uint32_t part) {
    return part < 4 ? app.lastCamera() : app.lastField();
}

} // namespace

void captureStartPart(const Instrument& app, uint32_t part, uint8_t* plane) {
    const ofPixels_<int>& samples = startSamples(app, part);
    // Part 6, for example, is the last field's third byte: 6 % 4 = 2, a shift of 16.
    const int shift = static_cast<int>(part % 4) * 8;
    const int32_t* data = samples.getData();
    for (size_t i = 0; i < samples.size(); ++i)
        plane[i] = static_cast<uint8_t>(static_cast<uint32_t>(data[i]) >> shift);
}

void applyStartPart(Instrument& app, uint32_t part, const uint8_t* plane) {
    ofPixels_<int>& samples = part < 4 ? app.lastCamera() : app.lastField();
    const int shift = static_cast<int>(part % 4) * 8;
    int32_t* data = samples.getData();
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t value = static_cast<uint32_t>(data[i]);
        // Replaces one byte and keeps the other three, so parts may come in any order, but a
        // sample is whole only after all four of its parts. Part 1 with plane byte 0xAA turns
        // 0x11223344 into 0x1122AA44.
        value = (value & ~(0xFFu << shift)) | (static_cast<uint32_t>(plane[i]) << shift);
        data[i] = static_cast<int32_t>(value);
    }
}

void captureState(const Instrument& app, std::vector<uint32_t>* words) {
    const FieldSettings field = app.fieldSettings();
    words->clear();
    words->push_back(static_cast<uint32_t>(field.inputMode));
    words->push_back(static_cast<uint32_t>(field.distance));
    words->push_back(static_cast<uint32_t>(field.edgeMode));
    words->push_back(bitsOf(field.initialization));
    words->push_back(bitsOf(field.transmission));
    words->push_back(static_cast<uint32_t>(app.chain().size()));
    for (const Effect& effect : app.chain()) {
        words->push_back(static_cast<uint32_t>(effect.kind));
        words->push_back(static_cast<uint32_t>(static_cast<int32_t>(effect.channels)));
        words->push_back(static_cast<uint32_t>(effect.intParams.size()));
        words->push_back(static_cast<uint32_t>(effect.floatParams.size()));
        for (const ofParameter<int>& p : effect.intParams) words->push_back(static_cast<uint32_t>(p.get()));
        for (const ofParameter<float>& p : effect.floatParams) words->push_back(bitsOf(p.get()));
    }
}

// Walks the records by their own counts and must end exactly at `count`. A single word 0 is the
// empty chain and passes.
bool isChainWellFormed(const uint32_t* chain, size_t count, std::string* problem) {
    if (count < 1) {
        *problem = "a chain without its length";
        return false;
    }
    const uint32_t records = chain[0];
    size_t at = 1;
    for (uint32_t r = 0; r < records; ++r) {
        if (count - at < 4) {
            *problem = "a chain shorter than its length";
            return false;
        }
        const uint32_t ints = chain[at + 2], floats = chain[at + 3];
        // The limits are tested first, so ints + floats is at most 32 and cannot wrap in the last
        // comparison.
        if (ints > maxParams || floats > maxParams || count - at - 4 < ints + floats) {
            *problem = "a chain record of impossible size";
            return false;
        }
        // A fresh Effect of this kind shows how many parameters it has. applyChain writes into
        // such an Effect by index, so the counts must match exactly.
        const Effect made(static_cast<EffectKind>(static_cast<int32_t>(chain[at])));
        if (made.intParams.size() != ints || made.floatParams.size() != floats) {
            *problem = "a chain record unlike its kind";
            return false;
        }
        at += 4 + ints + floats;
    }
    if (at != count) {
        *problem = "a chain longer than its length";
        return false;
    }
    return true;
}

void applyField(Instrument& app, const uint32_t* field) {
    app.setFieldSettings({static_cast<int32_t>(field[0]), static_cast<int32_t>(field[1]),
                          static_cast<int32_t>(field[2]), floatOf(field[3]), floatOf(field[4])});
}

void applyChain(Instrument& app, const uint32_t* chain, size_t count) {
    (void)count;
    std::vector<Effect> records;
    records.reserve(chain[0]);
    size_t at = 1;
    for (uint32_t r = 0; r < chain[0]; ++r) {
        Effect effect(static_cast<EffectKind>(static_cast<int32_t>(chain[at])));
        // Set from the word again, so the record holds the captured number whatever the
        // constructor stores.
        effect.kind = static_cast<int32_t>(chain[at]);
        effect.channels = static_cast<int32_t>(chain[at + 1]);
        const uint32_t ints = chain[at + 2], floats = chain[at + 3];
        at += 4;
        for (uint32_t i = 0; i < ints; ++i) effect.intParams[i] = static_cast<int32_t>(chain[at++]);
        for (uint32_t i = 0; i < floats; ++i) effect.floatParams[i] = floatOf(chain[at++]);
        records.push_back(std::move(effect));
    }
    // Handed over only when every record is built, so the app goes from the old chain to the new
    // one in a single call.
    app.replaceChain(std::move(records));
}

} // namespace replay
