// Test helper: counts the allocations of the whole test program. Linking
// allocation_count.cpp into a test program replaces its global operator new
// and delete (so it belongs to that one program alone); allocations_during
// says how many allocations a piece of code made.
#ifndef FLYOVER_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define FLYOVER_TESTS_SUPPORT_ALLOCATION_COUNT_H

namespace testing_support {

void start_counting_allocations();
// The allocations since start_counting_allocations().
long stop_counting_allocations();

template <typename F>
long allocations_during(F body) {
    start_counting_allocations();
    body();
    return stop_counting_allocations();
}

}  // namespace testing_support

#endif
