// The budget's rule on failures: after a run of failed attempts since the
// last disc, no attempt is made, until a disc is entered again.
#include "escape/certificate/search/search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "escape/certificate/interiors.h"
#include "escape/certificate/proof/proof.h"
#include "escape/reference.h"

namespace {

TEST(Budget, NoAttemptAfterARunOfFailuresUntilTheNextDisc)
{
    // The rabbit's root, a state of its basin, and a disc far from it, so
    // that the state is not decided without an attempt.
    const double cReal = -0.125;
    const double cImag = 0.649519052838329;
    auto interiors = std::make_unique<CertifiedInteriors>();
    startCertifiedInteriors(*interiors, cReal, cImag, 1 << 20, false);
    double x = 0;
    double y = 0;
    for (int i = 0; i < 4096; ++i) {
        plainStep(x, y, x * x, y * y, cReal, cImag);
    }
    addCertifiedDisc(*interiors, 1.5, 1.0, 0x1p-10);
    ASSERT_FALSE(inCertifiedDiscSoon(*interiors, x, y));
    struct Case {
        int64_t failedInARow;
        bool attempted;
    };
    for (const Case c : {Case{255, true}, Case{256, false}, Case{1000, false}}) {
        interiors->failedAttempts = interiors->failedAtLastDisc + c.failedInARow;
        const int64_t before = interiors->attempts;
        const bool certified = certifyWithinBudget(*interiors, x, y, 0);
        EXPECT_EQ(interiors->attempts > before, c.attempted) << c.failedInARow << " in a row";
        if (!c.attempted) {
            EXPECT_FALSE(certified);
        }
    }
    // A disc entered ends the run.
    interiors->failedAttempts = interiors->failedAtLastDisc + 256;
    addCertifiedDisc(*interiors, -1.5, 1.0, 0x1p-10);
    const int64_t before = interiors->attempts;
    certifyWithinBudget(*interiors, x, y, 0);
    EXPECT_GT(interiors->attempts, before);
}

}  // namespace
