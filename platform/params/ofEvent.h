#pragma once
// A synchronous change announcement: listeners run on the thread that raised it, in the order
// of their priority (lower first), then of registration.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

template <class T> class ofEvent {
  public:
    static constexpr int defaultPriority = 200;

    // Returns a token for remove().
    int add(std::function<void(T&)> listener, int priority = defaultPriority) {
        const int token = ++lastToken_;
        auto at = std::upper_bound(listeners_.begin(), listeners_.end(), priority,
                                   [](int p, const EntryPtr& e) { return p < e->priority; });
        listeners_.insert(at, std::make_shared<Entry>(Entry{token, priority, false,
                                                            std::move(listener)}));
        return token;
    }
    // A listener removed while a notification runs is not called later in that notification.
    void remove(int token) {
        auto gone = [token](const EntryPtr& e) { return e->token == token; };
        for (EntryPtr& e : listeners_)
            if (gone(e)) e->removed = true;
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), gone),
                         listeners_.end());
    }
    // A listener may add or remove listeners, or let the event itself go: the call runs over
    // a snapshot that keeps each entry alive.
    void notify(T& value) {
        if (listeners_.empty()) return;
        std::vector<EntryPtr> snapshot = listeners_;
        for (const EntryPtr& e : snapshot)
            if (!e->removed) e->call(value);
    }
    size_t size() const { return listeners_.size(); }

  private:
    struct Entry {
        int token;
        int priority;
        bool removed;
        std::function<void(T&)> call;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    std::vector<EntryPtr> listeners_;
    int lastToken_ = 0;
};
