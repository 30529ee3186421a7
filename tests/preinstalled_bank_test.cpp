// The preinstalled filter bank: its resource table, the listing and finding by
// FilterParam, the three exports and the stored texts themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/EmbeddedFiles.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/preinstalled/PreinstalledBank.h"
#include "filters/preinstalled/ResourceTable.h"
#include "quelvan.h"

namespace {

using Quelvan::Filters::Preinstalled::PreinstalledResources;
using Quelvan::Filters::Preinstalled::ResourceTable;

// Copies a stored text by its bare file name. A name that the table does not hold makes Content
// throw, which fails the calling test.
std::string Resource(const std::string& file) {
    return std::string(PreinstalledResources().Content("preinstalled/resources/" + file));
}

// ---------------------------------------------------------------------------
// Resource table

const unsigned char kA[] = "alpha";
const unsigned char kB[] = "beta";
const unsigned char kC[] = "gamma";
// The sizes leave out the terminating NUL of each literal. The entries stand in byte order of
// their paths, and the directories "d" and "d/sub" have no entry of their own.
const Quelvan::EmbeddedFile kFixture[] = {
    {"d/Z.txt", kC, 5},
    {"d/a.txt", kA, 5},
    {"d/sub/b.txt", kB, 4},
};

TEST(PreinstalledResources, PathsAreNormalisedThenComparedByteForByte) {
    const ResourceTable table(kFixture, 3);
    for (const char* path : {"d/a.txt", "/d/a.txt", "d/a.txt/", "//d//a.txt//", "d///a.txt"}) {
        EXPECT_TRUE(table.Exists(path)) << path;
        EXPECT_EQ(table.Content(path), "alpha") << path;
    }
    EXPECT_FALSE(table.Exists("d/A.txt"));  // case matters
    // "d/a" is the beginning of "d/a.txt" but does not end at a slash, so it names neither a file
    // nor a directory. "d" and "d/sub" exist only through the files below them.
    EXPECT_FALSE(table.Exists("d/a"));
    EXPECT_TRUE(table.Exists("d"));
    EXPECT_TRUE(table.Exists("/d/sub/"));
    EXPECT_EQ(ResourceTable::NormalizePath("//a///b//"), "a/b");
}

TEST(PreinstalledResources, ListsDirectoriesInByteOrderAndRefusesTheWrongKind) {
    const ResourceTable table(kFixture, 3);
    // Upper case sorts before lower case in byte order, so "Z.txt" precedes "a.txt". A
    // subdirectory appears once by name, without its contents.
    EXPECT_EQ(table.List("d"), (std::vector<std::string>{"Z.txt", "a.txt", "sub"}));
    EXPECT_EQ(table.List("d/sub"), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(table.List(""), (std::vector<std::string>{"d"}));
    EXPECT_THROW(table.Content("d/sub"), std::runtime_error);     // a directory
    EXPECT_THROW(table.Content("d/missing"), std::runtime_error);
    EXPECT_THROW(table.List("d/a.txt"), std::runtime_error);      // a file
    EXPECT_THROW(table.List("e"), std::runtime_error);
}

TEST(PreinstalledResources, TheBankTreeHoldsTheCommittedFiles) {
    const auto& table = PreinstalledResources();
    EXPECT_TRUE(table.Exists("preinstalled"));
    EXPECT_TRUE(table.Exists("preinstalled/resources"));
    EXPECT_EQ(table.List("preinstalled"), (std::vector<std::string>{"resources"}));
    const auto names = table.List("preinstalled/resources/");
    ASSERT_EQ(names.size(), 156u);
    for (const std::string& name : names) {
        // Binary mode keeps the CR LF line ends as they are on disk. With newline translation the
        // comparison could fail on Windows although the bytes are the same.
        std::ifstream in(std::string(QUELVAN_SOURCE_DIR) + "/src/filters/preinstalled/resources/" + name,
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::ostringstream disk;
        disk << in.rdbuf();
        const std::string_view embedded = table.Content("preinstalled/resources/" + name);
        EXPECT_EQ(embedded, disk.str()) << name;
        // Reads the byte just behind the view, so the table must keep a NUL there that the size
        // does not count. It goes through data() because indexing a string_view at its size is not
        // allowed.
        EXPECT_EQ(embedded.data()[embedded.size()], '\0') << name;  // readable as a C string
    }
}

// ---------------------------------------------------------------------------
// Stored texts

TEST(PreinstalledTexts, TellingRowsAreStoredAsPrinted) {
    // Each term has a numerator row and then a denominator row, both starting with 1. The number
    // format is part of the contract: no zero before the point, trailing zeros dropped, and "-2."
    // with its point beside a plain "-1".
    EXPECT_EQ(Resource("HP_1_250.dat"),
              "K = .9751798116347543\r\n\r\n"
              "Term 1:\r\n1, -1\r\n1, -.9751778761806491\r\n\r\n"
              "Term 2:\r\n1, -2., 1\r\n1, -1.974557963525699, .9751817470888594\r\n");
    EXPECT_EQ(Resource("LP_30_250.dat"),
              "K = 2.863530017091789e-02\r\n\r\n"
              "Term 1:\r\n1, 1\r\n1, -.432738642247426\r\n\r\n"
              "Term 2:\r\n1, 2., 1\r\n1, -1.086169992415511, .4900092425892617\r\n");
    EXPECT_EQ(Resource("BP_11_500.dat"),
              "K = 4.975743576868641e-05\r\n\r\n"
              "Term 1:\r\n1, 0, -1\r\n1, -1.910281307110229, .9273077683310032\r\n\r\n"
              "Term 2:\r\n1, 0, -1\r\n1, -1.961075438681094, .9717402771010988\r\n\r\n"
              "Term 3:\r\n1, 0, -1\r\n1, -1.926208276250695, .9543777334919031\r\n");
    // All three terms share one numerator, whose zeros lie at the notch: -2 cos(w) =
    // -.6229461048516326 gives w = 1.254, about 49.9 Hz at a rate of 250. This is the pre-warped
    // centre of 45 and 55 Hz, hence not exactly 50.
    EXPECT_EQ(Resource("BS_50_250.dat"),
              "K = .7772465214002013\r\n\r\n"
              "Term 1:\r\n1, -.6229461048516326, 1\r\n1, -.553076317436604, .7756795110496131\r\n\r\n"
              "Term 2:\r\n1, -.6229461048516326, 1\r\n1, -.7761052863407526, .8864613561414462\r\n\r\n"
              "Term 3:\r\n1, -.6229461048516326, 1\r\n1, -.3834867214376695, .87856456049114\r\n");
}

TEST(PreinstalledTexts, LinesEndWithCrLfAndOnlyOneTextIsUnterminated) {
    for (const std::string& name : Quelvan::Filters::Preinstalled::FileNames()) {
        const std::string text = Resource(name);
        // Checks both directions, so neither a lone LF nor a lone CR passes.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << " at " << i;
            }
            if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << name << " at " << i;
            }
        }
        const bool terminated = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
        // The comparison works both ways: BS_83p33_250.dat must lack the final line end, and the
        // other texts must have it.
        EXPECT_EQ(terminated, name != "BS_83p33_250.dat") << name;
        EXPECT_NE(text.compare(text.size() - 4, 4, "\r\n\r\n"), 0) << name;  // no empty line at the end
    }
    const std::string last = Resource("BS_83p33_250.dat");
    EXPECT_EQ(last.substr(last.rfind('\n') + 1), "1, 1.024394180232425, .9754797821852513");
}

