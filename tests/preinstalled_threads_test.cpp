// Count, list and find on several threads at once, the first of them building
// the table. Also meant for the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "quelvan.h"

namespace {

// Workers only count failures in an atomic; the main thread checks the total after joining, which
// keeps the gtest assertions on one thread.
TEST(PreinstalledThreads, CountListAndFindConcurrently) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::string> firstTexts(kThreads);

    // The spin on go holds early threads back until the last one exists, so that their first calls
    // overlap while the table is not yet built.
    auto worker = [&](int id) {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            // flag starts true, so a count call that never writes it is counted as a failure.
            bool flag = true;
            int32_t count = 0;
            get_preinstalled_iir_filter_count(&count, &flag);
            if (flag || count != 156) ++failures;

            std::vector<FilterParam> list(156);
            get_preinstalled_iir_filter_list(list.data(), &flag);
            if (flag) ++failures;

            // Each thread walks the list from its own starting point.
            for (int k = 0; k < 156; k += 13) {
                // Steps of 13 give 12 entries a round; thread 5 starts at 35, and its last k, 143,
                // wraps to 178 % 156 = 22.
                const FilterParam& p = list[static_cast<std::size_t>((k + id * 7) % 156)];
                TFilter* handle = create_TFilter_by_param(&p, &flag);
                if (flag || handle == nullptr) {
                    ++failures;
                    continue;
                }
                double y = 0.0;
                // Feeds a single impulse; y != y below holds only for NaN.
                for (int n = 0; n < 64; ++n) y = TFilter_Filter(handle, n == 0 ? 1.0 : 0.0, &flag);
                if (flag || y != y) ++failures;
                delete_TFilter(handle, &flag);
            }
            const FilterParam first = list.front();
            TFilter* handle = create_TFilter_by_param(&first, &flag);
            if (handle != nullptr) {
                // Each thread writes its own slot of a vector sized beforehand, so no lock is
                // needed.
                firstTexts[static_cast<std::size_t>(id)] = Quelvan::Filters::FilterFromHandle(handle)->SourceText();
                delete_TFilter(handle, &flag);
            }
        }
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(worker, id);
    go = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(failures.load(), 0);
    for (const std::string& text : firstTexts) {
        // rfind from position 0 can match only at the very start.
        EXPECT_EQ(text.rfind("K = 4.975743576868641e-05\r\n", 0), 0u);  // BP_11_500
    }
}

}  // namespace
