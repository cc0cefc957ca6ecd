/*
 * Keeps a last-seen number for each watched value and reports the ones that differ now. look()
 * first compares the chain's records with the pointers stored at the last rebuild and rebuilds the
 * entries when they differ, then reads every entry once. Slider entries share the parameters'
 * value objects, while the kind, count and panel entries read the instrument itself. The changes
 * handed out point at address strings inside the entries, so they must be used before a later look
 * rebuilds them.
 */
#include "ChangeWatch.h"

#include "AddressSpace.h"

namespace control {

namespace {

// What identifies a record at a position: its value objects (a swap exchanges them).
const void* identity(const Effect& effect) {
    // The pointer to the shared value object stands for the record; a record without integer or
    // float parameters is told by its channels instead.
    if (!effect.intParams.empty()) return effect.intParams[0].getInternalObject();
    if (!effect.floatParams.empty()) return effect.floatParams[0].getInternalObject();
    return effect.channels.getInternalObject();
}

// Position 2 with leaf "value" gives "/kelvane/chain/2/value".
std::string recordAddress(size_t position, const char* leaf) {
    return std::string(addressRoot) + "chain/" + std::to_string(position) + "/" + leaf;
}

} // namespace

bool ChangeWatch::sameShape(const Instrument& app) const {
    // Two pointers are stored per record, so a chain of 3 needs 6. Checking the size first keeps
    // the indexing below in range.
    if (!built_ || shape_.size() != app.chain().size() * 2) return false;
    for (size_t i = 0; i < app.chain().size(); ++i) {
        // Both pointers count, because the entries refer to the channels as well as to the other
        // parameters: either one replaced would leave an entry reading an old value.
        if (shape_[2 * i] != identity(app.chain()[i]) ||
            shape_[2 * i + 1] != app.chain()[i].channels.getInternalObject())
            return false;
    }
    return true;
}

void ChangeWatch::rebuild(const Instrument& app) {
    // Field values keep their last state: only the chain's entries are new.
    std::vector<Entry> kept;
    // Moved with their last value, so an edit of the chain does not report unchanged field sliders
    // again.
    for (Entry& entry : entries_)
        if (!entry.inChain) kept.push_back(std::move(entry));
    if (kept.empty()) {
        for (const AddressName& field : fieldAddresses) {
            Entry entry;
            entry.address = std::string(addressRoot) + field.name;
            ofxBaseGui* control = findControl(app, entry.address);
            const auto* i = dynamic_cast<const ofxSlider<int>*>(control);
            const auto* f = dynamic_cast<const ofxSlider<float>*>(control);
            // A null control fails both casts too, so an address that finds nothing gets no entry.
            if (!i && !f) continue;
            entry.source = i ? Source::intParameter : Source::floatParameter;
            // The entry shares the slider's value from here on, so a look reads it without finding
            // the control again.
            if (i) entry.intValue.makeReferenceTo(i->getParameter());
            if (f) entry.floatValue.makeReferenceTo(f->getParameter());
            kept.push_back(std::move(entry));
        }
        Entry panels;
        panels.address = std::string(addressRoot) + "panels";
        panels.source = Source::panels;
        kept.push_back(std::move(panels));
        Entry count;
        count.address = std::string(addressRoot) + "chain/count";
        count.source = Source::count;
        kept.push_back(std::move(count));
    }
    entries_ = std::move(kept);
    shape_.clear();
    for (size_t i = 0; i < app.chain().size(); ++i) {
        const Effect& effect = app.chain()[i];
        shape_.push_back(identity(effect));
        shape_.push_back(effect.channels.getInternalObject());
        Entry kind;
        kind.address = recordAddress(i, "kind");
        kind.source = Source::kind;
        kind.record = i;
        kind.inChain = true;
        entries_.push_back(std::move(kind));
        Entry channels;
        channels.address = recordAddress(i, "channels");
        channels.source = Source::intParameter;
        channels.inChain = true;
        channels.intValue.makeReferenceTo(effect.channels);
        entries_.push_back(std::move(channels));
        for (const ofParameter<int>& p : effect.intParams) {
            Entry entry;
            entry.inChain = true;
            // A label with no address name leaves the address empty, and look() then reports
            // nothing for the entry.
            if (const char* leaf = recordLeafOf(p.getName())) entry.address = recordAddress(i, leaf);
            entry.source = Source::intParameter;
            entry.intValue.makeReferenceTo(p);
            entries_.push_back(std::move(entry));
        }
        for (const ofParameter<float>& p : effect.floatParams) {
            Entry entry;
            entry.inChain = true;
            if (const char* leaf = recordLeafOf(p.getName())) entry.address = recordAddress(i, leaf);
            entry.source = Source::floatParameter;
            entry.floatValue.makeReferenceTo(p);
            entries_.push_back(std::move(entry));
        }
    }
    built_ = true;
}

void ChangeWatch::look(const Instrument& app, std::vector<Change>* changes) {
    changes->clear();
    shapeChanged_ = !sameShape(app);
    // This has to come before the reading: a kind entry indexes the chain by its stored position,
    // which is only good for the chain it was built from.
    if (shapeChanged_) rebuild(app);
    if (changes->capacity() < entries_.size()) changes->reserve(entries_.size());
    for (Entry& entry : entries_) {
        double now = 0;
        switch (entry.source) {
        case Source::intParameter: now = entry.intValue.get(); break;
        case Source::floatParameter: now = entry.floatValue.get(); break;
        case Source::panels: now = app.panelsShown() ? 1 : 0; break;
        case Source::count: now = static_cast<double>(app.chain().size()); break;
        case Source::kind: now = app.chain()[entry.record].kind; break;
        }
        // A fresh entry is reported even when its value is 0, which equals the initial last value.
        if (!entry.fresh && now == entry.last) continue;
        entry.fresh = false;
        entry.last = now;
        if (entry.address.empty()) continue;
        Change change{&entry.address, {}, false};
        switch (entry.source) {
        case Source::floatParameter:
            change.value = ControlArg::real(now);
            change.isSlider = true;
            break;
        // Compared as a number but reported as the record's name.
        case Source::kind: change.value = ControlArg::string(app.chain()[entry.record].name); break;
        case Source::intParameter: change.isSlider = true; [[fallthrough]];
        default: change.value = ControlArg::integer(static_cast<long long>(now)); break;
        }
        changes->push_back(std::move(change));
    }
}

} // namespace control
