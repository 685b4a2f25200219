// The bytes a test program holds through operator new, for tests that bound
// what a piece of work allocates. Only a program that links
// AllocationPeak.cpp counts (it replaces the global operator new and delete).
#pragma once

#include <cstddef>

namespace qbtest {

// Starts a measurement from the bytes held now.
void ResetAllocationPeak();
// The most bytes held at any moment since the last reset, above those held
// at the reset.
std::size_t AllocationPeak();

}  // namespace qbtest
