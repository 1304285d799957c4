// One shared value per type, registered once and looked up from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace mirelda::platform {

class StateRegistry {
  public:
    // Registers `value` unless a value of this type is registered already, in
    // which case the new value is dropped and false is returned.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(m_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <typename T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(m_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex m_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace mirelda::platform
