#pragma once
// The effect chain's tables, built again only when the chain's operations change. A frame
// compares each record's operation and channel mask with those the tables were built from,
// which costs far less than building them (768 entries through every record, then their byte
// planes). A slider edit or a modulated value is a change like any other.
#include <cstdint>
#include <memory>
#include <vector>

#include "Effect.h"
#include "FramePipeline.h"

class ChainTableCache {
  public:
    ChainTableCache();
    ~ChainTableCache();
    ChainTableCache(const ChainTableCache&) = delete;
    ChainTableCache& operator=(const ChainTableCache&) = delete;

    // The tables of `chain`. Allocates nothing for chains of up to effectChainLimit records.
    const ChainTables& tablesOf(const std::vector<Effect>& chain);
    // How many times the tables were built, for the tests.
    int64_t builds() const { return builds_; }

  private:
    struct Record {
        EffectStep step;
        int32_t channels;
    };
    bool builtFrom(const std::vector<Effect>& chain) const;

    std::vector<Record> records_; // what the tables were built from
    std::unique_ptr<ChainTables> tables_;
    int64_t builds_ = 0; // none yet: the tables hold nothing
};
