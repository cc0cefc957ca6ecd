#pragma once
// A synchronous change announcement: listeners run on the thread that raised it, in the order
// of their priority, then of registration.
#include <algorithm>
#include <functional>
#include <vector>

template <class T> class ofEvent {
  public:
    static constexpr int defaultPriority = 200;

    // Returns a token for remove().
    int add(std::function<void(T&)> listener, int priority = defaultPriority) {
        const int token = ++lastToken_;
        auto at = std::upper_bound(listeners_.begin(), listeners_.end(), priority,
                                   [](int p, const Entry& e) { return p < e.priority; });
        listeners_.insert(at, Entry{token, priority, std::move(listener)});
        return token;
    }
    void remove(int token) {
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [token](const Entry& e) { return e.token == token; }),
                         listeners_.end());
    }
    // A listener may add or remove listeners: it runs over a copy of the list.
    void notify(T& value) {
        if (listeners_.empty()) return;
        std::vector<Entry> snapshot = listeners_;
        for (Entry& e : snapshot) e.call(value);
    }
    size_t size() const { return listeners_.size(); }

  private:
    struct Entry {
        int token;
        int priority;
        std::function<void(T&)> call;
    };
    std::vector<Entry> listeners_;
    int lastToken_ = 0;
};
