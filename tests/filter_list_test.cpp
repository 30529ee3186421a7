// Filter objects and lists through the filter exports: copies, IDs, order,
// streaming in pieces, reset.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/TFilterList.h"
#include "filters/builtin/BuiltinTexts.h"
#include "quelvan.h"
#include "test_signals.h"

namespace {

namespace texts = Quelvan::Filters::Builtin;

// A gain followed by a first-order and a second-order section; each term gives its numerator line
// first and its denominator line second.
const char* const kHighPass =
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n";
const char* const kThreeTaps = "2 .25\n1 .5\n0 .25\n";

// Handles are released through the exports, not with delete. The error flag is dropped because a
// deleter has no way to report it.
struct FilterDeleter {
    void operator()(TFilter* filter) const {
        bool error = false;
        delete_TFilter(filter, &error);
    }
};
struct ListDeleter {
    void operator()(TFilterList* list) const {
        bool error = false;
        delete_TFilterList(list, &error);
    }
};
using FilterPtr = std::unique_ptr<TFilter, FilterDeleter>;
using ListPtr = std::unique_ptr<TFilterList, ListDeleter>;

// The flag starts as true, so the check proves that a successful call writes false instead of
// leaving the flag alone.
FilterPtr Iir(const char* text) {
    bool error = true;
    FilterPtr filter(create_custom_TFilter(text, &error));
    EXPECT_FALSE(error);
    EXPECT_NE(filter, nullptr);
    return filter;
}

FilterPtr Fir(const char* text) {
    bool error = true;
    FilterPtr filter(create_custom_FIR_Filter(text, &error));
    EXPECT_FALSE(error);
    EXPECT_NE(filter, nullptr);
    return filter;
}

// The list gets copies, so the caller keeps ownership of the filters passed in. The flag starts as
// false here because TFilterList_AddFilter does not touch it on success; starting from true would
// fail the check.
ListPtr List(const std::vector<TFilter*>& filters = {}) {
    bool error = false;
    ListPtr list(create_TFilterList(&error));
    EXPECT_NE(list, nullptr);
    for (TFilter* filter : filters) {
        TFilterList_AddFilter(list.get(), filter, &error);
        EXPECT_FALSE(error);
    }
    return list;
}

// Takes an untyped pointer because TFilter_Filter accepts a filter or a list. Each call advances
// the state of the object, so a second run over the same input differs unless a reset comes
// between.
double Step(void* filterOrList, double x) {
    bool error = true;
    const double y = TFilter_Filter(filterOrList, x, &error);
    EXPECT_FALSE(error);
    return y;
}

std::vector<double> FilterAll(void* filterOrList, const std::vector<double>& x) {
    std::vector<double> y;
    for (double v : x) y.push_back(Step(filterOrList, v));
    return y;
}

// Reaches the object behind the handle, for the size, the order and the source texts that the
// tests inspect. The reference is valid only while the list lives.
Quelvan::Filters::Impl::TFilterList& Inside(TFilterList* list) { return Quelvan::Filters::RequireList(list); }

// The engine's chain: band-stop 50, 60, quarter rate, high-pass, low-pass.
std::vector<FilterPtr> EngineChain() {
    // Tests pick members by position: chain[0] is the band-stop at 50 and chain[3] the high-pass,
    // so a new order here changes what they test.
    std::vector<FilterPtr> chain;
    for (const char* text : {texts::kBandStop50.text, texts::kBandStop60.text, texts::kBandStopQuarterRate.text,
                             texts::kHighPassRemovingDelta.text, texts::kLowPassRemovingGamma.text}) {
        chain.push_back(Iir(text));
    }
    return chain;
}

TEST(FilterStreaming, PiecesOfAnySizeGiveTheSameOutputAsOneBlock) {
    const std::vector<double> x = Noise(5000, 1);
    std::vector<FilterPtr> chain = EngineChain();
    std::vector<TFilter*> raw;
    // These pointers are borrowed; chain stays the owner while List copies from them.
    for (auto& f : chain) raw.push_back(f.get());
    FilterPtr fir = Fir("4 .1\n3 -.2\n2 .5\n1 .3\n0 -.05\n");
    FilterPtr iir = Iir(kHighPass);

    // release() takes the list away from its ListPtr so that all three subjects fit one array of
    // void*. The loop therefore has to free the list itself at the end, while fir and iir remain
    // owned by their pointers and must not be freed there.
    for (void* subject : {static_cast<void*>(List(raw).release()), static_cast<void*>(fir.get()),
                          static_cast<void*>(iir.get())}) {
        const bool isList = subject != fir.get() && subject != iir.get();
        // Every pass must begin from zero state, or the tail of the previous pass would leak into
        // its first outputs. Both reset exports are called with a null error pointer here.
        const auto reset = [&] {
            if (isList) TFilterList_ResetFilters(static_cast<TFilterList*>(subject), nullptr);
            else TFilter_Reset(static_cast<TFilter*>(subject), nullptr);
        };
        // Sample by sample.
        const std::vector<double> bySample = FilterAll(subject, x);

        // One block.
        reset();
        std::vector<double> block = x;
        bool error = true;
        int32_t count = static_cast<int32_t>(block.size());
        // The list export takes the count by value, the filter export by address. The check on
        // count below shows that the latter hands it back unchanged.
        if (isList) TFilterList_Filter_array(subject, block.data(), count, &error);
        else TFilter_Filter_array(subject, block.data(), &count, &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(count, static_cast<int32_t>(x.size()));
        EXPECT_EQ(block, bySample);

        // Random pieces, empty ones included.
        reset();
        std::vector<double> pieces = x;
        std::mt19937 random(2);
        for (std::size_t start = 0; start < pieces.size();) {
            // Pieces are 0 to 96 samples long, cut to what is left. A draw of 0 makes an empty
            // call and leaves start where it is, so the next round tries again at the same place.
            int32_t n = static_cast<int32_t>(std::min<std::size_t>(random() % 97, pieces.size() - start));
            if (isList) TFilterList_Filter_array(subject, pieces.data() + start, n, &error);
            else TFilter_Filter_array(subject, pieces.data() + start, &n, &error);
            EXPECT_FALSE(error);
            // n is read after the call, so for a filter the advance relies on the export leaving
            // the count as it was.
            start += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(pieces, bySample);
        if (isList) ListDeleter()(static_cast<TFilterList*>(subject));
    }
}

TEST(FilterStreaming, ResetGivesTheOutputOfAFreshFilter) {
    const std::vector<double> x = Noise(600, 3);
    for (bool fir : {false, true}) {
        FilterPtr used = fir ? Fir(kThreeTaps) : Iir(texts::kBandStop60.text);
        FilterPtr fresh = fir ? Fir(kThreeTaps) : Iir(texts::kBandStop60.text);
        // Fills the state with an unrelated signal; if Reset left some of it behind, the outputs
        // below would differ from those of the fresh filter.
        FilterAll(used.get(), Noise(333, 4));
        bool error = true;
        TFilter_Reset(used.get(), &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(FilterAll(used.get(), x), FilterAll(fresh.get(), x));
    }
    std::vector<FilterPtr> chain = EngineChain();
    // Both lists are built from the same two filters but hold separate copies, so running one does
    // not disturb the other.
    ListPtr used = List({chain[0].get(), chain[3].get()});
    ListPtr fresh = List({chain[0].get(), chain[3].get()});
    FilterAll(used.get(), Noise(333, 5));
    bool error = true;
    TFilterList_ResetFilters(used.get(), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(FilterAll(used.get(), x), FilterAll(fresh.get(), x));
}

TEST(FilterList, ACopyRunsInLockstepWithItsOriginal) {
    for (bool fir : {false, true}) {
        FilterPtr original = fir ? Fir(kThreeTaps) : Iir(texts::kLowPassRemovingGamma.text);
        ListPtr list = List({original.get()});
        // Both get the same sample in turn. If the copy shared its state with the original, each
        // sample would enter that state twice and the outputs would part.
        for (double x : Noise(1000, 6)) ASSERT_EQ(Step(list.get(), x), Step(original.get(), x));
    }
}

TEST(FilterList, ACopyStartsFreshAndKeepsTheID) {
    FilterPtr original = Iir(texts::kHighPassRemovingDelta.text);
    FilterAll(original.get(), Noise(100, 7));  // the copy does not take this state
    ListPtr list = List({original.get()});
    FilterPtr fresh = Iir(texts::kHighPassRemovingDelta.text);
    const std::vector<double> x = Noise(300, 8);
    EXPECT_EQ(FilterAll(list.get(), x), FilterAll(fresh.get(), x));

    bool error = true;
    const int32_t id = getID_TFilter(original.get(), &error);
    EXPECT_FALSE(error);
    EXPECT_GE(id, 1000);
    EXPECT_LE(id, 9999);
    // The ID travels with the copy, and it is what Contains and Delete compare.
    EXPECT_EQ(Inside(list.get()).At(0).getID(), id);
}

TEST(FilterList, AFilterAddedTwiceIsAppliedTwiceAndDeleteRemovesTheLaterCopy) {
    FilterPtr f = Iir(texts::kBandStop50.text);
    FilterPtr g = Iir(texts::kLowPassRemovingGamma.text);
    ListPtr twice = List({f.get(), f.get()});
    FilterPtr first = Iir(texts::kBandStop50.text);
    FilterPtr second = Iir(texts::kBandStop50.text);
    // The two copies have a state each and run in list order, the output of the first being the
    // input of the second. Two separate filters nested the same way must therefore match exactly.
    for (double x : Noise(500, 9)) ASSERT_EQ(Step(twice.get(), x), Step(second.get(), Step(first.get(), x)));

    // The order is f, g, f. Deleting f takes index 2, which leaves the band-stop at 0 and the
    // low-pass at 1; removing the first match instead would leave them the other way round.
    ListPtr list = List({f.get(), g.get(), f.get()});
    bool error = true;
    TFilterList_Delete_TFilter(list.get(), f.get(), &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(Inside(list.get()).Size(), 2u);
    EXPECT_EQ(Inside(list.get()).At(0).SourceText(), texts::kBandStop50.text);
    EXPECT_EQ(Inside(list.get()).At(1).SourceText(), texts::kLowPassRemovingGamma.text);
    // One delete removes one copy, so the copy of f at index 0 is still found; the next delete
    // takes that one as well.
    EXPECT_TRUE(TFilterList_Contains_Filter(list.get(), f.get(), &error));
    EXPECT_FALSE(error);

    TFilterList_Delete_TFilter(list.get(), f.get(), &error);
    EXPECT_FALSE(TFilterList_Contains_Filter(list.get(), f.get(), &error));
    EXPECT_TRUE(TFilterList_Contains_Filter(list.get(), g.get(), &error));
    ASSERT_EQ(Inside(list.get()).Size(), 1u);

    // No match: nothing happens.
    TFilterList_Delete_TFilter(list.get(), f.get(), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(Inside(list.get()).Size(), 1u);

    TFilter_List_ClearFilters(list.get(), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(Inside(list.get()).Size(), 0u);
    // A list without filters passes the sample through unchanged.
    EXPECT_EQ(Step(list.get(), 0.625), 0.625);
}

TEST(FilterList, DeletingTheHostFilterLeavesTheListWorking) {
    FilterPtr f = Iir(texts::kBandStopQuarterRate.text);
    ListPtr list = List({f.get()});
    // Destroys the host filter before the list is ever run. A list that kept a pointer to it would
    // now read freed memory.
    f.reset();
    FilterPtr fresh = Iir(texts::kBandStopQuarterRate.text);
    const std::vector<double> x = Noise(300, 10);
    EXPECT_EQ(FilterAll(list.get(), x), FilterAll(fresh.get(), x));
}

// IDs lie in 1000..9999, so among 9001 filters two must share one.
TEST(FilterList, ContainsMatchesAnyFilterWithTheSameID) {
    std::map<int32_t, FilterPtr> byId;
    FilterPtr twin;
    // The texts alternate, so the pair that shares an ID may or may not share its coefficients;
    // the match must rest on the ID alone.
    for (int n = 0; n <= 9000 && !twin; ++n) {
        FilterPtr f = Iir(n % 2 ? texts::kBandStop50.text : kHighPass);
        const int32_t id = getID_TFilter(f.get(), nullptr);
        ASSERT_GE(id, 1000);
        ASSERT_LE(id, 9999);
        if (byId.count(id)) twin = std::move(f);
        else byId[id] = std::move(f);
    }
    ASSERT_NE(twin, nullptr);
    // The twin was never stored in the map, so looking up its ID gives the earlier filter with the
    // same number.
    TFilter* original = byId[getID_TFilter(twin.get(), nullptr)].get();
    ListPtr list = List({original});
    bool error = true;
    EXPECT_TRUE(TFilterList_Contains_Filter(list.get(), twin.get(), &error));
    EXPECT_FALSE(error);
    // Delete goes by ID too: it removes the copy of original although twin itself was never added.
    TFilterList_Delete_TFilter(list.get(), twin.get(), &error);
    EXPECT_EQ(Inside(list.get()).Size(), 0u);
}

TEST(FilterList, SetParamsChangesTheFilterButNotWhatItsCopiesAreBuiltFrom) {
    FilterPtr f = Iir(texts::kBandStop50.text);
    bool error = true;
    TFilter_SetParams(f.get(), texts::kLowPassRemovingGamma.text, &error);
    EXPECT_FALSE(error);
    // The copy is made after SetParams, yet it is built from the text the filter was created with.
    // The list must therefore sound like the band-stop, while f itself runs the low-pass.
    ListPtr list = List({f.get()});
    FilterPtr asCreated = Iir(texts::kBandStop50.text);
    FilterPtr asSet = Iir(texts::kLowPassRemovingGamma.text);
    const std::vector<double> x = Noise(300, 11);
    EXPECT_EQ(FilterAll(list.get(), x), FilterAll(asCreated.get(), x));
    EXPECT_EQ(FilterAll(f.get(), x), FilterAll(asSet.get(), x));
}

TEST(FilterList, SetParamsOnFirFailsAndLeavesTheFilterUnchanged) {
    FilterPtr fir = Fir(kThreeTaps);
    FilterPtr reference = Fir(kThreeTaps);
    // One sample puts a non-zero value into both delay lines, so the comparison at the end would
    // also notice a refused SetParams that had cleared the state.
    Step(fir.get(), 1.0);
    Step(reference.get(), 1.0);
    // The flag starts as false here because failure is expected, and true can then only come from
    // the call.
    bool error = false;
    TFilter_SetParams(fir.get(), kHighPass, &error);
    EXPECT_TRUE(error);
    const std::vector<double> x = Noise(50, 12);
    EXPECT_EQ(FilterAll(fir.get(), x), FilterAll(reference.get(), x));
}

TEST(FilterList, SetParamsIsRefusedWithTheKindsMessage) {
    // Works on the class directly, because the exports report a refusal only as a flag and the
    // message would be lost.
    Quelvan::Filters::Impl::TFilter fir(kThreeTaps, Quelvan::Filters::FilterKind::FIR);
    EXPECT_EQ(fir.Kind(), Quelvan::Filters::FilterKind::FIR);
    try {
        fir.SetParams(kHighPass);
        // Reached only if SetParams returns without throwing.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot set params to FIR filter");
    }
    const AdaptiveFIRParam param{10, 250, 50, 1.0, 0.01, 1};
    // An adaptive filter is made from a parameter record, so it has no source text to give.
    auto adaptive = Quelvan::Filters::Impl::TFilter::CreateAdaptive(param);
    EXPECT_EQ(adaptive->Kind(), Quelvan::Filters::FilterKind::AdaptiveFIR);
    EXPECT_TRUE(adaptive->SourceText().empty());
    try {
        adaptive->SetParams(kHighPass);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot set params to adaptive FIR filter");
    }
    try {
        // The constructor that takes a text refuses this kind, whatever the text holds;
        // CreateAdaptive is the way used here.
        Quelvan::Filters::Impl::TFilter fromText(kHighPass, Quelvan::Filters::FilterKind::AdaptiveFIR);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create adaptive FIR filter");
    }
    // An adaptive filter goes into lists like the others, rebuilt from its record.
    bool error = true;
    ListPtr list = List();
    TFilterList_AddFilter(list.get(), Quelvan::Filters::ToHandle(adaptive.get()), &error);
    EXPECT_TRUE(error);  // untouched on success
    ASSERT_EQ(Inside(list.get()).Size(), 1u);
    EXPECT_EQ(Inside(list.get()).At(0).Kind(), Quelvan::Filters::FilterKind::AdaptiveFIR);
    EXPECT_EQ(Inside(list.get()).At(0).getID(), adaptive->getID());
}

TEST(FilterList, FilterAndListAreAcceptedByBothSampleExports) {
    ListPtr empty = List();
    bool error = true;
    EXPECT_EQ(TFilterList_Filter(empty.get(), 0.375, &error), 0.375);
    EXPECT_FALSE(error);
    EXPECT_EQ(TFilter_Filter(empty.get(), -2.5, &error), -2.5);
    EXPECT_FALSE(error);

    FilterPtr f = Iir(texts::kBandStop60.text);
    FilterPtr g = Iir(texts::kBandStop60.text);
    ListPtr list = List({f.get()});
    ListPtr same = List({f.get()});
    // f and g have the same coefficients but separate states, and so do the two lists. Each object
    // gets every sample once, through one export, which keeps the pairs comparable.
    for (double x : Noise(200, 13)) {
        ASSERT_EQ(TFilterList_Filter(f.get(), x, &error), TFilter_Filter(g.get(), x, &error));
        ASSERT_EQ(TFilter_Filter(list.get(), x, &error), TFilterList_Filter(same.get(), x, &error));
    }
    EXPECT_FALSE(error);
}

// A list through TFilter_Filter_array filters *count samples; a filter through
// TFilterList_Filter_array filters count samples.
TEST(FilterList, BlockExportsAcceptTheOtherKind) {
    FilterPtr f = Iir(texts::kBandStop50.text);
    FilterPtr reference = Iir(texts::kBandStop50.text);
    ListPtr list = List({f.get()});
    const std::vector<double> x = Noise(64, 14);
    const std::vector<double> expected = FilterAll(reference.get(), x);

    std::vector<double> viaList = x;
    int32_t count = 64;
    bool error = true;
    TFilter_Filter_array(list.get(), viaList.data(), &count, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(viaList, expected);

    std::vector<double> viaFilter = x;
    // f has not been run yet, since the list above worked on its own copy. It still starts from
    // zero state and can be held against the same expected output.
    TFilterList_Filter_array(f.get(), viaFilter.data(), 64, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(viaFilter, expected);
}

TEST(FilterList, GetFilterIsAlwaysNull) {
    FilterPtr f = Iir(kHighPass);
    ListPtr list = List({f.get(), f.get()});
    bool error = true;
    // Null is the regular answer and not a failure: the flag is cleared both for a filter the list
    // holds and for a null one.
    EXPECT_EQ(TFilterList_Get_Filter(list.get(), f.get(), &error), nullptr);
    EXPECT_FALSE(error);
    EXPECT_EQ(TFilterList_Get_Filter(list.get(), nullptr, &error), nullptr);
    EXPECT_FALSE(error);
}

TEST(FilterList, FreezeWeightsLeavesIirAndFirFiltersAlone) {
    FilterPtr f = Iir(kHighPass);
    FilterPtr fir = Fir(kThreeTaps);
    FilterPtr fRef = Iir(kHighPass);
    FilterPtr firRef = Fir(kThreeTaps);
    ListPtr list = List({f.get(), fir.get()});
    // This list and the two single references are never frozen, so an effect of freezing would
    // show as a difference between the outputs.
    ListPtr listRef = List({f.get(), fir.get()});
    bool error = true;
    adaptive_filter_freeze_weights(f.get(), true, &error);
    EXPECT_FALSE(error);
    adaptive_filter_freeze_weights(fir.get(), true, &error);
    TFilterList_FreezeWeights(list.get(), true, &error);
    EXPECT_FALSE(error);
    const std::vector<double> x = Noise(100, 15);
    EXPECT_EQ(FilterAll(f.get(), x), FilterAll(fRef.get(), x));
    EXPECT_EQ(FilterAll(fir.get(), x), FilterAll(firRef.get(), x));
    EXPECT_EQ(FilterAll(list.get(), x), FilterAll(listRef.get(), x));
}

TEST(FilterList, FirThroughTheExports) {
    FilterPtr fir = Fir(kThreeTaps);
    // The block is filtered in place, so the impulse is overwritten by the coefficients, followed
    // by zeros once it has left the three taps.
    std::vector<double> impulse = {1, 0, 0, 0, 0};
    int32_t count = 5;
    bool error = true;
    TFilter_Filter_array(fir.get(), impulse.data(), &count, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(impulse, (std::vector<double>{.25, .5, .25, 0, 0}));
    TFilter_ClearParams(fir.get(), &error);
    EXPECT_FALSE(error);
    // A cleared FIR filter returns 0, unlike an emptied list, which returns its input.
    EXPECT_EQ(Step(fir.get(), 3.0), 0.0);
}

}  // namespace
