#pragma once
// TComponent: the root of everything a form holds. A component has an owner,
// which destroys it; it has a loading state while its form builds its layout,
// gets Loaded() once the whole layout is read, and can ask another component
// to tell it when that one goes away (FreeNotification).

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace corvelane {

enum TComponentStateFlag : unsigned {
    csLoading = 1,
    csReading = 2,
    csDesigning = 4,
    csDestroying = 8,
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    std::string Name;
    int Tag = 0;

    unsigned ComponentState() const { return state_; }
    bool Loading() const { return (state_ & csLoading) != 0; }
    bool Designing() const { return (state_ & csDesigning) != 0; }
    bool Destroying() const { return (state_ & csDestroying) != 0; }

    int ComponentCount() const { return static_cast<int>(owned_.size()); }
    TComponent* Components(int index) const { return owned_.at(static_cast<std::size_t>(index)).get(); }
    TComponent* FindComponent(const std::string& name) const;

    // Makes a component owned by this one: it is destroyed with its owner, in
    // the reverse order of creation.
    template <class T, class... Args> T* Make(Args&&... args) {
        auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
        T* raw = component.get();
        Adopt(std::move(component));
        return raw;
    }
    // Takes ownership of a component created elsewhere with this owner.
    void Adopt(std::unique_ptr<TComponent> component);
    // Gives up ownership of a component (it keeps its Owner() pointer cleared).
    std::unique_ptr<TComponent> Release(TComponent* component);

    // Asks other to call Notification(this, opRemove) on this component's
    // behalf when it is destroyed; the link is two-way.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // The layout reading protocol: BeginLoading marks this component and every
    // owned one as loading; EndLoading clears the mark and calls Loaded on
    // each, owner first, then owned components in creation order.
    void BeginLoading();
    void EndLoading();

    std::string ClassName() const override { return "TComponent"; }

protected:
    virtual void Loaded();
    // Called on every owned component and every free-notification partner
    // when a component is inserted into or removed from this one's world.
    virtual void Notification(TComponent* component, TOperation operation);
    void SetDesigning(bool value);

private:
    void RemoveLinks();
    TComponent* owner_ = nullptr;
    unsigned state_ = 0;
    std::vector<std::unique_ptr<TComponent>> owned_;
    std::vector<TComponent*> freeNotifies_;
};

} // namespace corvelane