// A digital design depends only on frequency divided by rate. The high-passes all have 0.004 and
// the equal low-passes 0.02 (2/100, 20/1000, 5/250), while LP_4_250 has 0.016 and so differs.
TEST(PreinstalledTexts, EqualFrequencyToRateRatiosShareOneText) {
    EXPECT_EQ(Resource("HP_1_250.dat"), Resource("HP_2_500.dat"));
    EXPECT_EQ(Resource("HP_1_250.dat"), Resource("HP_4_1000.dat"));
    EXPECT_EQ(Resource("LP_2_100.dat"), Resource("LP_20_1000.dat"));
    EXPECT_EQ(Resource("LP_2_100.dat"), Resource("LP_5_250.dat"));
    EXPECT_NE(Resource("LP_4_250.dat"), Resource("LP_5_250.dat"));
}

// ---------------------------------------------------------------------------
// Listing and finding through the exports

bool SameParam(const FilterParam& a, const FilterParam& b) {
    // Frequencies are compared exactly, so the value read from a name such as HP_0p1_1000.dat must
    // be the same double as the literal 0.1.
    return a.type == b.type && a.sampleRate == b.sampleRate && a.frequency == b.frequency;
}

// The list export takes no length, so the buffer must first be sized from the count export. The
// flag starts as true before each call to show that success clears it.
std::vector<FilterParam> ListBank() {
    bool flag = true;
    int32_t count = -1;
    get_preinstalled_iir_filter_count(&count, &flag);
    EXPECT_FALSE(flag);
    std::vector<FilterParam> list(static_cast<std::size_t>(count));
    flag = true;
    get_preinstalled_iir_filter_list(list.data(), &flag);
    EXPECT_FALSE(flag);
    return list;
}

