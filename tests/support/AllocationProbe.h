#pragma once

#include <cstddef>
#include <cstdint>

namespace rastero {

// While a probe lives, every allocation through operator new is counted, and the ones it picks
// fail (nothrow forms return null, the others throw): those of at least a given size, or the one
// made at a given place in the count. Only for test programs that link AllocationProbe.cpp, which
// replaces the global allocation functions. Allocations the C library makes with malloc (its file
// streams, for one) are not seen.
class AllocationProbe {
public:
    // Picks the allocation numbered `index`, 0 being the first one made under the probe.
    struct Only {
        std::size_t index;
    };

    // Fails every allocation of at least `failFrom` bytes.
    explicit AllocationProbe(std::size_t failFrom = SIZE_MAX);
    // Fails that one allocation and lets every other one through.
    explicit AllocationProbe(Only only);
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Allocations asked for since the probe was made, failed ones included.
    std::size_t Count() const;
    // Whether an allocation was made to fail.
    bool Failed() const;
};

}  // namespace rastero
