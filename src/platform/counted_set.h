// Shared by both backends: a set of values in force for the whole process and replaced whole. A
// call takes a counted reference to the set in force and keeps reading it while a new one comes
// in force; the last reference frees a replaced set. Set has a member
// `mutable std::atomic<long> references`, 1 when it is put in force.
#ifndef MULTILANG_PLATFORM_COUNTED_SET_H
#define MULTILANG_PLATFORM_COUNTED_SET_H

#include "platform/platform.h"

#include <atomic>

namespace ml {
namespace platform {

template <class Set>
class CountedSetInForce {
public:
    // The set in force with a reference taken, or null while none is: one atomic read then.
    const Set* Take() {
        if (!m_set.load(std::memory_order_acquire)) return nullptr;
        ProcessLockHold lock;
        Set* set = m_set.load(std::memory_order_relaxed);
        if (set) set->references.fetch_add(1, std::memory_order_relaxed);
        return set;
    }
    // Puts set in force (null: none); the set it replaces goes with its last reference.
    void Put(Set* set) {
        Set* old;
        {
            ProcessLockHold lock;
            old = m_set.exchange(set, std::memory_order_acq_rel);
        }
        if (old) Release(old);
    }
    // At unload, when no call is under way: takes no lock, which a thread ended at process exit
    // may have held.
    void PutNoneAtUnload() {
        if (Set* set = m_set.exchange(nullptr, std::memory_order_acq_rel)) Release(set);
    }
    static void Release(const Set* set) {
        if (set->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete set;
    }

private:
    std::atomic<Set*> m_set{nullptr};
};

}  // namespace platform
}  // namespace ml

#endif