TEST(PreinstalledBank, ListsAllFilesInByteOrder) {
    const auto list = ListBank();
    ASSERT_EQ(list.size(), 156u);
    // Digits are compared as characters, not as numbers: BP_11_500.dat comes before
    // BP_1p75_500.dat, and LP_9_250.dat comes last, behind LP_30_250.dat.
    EXPECT_TRUE(SameParam(list.front(), FilterParam{3, 500, 11.0}));
    EXPECT_TRUE(SameParam(list.back(), FilterParam{1, 250, 9.0}));
    int perType[4] = {0, 0, 0, 0};
    for (const FilterParam& p : list) ++perType[p.type];
    EXPECT_EQ(perType[0], 50);  // HP
    EXPECT_EQ(perType[1], 81);  // LP
    EXPECT_EQ(perType[2], 20);  // BS
    EXPECT_EQ(perType[3], 5);   // BP
    const auto names = Quelvan::Filters::Preinstalled::FileNames();
    // The listing and FileNames share one order, so the position of a name is also the index of
    // its parameters.
    const auto hp01 = std::find(names.begin(), names.end(), "HP_0p1_1000.dat") - names.begin();
    EXPECT_TRUE(SameParam(list[static_cast<std::size_t>(hp01)], FilterParam{0, 1000, 0.1}));
}

// Goes the full way round: parameters read from a name must rebuild that name, and the filter made
// from them must carry the stored text unchanged, line ends included.
TEST(PreinstalledBank, EveryListedEntryFindsItsOwnFile) {
    const auto list = ListBank();
    const auto names = Quelvan::Filters::Preinstalled::FileNames();
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(list[i]), names[i]);
        bool flag = true;
        TFilter* handle = create_TFilter_by_param(&list[i], &flag);
        ASSERT_NE(handle, nullptr) << names[i];
        EXPECT_FALSE(flag);
        const auto* filter = Quelvan::Filters::FilterFromHandle(handle);
        EXPECT_EQ(filter->Kind(), Quelvan::Filters::FilterKind::IIR);
        EXPECT_EQ(filter->SourceText(), Resource(names[i])) << names[i];
        delete_TFilter(handle, &flag);
    }
}

TEST(PreinstalledBank, FindsByTypeFrequencyAndRate) {
    EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(FilterParam{0, 1000, 0.1}), "HP_0p1_1000.dat");
    EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(FilterParam{3, 500, 1.75}), "BP_1p75_500.dat");
    EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(FilterParam{2, 250, 83.33}), "BS_83p33_250.dat");
    // "%f" rounds 1.0000001 to 1.000000. Dropping the zeros leaves "1.", and the point becomes
    // 'p'. FileName only builds a name and does not check that the file exists, as the unknown
    // type 9 on the next line also shows.
    EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(FilterParam{1, 250, 1.0000001}), "LP_1p_250.dat");
    EXPECT_EQ(Quelvan::Filters::Preinstalled::FileName(FilterParam{9, 250, 30.0}), "30_250.dat");

    bool flag = true;
    const FilterParam quarterRate{2, 250, 62.5};
    TFilter* handle = create_TFilter_by_param(&quarterRate, &flag);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(flag);
    const auto* filter = Quelvan::Filters::FilterFromHandle(handle);
    EXPECT_EQ(filter->SourceText(), Resource("BS_62p5_250.dat"));
    // This filter has four terms, one more than BS_50_250.dat, so a reader of the bank must not
    // assume three terms for a band-stop.
    EXPECT_NE(filter->SourceText().find("Term 4:"), std::string::npos);
    EXPECT_EQ(filter->SourceText().find("Term 5:"), std::string::npos);
    delete_TFilter(handle, &flag);
}

