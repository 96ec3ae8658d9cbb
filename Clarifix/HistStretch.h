#pragma once
// The histogram stretch table: grey levels between the cut percentiles are spread linearly over
// the occupied range widened on both sides.
#include <cstdint>

namespace qelvar::Clarifix {

// From per-level fractions, with double running sums and threshold (double)cut x total.
void HistStretchTable(const float* fractions, float cut, float widening, int table[256]);
// From pixel counts, with running sums compared in single precision against total x cut.
void HistStretchTable(const uint32_t* counts, float cut, float widening, int table[256]);

}  // namespace qelvar::Clarifix
