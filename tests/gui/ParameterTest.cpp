// Parameter handles: copies share one value, assignment copies the value and announces it,
// setting never clamps, listeners run by priority.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ofParameter.h"
#include "ofParameterGroup.h"

namespace {

// Checks the two ways a parameter is passed on: copy construction gives a second handle to the
// same value object, while assignment writes the value into the target's own object and tells the
// target's listeners. The tests tell them apart by comparing internal objects and by changing one
// side and reading the other. Groups hold handles, so values are followed through them in the same
// way.
TEST(Parameter, ConstructionTakesNameValueMinMaxInThatOrder) {
    ofParameter<int> p("Value", 128, 0, 255);
    EXPECT_EQ(p.getName(), "Value");
    EXPECT_EQ(p.get(), 128);
    EXPECT_EQ(p.getMin(), 0);
    EXPECT_EQ(p.getMax(), 255);
}

TEST(Parameter, CopySharesTheValueObject) {
    ofParameter<int> a("Value", 1, 0, 10);
    // Despite the equals sign this is copy construction, so b joins a's value object.
    ofParameter<int> b = a;
    b = 7;
    EXPECT_EQ(a.get(), 7);
    b.setMax(3);
    EXPECT_EQ(a.getMax(), 3);
    EXPECT_EQ(a.getInternalObject(), b.getInternalObject());
}

TEST(Parameter, MoveIsACopy) {
    ofParameter<float> a("Gain", 0.5f, 0.0f, 1.0f);
    ofParameter<float> b = std::move(a);
    b = 0.25f;
    EXPECT_EQ(a.get(), 0.25f); // NOLINT(bugprone-use-after-move): the source still holds it
    EXPECT_EQ(a.getInternalObject(), b.getInternalObject());
    ofParameter<float> c("Other", 9.0f, 0.0f, 10.0f);
    // Move assignment acts like plain assignment: c keeps its own object and takes only the value
    // 0.25.
    c = std::move(b);
    EXPECT_NE(c.getInternalObject(), b.getInternalObject());
    EXPECT_EQ(c.get(), 0.25f);
}

TEST(Parameter, AssignmentCopiesTheValueAndNotifiesOnlyTheTarget) {
    ofParameter<int> source("Source", 5, 0, 10);
    ofParameter<int> target("Target", 1, 0, 3);
    std::vector<int> sourceHeard, targetHeard;
    source.addListener([&](int& v) { sourceHeard.push_back(v); });
    target.addListener([&](int& v) { targetHeard.push_back(v); });

    // The value 5 is above the target's maximum of 3 and stays 5, because assignment brings over
    // neither the bounds nor a clamp.
    target = source;

    EXPECT_EQ(target.get(), 5);
    EXPECT_EQ(target.getName(), "Target");
    EXPECT_EQ(target.getMax(), 3);
    EXPECT_NE(target.getInternalObject(), source.getInternalObject());
    EXPECT_EQ(targetHeard, std::vector<int>{5});
    EXPECT_TRUE(sourceHeard.empty());
    source = 2;
    EXPECT_EQ(target.get(), 5);
}

TEST(Parameter, SettingNeverClamps) {
    struct Case {
        int value;
    };
    for (const Case c : {Case{-1}, Case{256}, Case{-2147483647 - 1}, Case{2147483647}}) {
        ofParameter<int> p("Value", 128, 0, 255);
        p = c.value;
        EXPECT_EQ(p.get(), c.value);
        p.set(c.value);
        EXPECT_EQ(p.get(), c.value);
    }
    ofParameter<float> f("Value", 1.0f, -100.0f, 100.0f);
    f = 1000.5f;
    EXPECT_EQ(f.get(), 1000.5f);
}

TEST(Parameter, ListenersRunByPriorityThenRegistration) {
    ofParameter<int> p("Value", 0, 0, 10);
    std::string order;
    p.addListener([&](int&) { order += "a"; }, 300);
    p.addListener([&](int&) { order += "b"; }, 100);
    p.addListener([&](int&) { order += "c"; }); // the default, 200
    p.addListener([&](int&) { order += "d"; }, 100);
    p.addListener([&](int&) { order += "e"; }, 200);
    p = 1;
    // Lower numbers run first, and equal ones in order of registration: b and d at 100, c and e at
    // 200, a at 300.
    EXPECT_EQ(order, "bdcea");
}

TEST(Parameter, RemovedListenerIsNotCalledAgainEvenMidNotification) {
    ofParameter<int> p("Value", 0, 0, 10);
    int laterCalls = 0;
    // Captured by reference because the id is known only after the second listener has been added.
    // The first listener runs at 100 and removes the other before its turn at 200.
    int later = 0;
    const int first = p.addListener([&](int&) { p.removeListener(later); }, 100);
    later = p.addListener([&](int&) { ++laterCalls; }, 200);
    p = 1;
    EXPECT_EQ(laterCalls, 0);
    p.removeListener(first);
    int counted = 0;
    p.addListener([&](int&) { ++counted; });
    p = 2;
    EXPECT_EQ(counted, 1);
}

TEST(Parameter, HandleOutlivesItsSource) {
    ofParameter<int> kept;
    {
        ofParameter<int> source("Channels", 7, 0, 7);
        kept = source; // assignment: kept has its own value object
        ofParameter<int> shared(source);
        // Drops the object kept had and joins the one that source and shared use. That makes three
        // handles; two end with the block, so the use count is 1 afterwards.
        kept.makeReferenceTo(shared);
    }
    EXPECT_EQ(kept.getName(), "Channels");
    EXPECT_EQ(kept.get(), 7);
    EXPECT_EQ(kept.useCount(), 1);
    kept = 3;
    EXPECT_EQ(kept.get(), 3);
}

TEST(Parameter, ListenerMayDropTheLastHandle) {
    auto owner = std::make_unique<ofParameter<int>>("Value", 0, 0, 10);
    int calls = 0;
    // Destroys the very handle whose set() is running. The listener at 200 must still get its
    // call.
    owner->addListener([&](int&) { owner.reset(); }, 100);
    owner->addListener([&](int&) { ++calls; }, 200);
    // A plain pointer is used for the call because owner becomes null in the middle of it.
    ofParameter<int>* raw = owner.get();
    raw->set(4); // the value object must survive the whole announcement
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(ParameterGroup, AddStoresHandlesThatShareValuesInOrder) {
    ofParameter<int> channels("Channels", 7, 0, 7);
    ofParameter<float> gain("Value", 1.0f, -100.0f, 100.0f);
    ofParameterGroup inner;
    inner.setName("0 - MULTIPLY");
    inner.add(channels);
    inner.add(gain);
    ofParameterGroup outer;
    outer.setName("Effect-chain");
    outer.add(inner);

    ASSERT_EQ(outer.size(), 1u);
    // std::get throws if the entry holds another type, so this also checks what kind of entry was
    // stored.
    const auto& nested = std::get<ofParameterGroup>(outer[0]);
    EXPECT_EQ(nested.getName(), "0 - MULTIPLY");
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(std::get<ofParameter<int>>(nested[0]).getInternalObject(),
              channels.getInternalObject());
    ofParameter<float> handle = std::get<ofParameter<float>>(nested[1]);
    handle.set(2.5f);
    EXPECT_EQ(gain.get(), 2.5f);

    ofParameterGroup copy = outer;
    // A copied group shares its contents with the original, so clearing the copy empties outer
    // too.
    copy.clear();
    EXPECT_EQ(outer.size(), 0u);
}

} // namespace
