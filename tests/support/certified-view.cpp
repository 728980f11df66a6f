/*
 * Computes one view twice, with the reference loop and then with the engine under mirror,
 * certificates and verification, and records each kind of disagreement as a failure of the calling
 * test. The certificate counters are read back from the EscapeMemory the engine worked in, so they
 * are taken after the computation and before that memory goes.
 */
#include "support/certified-view.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "escape/certificate/interiors.h"
#include "escape/reference.h"
#include "picture/matrix.h"
#include "support/compute-escape.h"

CertifiedViewCounts expectCertifiedViewMatchesThePlainLoop(const EscapeView& view, const char* name)
{
    Matrix expected;
    createMatrix(expected, view.size);
    const Statistics reference = computeEscapeReference(view, expected.rowTable.get());
    EscapeMemory memory;
    if (createEscapeMemory(memory, view.size) != 1) {
        // ADD_FAILURE and a plain return stand in for a fatal assertion, which cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << name << ": no memory for the view";
        return {};
    }
    Matrix got;
    createMatrix(got, view.size);
    const Statistics statistics =
        computeEscape(dispatchedKernel(), view, memory, got.rowTable.get(), nullptr,
                      EscapeOptions{.useMirror = true, .useCertificates = true, .verifyCertificates = true});
    EXPECT_EQ(statistics.maxIterations, reference.maxIterations) << name;
    EXPECT_EQ(statistics.unlimitedRecursion, reference.unlimitedRecursion) << name;
    const size_t entries = static_cast<size_t>(view.size) * static_cast<size_t>(view.size);
    size_t differing = 0;
    for (size_t i = 0; i < entries; ++i) {
        // The increment runs just for differing entries, so the first is reported with both counts
        // and later ones are merely counted.
        if (got.block[i] != expected.block[i] && differing++ == 0) {
            ADD_FAILURE() << name << ": entry " << i << " is " << got.block[i] << ", the plain loop's "
                          << expected.block[i];
        }
    }
    EXPECT_EQ(differing, 0u) << name << ": entries that differ";
    const CertifiedInteriors& interiors = *memory.interiors;
    return {.discs = interiors.discCount,
            .parabolicDiscs = interiors.parabolicDiscs,
            .failedAttempts = interiors.failedAttempts,
            .decided = interiors.decided,
            .realAxisDecided = interiors.realAxisDecided};
}
