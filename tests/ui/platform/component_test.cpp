// Components: ownership, the loading protocol and the removal notification.

#include <gtest/gtest.h>

#include "toolkit/component.h"

namespace corvelane {
namespace {

// Records destruction, loading and removal events in one shared journal and compares it with the
// expected order. Probe writes a line from each hook it overrides, and the tests trigger those
// hooks by leaving a scope, ending a load or releasing a child. The journal outlives each test, so
// every test clears it before it makes a Probe.
std::vector<std::string> journal;

class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name) : TComponent(owner) { Name = std::move(name); }
    ~Probe() override { journal.push_back("destroy " + Name); }
    TComponent* watched = nullptr;
    bool loadingWhenMade = false;

protected:
    void Loaded() override { journal.push_back("loaded " + Name + (Loading() ? " (still loading)" : "")); }
    // The sender may already be past its derived destructor, so only TComponent members such as
    // Name can be read here. Clearing watched drops the pointer before it dangles.
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == TOperation::opRemove && c == watched) {
            journal.push_back(Name + " hears " + c->Name + " go");
            watched = nullptr;
        }
    }
};

TEST(Component, OwnerDestroysWhatItOwnsInReverseOrder) {
    journal.clear();
    {
        Probe owner(nullptr, "owner");
        owner.Make<Probe>("a");
        owner.Make<Probe>("b");
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.FindComponent("b")->Owner(), &owner);
        EXPECT_EQ(owner.FindComponent("c"), nullptr);
    }
    // The owner's line comes first because its destructor body runs before the base class frees
    // the children.
    EXPECT_EQ(journal, (std::vector<std::string>{"destroy owner", "destroy b", "destroy a"}));
}

TEST(Component, LoadedRunsAfterTheWholeLayoutOwnerFirst) {
    journal.clear();
    Probe owner(nullptr, "form");
    // Loading has to begin before the children are made, since they take on the loading state as
    // they join.
    owner.BeginLoading();
    Probe* a = owner.Make<Probe>("a");
    EXPECT_TRUE(a->Loading());
    owner.Make<Probe>("b");
    EXPECT_TRUE(journal.empty());
    owner.EndLoading();
    // No entry carries the "(still loading)" suffix, so the flag is already down when each Loaded
    // runs.
    EXPECT_EQ(journal, (std::vector<std::string>{"loaded form", "loaded a", "loaded b"}));
    EXPECT_FALSE(a->Loading());
    journal.clear();
}

TEST(Component, FreeNotificationTellsThePartnerOfARemoval) {
    journal.clear();
    Probe a(nullptr, "a");
    {
        Probe b(nullptr, "b");
        a.watched = &b;
        b.FreeNotification(&a);
    }
    // The partner hears of it once the component's own destructor has run.
    EXPECT_EQ(journal, (std::vector<std::string>{"destroy b", "a hears b go"}));
    EXPECT_EQ(a.watched, nullptr);

    // Siblings of one owner hear of each other's removal without asking.
    journal.clear();
    Probe owner(nullptr, "owner");
    Probe* x = owner.Make<Probe>("x");
    Probe* y = owner.Make<Probe>("y");
    x->watched = y;
    // Release sends the notification and hands over ownership, then reset destroys y. Hence x
    // hears of it before the destructor line, the reverse of the case above.
    owner.Release(y).reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"x hears y go", "destroy y"}));
    journal.clear();
}

} // namespace
} // namespace corvelane
