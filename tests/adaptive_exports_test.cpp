// The adaptive canceller through the C exports: creation checks, and the
// filter and list operations on the adaptive kind, each run in lockstep with
// a canceller object that is given the same operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "adaptive_test_support.h"
#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "quelvan.h"

namespace {

using Quelvan::Filters::Adaptive::AdaptiveFIRFilter;

// Depends on the index alone, so a filter behind a handle and its twin can be fed identical input.
// The middle term is 50 Hz at a rate of 250 Hz and repeats every 5 samples.
double Sample(int i) {
    return std::sin(0.25 * i) + 0.5 * std::sin(2.0 * 3.141592653589793 * 50.0 * i / 250.0 + 1.0) + 0.1 * std::cos(1.7 * i);
}

const AdaptiveFIRParam kGood = Param(10, 250, 50, 1.0, 0.01, 1);

TEST(AdaptiveExports, CreateRefusesRecordsThatCannotWork) {
    for (const AdaptiveFIRParam& b : UnworkableRecords(kGood)) {
        bool flag = false;
        EXPECT_EQ(create_adaptive_FIR_Filter(&b, &flag), nullptr);
        EXPECT_TRUE(flag);
    }
    bool flag = false;
    EXPECT_EQ(create_adaptive_FIR_Filter(nullptr, &flag), nullptr);
    EXPECT_TRUE(flag);

    // The flag is still true from the null record, so the check below also shows that a successful
    // call clears it.
    TFilter* f = create_adaptive_FIR_Filter(&kGood, &flag);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(flag);
    const int32_t id = getID_TFilter(f, &flag);
    EXPECT_GE(id, 1000);
    EXPECT_LE(id, 9999);
    delete_TFilter(f, &flag);
    EXPECT_FALSE(flag);
}

// The largest canceller: 65536 taps, or a reference table of 1048576 entries
// (one step beyond either is among the unworkable records).
TEST(AdaptiveExports, CreateAcceptsTheLargestRecords) {
    for (const AdaptiveFIRParam& p : {Param(65536, 250, 50, 1.0, 0.01, 1), Param(10, 1048576, 2, 1.0, 0.01, 1)}) {
        bool flag = true;
        TFilter* f = create_adaptive_FIR_Filter(&p, &flag);
        EXPECT_NE(f, nullptr) << p.taps;
        EXPECT_FALSE(flag) << p.taps;
        delete_TFilter(f, &flag);
    }
    // The table length is rate / decimation * 2 / interference frequency in integers: 1048576 * 2
    // / 2 = 1048576.
    EXPECT_EQ(AdaptiveFIRFilter(Param(10, 1048576, 2, 1.0, 0.01, 1)).ReferenceLength(), 1048576);
}

TEST(AdaptiveExports, FilterOperationsActOnTheCanceller) {
    bool flag = true;
    TFilter* f = create_adaptive_FIR_Filter(&kGood, &flag);
    ASSERT_NE(f, nullptr);
    AdaptiveFIRFilter twin(kGood);
    AdaptiveFIRFilter unfrozen(kGood);
    int i = 0;
    // Outputs are compared for exact equality, as both sides should do the same arithmetic. The
    // index i is captured by reference, so each call continues the signal where the last one
    // stopped.
    auto lockstep = [&](int samples) {
        for (int end = i + samples; i < end; ++i) {
            ASSERT_EQ(TFilter_Filter(f, Sample(i), &flag), twin.Filter(Sample(i))) << i;
            ASSERT_FALSE(flag);
        }
    };
    lockstep(300);
    // Shows that the weights have moved from zero; otherwise the comparisons after the reset and
    // the freeze would prove little.
    EXPECT_NE(twin.Weights(), std::vector<double>(10, 0.0));

    TFilter_Reset(f, &flag);
    EXPECT_FALSE(flag);
    twin.Reset();
    lockstep(20);

    adaptive_filter_freeze_weights(f, true, &flag);
    EXPECT_FALSE(flag);
    twin.FreezeWeights(true);
    const std::vector<double> frozen = twin.Weights();
    // The weights behind the handle are not read here. If they still adapted, the estimates would
    // drift away from those of the frozen twin.
    lockstep(50);
    EXPECT_EQ(twin.Weights(), frozen);
    adaptive_filter_freeze_weights(f, false, &flag);
    twin.FreezeWeights(false);
    lockstep(20);

    // A decimation-1 block: same count, the estimates.
    std::vector<double> block(40), expected(40);
    // Reads ahead without moving i; the index catches up after the block has been compared.
    for (int k = 0; k < 40; ++k) block[k] = Sample(i + k);
    expected = block;
    int32_t count = 40;
    TFilter_Filter_array(f, block.data(), &count, &flag);
    EXPECT_FALSE(flag);
    int32_t twinCount = 40;
    twin.FilterBlock(expected.data(), &twinCount);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(block, expected);
    i += 40;
    lockstep(10);

    // An IIR text is refused by this kind of filter, and the refusal must leave the canceller's
    // state as it was.
    TFilter_SetParams(f, "K = 1\n\nTerm 1:\n1, -1\n1, -.5\n", &flag);
    EXPECT_TRUE(flag);
    lockstep(10);  // unchanged

    TFilter_ClearParams(f, &flag);
    EXPECT_FALSE(flag);
    // Without taps the estimate is 0 even for a non-zero input, and the call is not an error.
    EXPECT_EQ(TFilter_Filter(f, 5.0, &flag), 0.0);
    EXPECT_FALSE(flag);
    delete_TFilter(f, &flag);
}

// The original is trained on 300 samples before it is added, while the comparison object is new.
// Equal outputs therefore show that the list's copy takes over the parameters but not the trained
// weights.
TEST(AdaptiveExports, ListCopiesStartFreshAndFollowListOperations) {
    bool flag = false;
    TFilter* f = create_adaptive_FIR_Filter(&kGood, &flag);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 300; ++i) TFilter_Filter(f, Sample(i), &flag);

