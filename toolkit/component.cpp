/*
 * Keeps an ownership tree of components and tells interested ones when another goes away. An owner
 * holds its components in owned_, while freeNotifies_ holds two-way links to components outside
 * that ownership, and both sides must be kept in step. Creation, adoption and release go through
 * owned_ and end in Notification, which passes the notice on down the tree. The state_ flags steer
 * this: csLoading spreads from owner to owned until EndLoading, and csDestroying silences notices
 * from a tree being torn down.
 */
#include "toolkit/component.h"

#include <algorithm>

namespace corvelane {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ && owner_->Loading()) state_ |= csLoading;
}

TComponent::~TComponent() {
    // Set before anything else, so that owned components destroyed below find their owner
    // Destroying() and send it no notice.
    state_ |= csDestroying;
    // Derived parts are already gone at this point, so a partner's Notification may compare the
    // pointer but not use it as its former class.
    RemoveLinks();
    // Owned components go in reverse creation order, so that controls made
    // after their parent (and pointing at it) go first.
    while (!owned_.empty()) {
        // Moved out of owned_ before it dies, because its own destructor searches the owner's
        // list.
        std::unique_ptr<TComponent> last = std::move(owned_.back());
        owned_.pop_back();
        last.reset();
    }
    if (owner_) {
        TComponent* owner = owner_;
        owner_ = nullptr;
        // Destroyed directly rather than by its owner: the owner lets it go
        // without destroying it a second time.
        for (auto& p : owner->owned_)
            if (p.get() == this) {
                (void)p.release();
                break;
            }
        owner->owned_.erase(std::remove(owner->owned_.begin(), owner->owned_.end(), nullptr),
                            owner->owned_.end());
        if (!owner->Destroying()) owner->Notification(this, TOperation::opRemove);
    }
}

void TComponent::RemoveLinks() {
    std::vector<TComponent*> partners;
    // Swapped into a local list, so that a partner changing freeNotifies_ from its Notification
    // cannot disturb the loop.
    partners.swap(freeNotifies_);
    for (TComponent* partner : partners) {
        auto& list = partner->freeNotifies_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        partner->Notification(this, TOperation::opRemove);
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& c : owned_)
        if (!name.empty() && c->Name == name) return c.get();
    return nullptr;
}

void TComponent::Adopt(std::unique_ptr<TComponent> component) {
    if (!component) return;
    component->owner_ = this;
    if (Loading()) component->state_ |= csLoading;
    TComponent* raw = component.get();
    owned_.push_back(std::move(component));
    Notification(raw, TOperation::opInsert);
}

// Returns null for a component not owned here. Otherwise the caller becomes the owner, and
// free-notification links stay as they were.
std::unique_ptr<TComponent> TComponent::Release(TComponent* component) {
    auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& p) { return p.get() == component; });
    if (it == owned_.end()) return nullptr;
    std::unique_ptr<TComponent> result = std::move(*it);
    owned_.erase(it);
    result->owner_ = nullptr;
    Notification(component, TOperation::opRemove);
    return result;
}

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    auto& back = other->freeNotifies_;
    if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::BeginLoading() {
    state_ |= csLoading;
    for (const auto& c : owned_)
        c->BeginLoading();
}

void TComponent::EndLoading() {
    // Cleared before Loaded(), so a component made in that handler starts unmarked and the loop
    // below skips it.
    state_ &= ~unsigned(csLoading);
    Loaded();
    // A Loaded handler may create components; take the list as it is now.
    for (std::size_t i = 0; i < owned_.size(); ++i)
        if (owned_[i]->Loading()) owned_[i]->EndLoading();
}

void TComponent::Loaded() {}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove && Destroying()) return;
    for (const auto& c : owned_)
        if (c.get() != component) c->Notification(component, operation);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        state_ |= csDesigning;
    else
        state_ &= ~unsigned(csDesigning);
}

} // namespace corvelane
