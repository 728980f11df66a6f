// The lanes' comparison by arithmetic against the comparison itself: it may
// say a <= b only where that holds, and says it wherever it holds but for
// two equal infinities. A lane's certificate stands on it.
#include "escape/certificate/proof/vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

const double infinity = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double smallest = std::numeric_limits<double>::denorm_min();

// Values whose differences take every sign, round to every kind of double
// (zero, subnormal, overflow to infinity) and give NaNs of either sign.
const std::vector<double> values = {
    0.0, -0.0, smallest, -smallest, 2 * smallest, std::numeric_limits<double>::min(),
    std::nextafter(std::numeric_limits<double>::min(), 0.0), 0x1p-400, 1.999, std::nextafter(1.999, 2.0),
    std::nextafter(1.999, 0.0), -1.999, 1.0, -1.0, std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(), infinity, -infinity, nan, -nan,
};

bool expected(double a, double b)
{
    return a <= b && !(std::isinf(a) && a == b);
}

template <class V, class M> void checkEveryPair(const char* form)
{
    constexpr size_t n = sizeof(V) / sizeof(double);
    std::vector<double> as;
    std::vector<double> bs;
    for (double a : values) {
        for (double b : values) {
            as.push_back(a);
            bs.push_back(b);
        }
    }
    while (as.size() % n != 0) {
        as.push_back(0);
        bs.push_back(0);
    }
    int trueLanes = 0;
    for (size_t at = 0; at < as.size(); at += n) {
        const V a = loadLanes<V>(as.data() + at);
        const V b = loadLanes<V>(bs.data() + at);
        int64_t mask[n];
        storeLanes(mask, atMostLanes(a, b));
        int64_t withScalar[n];
        storeLanes(withScalar, atMostLanes(a, bs[at]));
        for (size_t j = 0; j < n; ++j) {
            const double x = as[at + j];
            const double y = bs[at + j];
            EXPECT_EQ(mask[j], expected(x, y) ? -1 : 0) << form << ": " << x << " <= " << y;
            EXPECT_EQ(withScalar[j], expected(x, bs[at]) ? -1 : 0) << form << ": " << x << " <= " << bs[at];
            trueLanes += mask[j] != 0;
        }
    }
    EXPECT_GT(trueLanes, 0) << form;
}

TEST(Lanes, AtMostHoldsOnlyWhereTheComparisonDoes)
{
    checkEveryPair<Doubles<8>, Masks<8>>("eight lanes");
    checkEveryPair<Doubles<4>, Masks<4>>("four lanes");
    checkEveryPair<Halves, HalvesMask>("halves");
}

}  // namespace
