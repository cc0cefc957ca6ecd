/*
 * Each request reduces the chain to steps and channel masks and compares them with a stored
 * snapshot; a mismatch rewrites the snapshot and rebuilds the one table object in place, so
 * earlier references see the new contents.
 */
#include "ChainTableCache.h"

#include <cstring>

namespace {

// Factors compare by their bits: -0 and 0, or two NaNs, are not taken for one another.
bool sameStep(const EffectStep& a, const EffectStep& b) {
    // Fields a kind does not use keep effectStep's defaults, so comparing them all reports no
    // false change.
    return a.kind == b.kind && a.value == b.value && a.upper == b.upper &&
           a.modulate == b.modulate && std::memcmp(&a.factor, &b.factor, sizeof(float)) == 0;
}

} // namespace

ChainTableCache::ChainTableCache() : tables_(std::make_unique<ChainTables>()) {
    records_.reserve(effectChainLimit);
}

ChainTableCache::~ChainTableCache() = default;

bool ChainTableCache::builtFrom(const std::vector<Effect>& chain) const {
    // An empty chain matches the initial empty records_, so only builds_ forces its first build.
    if (builds_ == 0 || chain.size() != records_.size()) return false;
    for (size_t i = 0; i < chain.size(); ++i) {
        const Record& record = records_[i];
        if (chain[i].channels != record.channels || !sameStep(effectStep(chain[i]), record.step))
            return false;
    }
    return true;
}

const ChainTables& ChainTableCache::tablesOf(const std::vector<Effect>& chain) {
    if (builtFrom(chain)) return *tables_;
    // Clearing keeps the reserved capacity.
    records_.clear();
    for (const Effect& effect : chain)
        records_.push_back({effectStep(effect), effect.channels});
    buildChainTables(chain, *tables_);
    ++builds_;
    return *tables_;
}