    TFilterList* list = create_TFilterList(&flag);
    TFilterList_AddFilter(list, f, &flag);
    EXPECT_TRUE(TFilterList_Contains_Filter(list, f, &flag));
    delete_TFilter(f, &flag);  // the copy lives on

    AdaptiveFIRFilter fresh(kGood);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(TFilterList_Filter(list, Sample(i), &flag), fresh.Filter(Sample(i))) << i;
    }
    TFilterList_FreezeWeights(list, true, &flag);
    EXPECT_FALSE(flag);
    fresh.FreezeWeights(true);
    TFilterList_ResetFilters(list, &flag);
    EXPECT_FALSE(flag);
    fresh.Reset();
    // Taken after the reset, so the final comparison covers just the 60 samples filtered while
    // frozen.
    const std::vector<double> frozen = fresh.Weights();
    for (int i = 200; i < 260; ++i) {
        ASSERT_EQ(TFilterList_Filter(list, Sample(i), &flag), fresh.Filter(Sample(i))) << i;
    }
    EXPECT_EQ(fresh.Weights(), frozen);
    delete_TFilterList(list, &flag);
    EXPECT_FALSE(flag);
}

// The decimated path holds back 200 samples once: the first block of 1600 returns 1400, and the
// next returns its full 1600.
TEST(AdaptiveExports, DecimatedBlockCountComesBackThroughThePointer) {
    const AdaptiveFIRParam p = Param(10, 1000, 50, 1.0, 0.01, 16);
    bool flag = true;
    TFilter* f = create_adaptive_FIR_Filter(&p, &flag);
    ASSERT_NE(f, nullptr);
    std::vector<double> block(1600);
    for (int k = 0; k < 1600; ++k) block[k] = Sample(k);
    int32_t count = 1600;
    TFilter_Filter_array(f, block.data(), &count, &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(count, 1400);
    // The first call overwrote count with 1400, so it is set again. The block now holds output of
    // that call, which is harmless because only the count is checked.
    count = 1600;
    TFilter_Filter_array(f, block.data(), &count, &flag);
    EXPECT_EQ(count, 1600);

    delete_TFilter(f, &flag);
}

}  // namespace