TEST(PreinstalledBank, MissingFiltersAndNullPointersSetTheFlag) {
    // Infinity, NaN and negative frequencies must end as an ordinary missing file. Written out in
    // full, 1e300 has 301 digits before the point, so building the name must cope with text of
    // that length.
    const FilterParam missing[] = {
        {0, 250, 1.5},        // no HP at 1.5 Hz
        {4, 250, 30.0},       // no such type
        {1, 250, 1.0000001},  // "%f" leaves "1p"
        {0, 125, std::numeric_limits<double>::infinity()},
        {0, 125, std::numeric_limits<double>::quiet_NaN()},
        {0, 250, -1.0},
        {1, 250, 1e300},
    };
    for (const FilterParam& p : missing) {
        // The flag starts as false here, opposite to the success tests, so that setting it can be
        // seen. The C++ Find reports the same failure by throwing.
        bool flag = false;
        EXPECT_EQ(create_TFilter_by_param(&p, &flag), nullptr) << p.frequency;
        EXPECT_TRUE(flag) << p.frequency;
        EXPECT_THROW(Quelvan::Filters::Preinstalled::Find(p), std::runtime_error);
    }
    // Only reads the message. That this call throws at all is already required by the loop above,
    // where the same parameters are the first entry.
    try {
        Quelvan::Filters::Preinstalled::Find(FilterParam{0, 250, 1.5});
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Filter with params does not exist");
    }

    bool flag = false;
    EXPECT_EQ(create_TFilter_by_param(nullptr, &flag), nullptr);
    EXPECT_TRUE(flag);
    // Reset before each call, since the flag is still true from the previous failure and would
    // hide an export that leaves it alone.
    flag = false;
    get_preinstalled_iir_filter_count(nullptr, &flag);
    EXPECT_TRUE(flag);
    flag = false;
    get_preinstalled_iir_filter_list(nullptr, &flag);
    EXPECT_TRUE(flag);
    // A null flag pointer is tolerated as well.
    get_preinstalled_iir_filter_count(nullptr, nullptr);
}

TEST(PreinstalledBank, ReadsFileNamesAsTheListingDoes) {
    // Type 7 is no code of the bank, so it shows whether a call has written the type.
    FilterParam p{7, 0, 0.0};
    Quelvan::Filters::Preinstalled::ReadFileName("BS_59p5_125.dat", p);
    EXPECT_TRUE(SameParam(p, FilterParam{2, 125, 59.5}));
    // Type by substring, BS before BP before LP before HP; none leaves it.
    Quelvan::Filters::Preinstalled::ReadFileName("HPLP_3_9_7.dat", p);
    // "HPLP" contains both names and LP wins by the order of the search. Frequency and rate are
    // the first two fields after the prefix, 3 and 9; the further field 7 is ignored.
    EXPECT_TRUE(SameParam(p, FilterParam{1, 9, 3.0}));
    // The call above set the type to 1, so 7 has to be restored to show that "XX" leaves it
    // unchanged.
    p.type = 7;
    Quelvan::Filters::Preinstalled::ReadFileName("XX_12p250_64.dat", p);
    EXPECT_TRUE(SameParam(p, FilterParam{7, 64, 12.25}));
    EXPECT_THROW(Quelvan::Filters::Preinstalled::ReadFileName("HP_only.dat", p), std::invalid_argument);
    // 99999999999 is beyond the largest 32-bit integer, 2147483647, and must be refused rather
    // than wrapped. A field without a number, as on the line above, is a different error.
    EXPECT_THROW(Quelvan::Filters::Preinstalled::ReadFileName("HP_1_99999999999.dat", p), std::out_of_range);
}

}  // namespace
