// The error flag of the filter exports: nulls, wrong handle kinds, refused
// texts and coefficient files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "quelvan.h"

namespace {

// Holds a gain line, a first-order term and a second-order term, each term as two coefficient
// lines. Numbers such as ".999..." and "-2." check that the reader takes decimals without a digit
// before or after the point. The test of cleared parameters expects this gain written out as
// 0.9990187340129754, so a change here must be made there too.
const char* const kHighPass =
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n";

// One row of the failure table. The test runs `call` twice, with a real flag and with a null one,
// so a call must be repeatable and must cope with a null pointer.
struct FailingCall {
    const char* name;
    std::function<bool(bool*)> call;  // true when the failure value came back
};

// Every export given what it cannot work with sets the flag and returns its
// failure value; outputs keep their sentinels.
std::vector<FailingCall> FailingCalls(TFilter* filter, TFilterList* list) {
    // Handles of the other kind, as a host might mix them up.
    TFilter* listAsFilter = reinterpret_cast<TFilter*>(list);
    TFilterList* filterAsList = reinterpret_cast<TFilterList*>(filter);
    // Static because the lambdas run after this function has returned. They use the two variables
    // directly, where a captured local would be a separate copy in each lambda.
    static double data[4];
    static int32_t count;
    // Assigned here and not in the declaration, since a static initializer runs only once while
    // each call of this function must start from the sentinels.
    count = 4;
    for (double& d : data) d = -12345;
    // Captures nothing, as it reads only statics, so the lambdas below can copy it freely. It
    // looks at the count and at the first and last sample.
    const auto untouched = [] { return count == 4 && data[0] == -12345 && data[3] == -12345; };
    // Exports without a return value have nothing to compare, so their rows return true and leave
    // the verdict to the flag. The refused FIR texts differ in kind: 3000000000 does not fit an
    // int32_t, while 2147483647 does, but indices 0 to 2147483647 would make 2147483648
    // coefficients, one more than such a count can hold.
    return {
        {"create_custom_TFilter null text", [](bool* e) { return create_custom_TFilter(nullptr, e) == nullptr; }},
        {"create_custom_FIR_Filter null text", [](bool* e) { return create_custom_FIR_Filter(nullptr, e) == nullptr; }},
        {"create_custom_FIR_Filter letter", [](bool* e) { return create_custom_FIR_Filter("x 1\n0 2", e) == nullptr; }},
        {"create_custom_FIR_Filter out of range",
         [](bool* e) { return create_custom_FIR_Filter("3000000000 1", e) == nullptr; }},
        {"create_custom_FIR_Filter index 0", [](bool* e) { return create_custom_FIR_Filter("0 1", e) == nullptr; }},
        {"create_custom_FIR_Filter negative", [](bool* e) { return create_custom_FIR_Filter("-4 1", e) == nullptr; }},
        {"create_custom_FIR_Filter int max",
         [](bool* e) { return create_custom_FIR_Filter("2147483647 1", e) == nullptr; }},
        {"create_custom_TFilter_FromFile null", [](bool* e) { return create_custom_TFilter_FromFile(nullptr, e) == nullptr; }},
        {"getID_TFilter null", [](bool* e) { return getID_TFilter(nullptr, e) == 0; }},
        {"TFilter_GetCoefficientText null", [](bool* e) { return TFilter_GetCoefficientText(nullptr, nullptr, 0, e) == 0; }},
        {"TFilter_GetCoefficientText list",
         [=](bool* e) { return TFilter_GetCoefficientText(listAsFilter, nullptr, 0, e) == 0; }},
        {"TFilter_GetCoefficientText negative size",
         [=](bool* e) { return TFilter_GetCoefficientText(filter, nullptr, -1, e) == 0; }},
        {"TFilter_GetCoefficientText null text",
         [=](bool* e) { return TFilter_GetCoefficientText(filter, nullptr, 64, e) == 0; }},
        {"getID_TFilter list", [=](bool* e) { return getID_TFilter(listAsFilter, e) == 0; }},
        {"TFilter_Filter null", [](bool* e) { return TFilter_Filter(nullptr, 1.0, e) == 0.0; }},
        {"TFilterList_Filter null", [](bool* e) { return TFilterList_Filter(nullptr, 1.0, e) == 0.0; }},
        {"TFilter_Filter_array null", [=](bool* e) { TFilter_Filter_array(nullptr, data, &count, e); return untouched(); }},
        {"TFilterList_Filter_array null",
         [=](bool* e) { TFilterList_Filter_array(nullptr, data, 4, e); return untouched(); }},
        {"TFilter_Filter_array null count", [=](bool* e) { TFilter_Filter_array(filter, data, nullptr, e); return untouched(); }},
        {"TFilter_Filter_array null samples",
         [=](bool* e) { TFilter_Filter_array(filter, nullptr, &count, e); return untouched(); }},
        {"TFilterList_Filter_array null samples",
         [=](bool* e) { TFilterList_Filter_array(list, nullptr, 4, e); return untouched(); }},
        {"TFilter_SetParams null", [](bool* e) { TFilter_SetParams(nullptr, kHighPass, e); return true; }},
        {"TFilter_SetParams null text", [=](bool* e) { TFilter_SetParams(filter, nullptr, e); return true; }},
        {"TFilter_SetParams list", [=](bool* e) { TFilter_SetParams(listAsFilter, kHighPass, e); return true; }},
        {"TFilter_ClearParams null", [](bool* e) { TFilter_ClearParams(nullptr, e); return true; }},
        {"TFilter_ClearParams list", [=](bool* e) { TFilter_ClearParams(listAsFilter, e); return true; }},
        {"TFilter_Reset null", [](bool* e) { TFilter_Reset(nullptr, e); return true; }},
        {"TFilter_Reset list", [=](bool* e) { TFilter_Reset(listAsFilter, e); return true; }},
        {"adaptive_filter_freeze_weights null", [](bool* e) { adaptive_filter_freeze_weights(nullptr, true, e); return true; }},
        {"TFilterList_Contains_Filter null list",
         [=](bool* e) { return !TFilterList_Contains_Filter(nullptr, filter, e); }},
        {"TFilterList_Contains_Filter null filter",
         [=](bool* e) { return !TFilterList_Contains_Filter(list, nullptr, e); }},
        {"TFilterList_Contains_Filter swapped",
         [=](bool* e) { return !TFilterList_Contains_Filter(filterAsList, listAsFilter, e); }},
        {"TFilterList_Delete_TFilter null list", [=](bool* e) { TFilterList_Delete_TFilter(nullptr, filter, e); return true; }},
        {"TFilterList_Delete_TFilter null filter", [=](bool* e) { TFilterList_Delete_TFilter(list, nullptr, e); return true; }},
        {"TFilterList_Get_Filter null", [](bool* e) { return TFilterList_Get_Filter(nullptr, nullptr, e) == nullptr; }},
        {"TFilterList_ResetFilters null", [](bool* e) { TFilterList_ResetFilters(nullptr, e); return true; }},
        {"TFilterList_ResetFilters filter", [=](bool* e) { TFilterList_ResetFilters(filterAsList, e); return true; }},
        {"TFilterList_FreezeWeights null", [](bool* e) { TFilterList_FreezeWeights(nullptr, true, e); return true; }},
        {"TFilter_List_ClearFilters null", [](bool* e) { TFilter_List_ClearFilters(nullptr, e); return true; }},
        {"TFilter_List_ClearFilters filter", [=](bool* e) { TFilter_List_ClearFilters(filterAsList, e); return true; }},
        {"TFilterList_AddFilter null list", [=](bool* e) { TFilterList_AddFilter(nullptr, filter, e); return true; }},
        {"TFilterList_AddFilter null filter", [=](bool* e) { TFilterList_AddFilter(list, nullptr, e); return true; }},
        {"TFilterList_AddFilter list as filter",
         [=](bool* e) { TFilterList_AddFilter(list, listAsFilter, e); return true; }},
    };
}

// One filter and one list serve all the failing calls, so damage done by an early call could also
// show in a later one or in the comparison at the end.
TEST(FilterExports, FailuresSetTheFlagAndReturnTheFailureValue) {
    bool error = false;
    TFilter* filter = create_custom_TFilter(kHighPass, &error);
    TFilterList* list = create_TFilterList(&error);
    // One check covers both creations: creating the filter clears the flag first, and creating the
    // list does not clear it, so an error from the filter would still be set here.
    ASSERT_FALSE(error);
    for (const FailingCall& c : FailingCalls(filter, list)) {
        SCOPED_TRACE(c.name);
        // Starts false for each call, so a true flag afterwards can only come from that call.
        bool flag = false;
        EXPECT_TRUE(c.call(&flag));
        EXPECT_TRUE(flag);
        // The failure value must come back without a flag too, since it is then the only sign of
        // failure a host gets.
        EXPECT_TRUE(c.call(nullptr));  // a null flag pointer is not written
    }
    // The failed calls left both objects as they were.
    TFilter* fresh = create_custom_TFilter(kHighPass, &error);
    // Neither filter should have seen a sample yet. Had a failed call pushed one through `filter`,
    // its state would differ from that of the fresh one, and so would this output.
    EXPECT_EQ(TFilter_Filter(filter, 0.5, &error), TFilter_Filter(fresh, 0.5, &error));
    // An empty list returns the sample as it is, so 0.5 shows that none of the refused additions
    // put a filter with an effect into the list.
    EXPECT_EQ(TFilterList_Filter(list, 0.5, &error), 0.5);
    delete_TFilter(fresh, &error);
    delete_TFilter(filter, &error);
    delete_TFilterList(list, &error);
    EXPECT_FALSE(error);
}

TEST(FilterExports, DeletesAcceptNullAndClearTheFlag) {
    bool error = true;
    delete_TFilter(nullptr, &error);
    EXPECT_FALSE(error);
    // Set again because the first delete has just cleared it; without this the next check would
    // pass even if the second delete never touched the flag.
    error = true;
    delete_TFilterList(nullptr, &error);
    EXPECT_FALSE(error);
}

// create_TFilterList and TFilterList_AddFilter do not clear the flag.
TEST(FilterExports, ListCreationAndAddLeaveTheFlagAloneOnSuccess) {
    // Stands for an error left over from an earlier call. A host that wants to read the result of
    // these two exports must set the flag to false itself beforehand.
    bool error = true;
    TFilterList* list = create_TFilterList(&error);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(error);
    // A second flag is needed because creating a filter clears the one it is given, which would
    // wipe out the stale error under test.
    bool ok = false;
    TFilter* filter = create_custom_TFilter(kHighPass, &ok);
    TFilterList_AddFilter(list, filter, &error);
    EXPECT_TRUE(error);
    error = false;
    // The same filter is added a second time, which is not an error. With the flag now false, the
    // call must not set it either.
    TFilterList_AddFilter(list, filter, &error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(TFilterList_Contains_Filter(list, filter, &error));
    // The filter goes before the list that holds it. ThroughHandMadeList in the chain tests relies
    // on the same order: it deletes each filter right after adding it and then filters through the
    // list.
    delete_TFilter(filter, &ok);
    delete_TFilterList(list, &ok);
}

TEST(FilterExports, ErrorFlagIsClearedOnEntry) {
    bool error = true;
    // An empty text is valid, unlike a null one: it makes a filter with a gain of 1 and no terms.
    TFilter* filter = create_custom_TFilter("", &error);
    EXPECT_FALSE(error);
    error = true;
    EXPECT_EQ(TFilter_Filter(filter, 2.0, &error), 2.0);  // no gain line, no terms
    EXPECT_FALSE(error);
    delete_TFilter(filter, &error);
}

// Gives each test an empty directory of its own for coefficient files. The tests of one process
// run one after another, so they can share the name as long as TearDown removes the directory.
class CoefficientFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("quelvan_filter_" + std::to_string(::getpid()));
        // Does not fail when the directory already exists, for example after a run that ended
        // before TearDown.
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the file named by the UTF-8 name; returns its path in UTF-8, as the library takes it.
    std::string Write(const std::string& name, const std::string& bytes) {
        // A plain std::string would be read in the code page of the process on Windows; u8path
        // takes the bytes as UTF-8 everywhere.
        const std::filesystem::path path = dir_ / std::filesystem::u8path(name);
        // Binary mode keeps line ends and NUL bytes as given. The stream is a temporary, so the
        // file is flushed and closed at the end of this statement, before a test opens it through
        // the library.
        std::ofstream(path, std::ios::binary) << bytes;
        // Returns a std::string up to C++17. From C++20 on, u8string() gives a std::u8string,
        // which does not convert to the return type.
        return path.u8string();
    }

    std::filesystem::path dir_;
};

TEST_F(CoefficientFile, AFileReadsLikeTheSameText) {
    const std::string path = Write("highpass.txt", kHighPass);
    bool error = true;
    TFilter* fromFile = create_custom_TFilter_FromFile(path.c_str(), &error);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_FALSE(error);
    TFilter* fromText = create_custom_TFilter(kHighPass, &error);
    for (int n = 0; n < 100; ++n) {
        // Cycles through the whole numbers from -3 to 3: n = 0 gives -3, n = 6 gives 3 and n = 7
        // gives -3 again.
        const double x = (n % 7) - 3.0;
        ASSERT_EQ(TFilter_Filter(fromFile, x, &error), TFilter_Filter(fromText, x, &error));
    }
    delete_TFilter(fromFile, &error);
    delete_TFilter(fromText, &error);
}

// The text of a file ends at its first NUL byte.
TEST_F(CoefficientFile, TheTextEndsAtTheFirstNul) {
    // The length is passed because a string made from the bare literal would stop at the inner
    // NUL. It is 6 + 1 + 8 + 8 + 8 = 31 bytes and the NUL that ends the literal.
    const std::string path = Write("text-with-nul.txt", std::string("K = 2\n\0Term 1:\n1, 2, 3\n1, 4, 5\n", 32));
    bool error = true;
    TFilter* filter = create_custom_TFilter_FromFile(path.c_str(), &error);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(TFilter_Filter(filter, 1.5, &error), 3.0);
    // The second sample is the telling one. Both lines of the term start with 1, so the first
    // output would be 1.5 * 2 = 3.0 even if the term had been read; only later outputs depend on
    // its other coefficients.
    EXPECT_EQ(TFilter_Filter(filter, 1.5, &error), 3.0);
    delete_TFilter(filter, &error);
    // An empty file counts as an empty text and not as a read error, so 1.5 passes with a gain of
    // 1.
    const std::string empty = Write("empty.txt", "");
    filter = create_custom_TFilter_FromFile(empty.c_str(), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(TFilter_Filter(filter, 1.5, &error), 1.5);
    delete_TFilter(filter, &error);
}

// Paths are UTF-8 on every system, whatever the code page of a Windows process.
TEST_F(CoefficientFile, APathIsUtf8) {
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one. The name mixes characters of one, two and three bytes.
    const std::string path = Write("Gr\xc3\xbc\xc3\x9f" "e \xce\xbcV \xe8\x84\x91\xe7\x94\xb5.txt", "K = 2\n");
    bool error = true;
    TFilter* filter = create_custom_TFilter_FromFile(path.c_str(), &error);
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(error);
    EXPECT_EQ(TFilter_Filter(filter, 1.5, &error), 3.0);
    delete_TFilter(filter, &error);
    // Bytes that are not UTF-8 name no file on Windows; elsewhere this one does not exist.
    EXPECT_EQ(create_custom_TFilter_FromFile((dir_.u8string() + "/\xff\xfe.txt").c_str(), &error), nullptr);
    EXPECT_TRUE(error);
}

TEST_F(CoefficientFile, PathsThatAreNotReadableFilesFail) {
    // The directory is a case of its own: on POSIX systems opening one for reading can succeed,
    // and only the read fails. The empty path must fail, although an empty file is accepted.
    std::vector<std::string> paths = {(dir_ / "missing.txt").string(), dir_.string(), "", "/dev/null/x"};
    // A file without read permission, where the system keeps it from being read: root reads it
    // all the same, and on Windows the permissions only make a file read-only.
    const std::string unreadable = Write("unreadable.txt", kHighPass);
    std::filesystem::permissions(std::filesystem::u8path(unreadable), std::filesystem::perms::none);
    if (!std::ifstream(std::filesystem::u8path(unreadable))) paths.push_back(unreadable);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        bool error = false;
        EXPECT_EQ(create_custom_TFilter_FromFile(path.c_str(), &error), nullptr);
        EXPECT_TRUE(error);
    }
    // Writable again, so that the directory can be removed (Windows keeps read-only files).
    std::filesystem::permissions(std::filesystem::u8path(unreadable), std::filesystem::perms::owner_all);
}

}  // namespace

// The coefficient text of a filter, as a host reads it: size first, then the text.
namespace {

// The first call passes no buffer and gets the length without the NUL; the second needs room for
// one byte more. For "K = 2\n" the length is 6 and the buffer 7.
std::string CoefficientText(TFilter* filter) {
    bool error = true;
    const int32_t length = TFilter_GetCoefficientText(filter, nullptr, 0, &error);
    EXPECT_FALSE(error);
    // Filled with '#' so that the NUL checked below must have been written by the export.
    std::string text(static_cast<std::size_t>(length) + 1, '#');
    EXPECT_EQ(TFilter_GetCoefficientText(filter, text.data(), length + 1, &error), length);
    EXPECT_FALSE(error);
    EXPECT_EQ(text.back(), '\0');
    // Drops the NUL, which would otherwise count as a character when the text is compared with a
    // literal.
    text.pop_back();
    return text;
}

// A deterministic test signal: a random walk with steps in [-1, 1).
std::vector<double> Signal(std::size_t n) {
    std::vector<double> x(n);
    uint64_t state = 12345;
    double level = 0.0;
    for (double& v : x) {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on every platform,
        // which the standard library's distributions do not promise.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives a value
        // from 0 to just under 2, and subtracting 1 moves it to the range of a step.
        level += static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
        v = level;
    }
    return x;
}

// Works on its own copy of the samples, so a caller can send the same signal through several
// filters.
std::vector<double> Filtered(TFilter* filter, std::vector<double> x) {
    bool error = false;
    // Clears what earlier samples left behind; otherwise two filters with equal coefficients could
    // give different outputs.
    TFilter_Reset(filter, &error);
    int32_t count = static_cast<int32_t>(x.size());
    TFilter_Filter_array(filter, x.data(), &count, &error);
    EXPECT_FALSE(error);
    return x;
}

// text -> filter -> text -> filter: the same text twice and bit-identical outputs.
void ExpectRoundTrip(TFilter* filter, TFilter* (*create)(const char*, bool*)) {
    // `create` must be the reader for the kind of `filter`, since IIR and FIR filters write
    // different formats.
    const std::string text = CoefficientText(filter);
    bool error = false;
    TFilter* back = create(text.c_str(), &error);
    // Leaves only this helper; the calling test goes on with its next filter.
    ASSERT_FALSE(error) << text;
    EXPECT_EQ(CoefficientText(back), text);
    const std::vector<double> x = Signal(3000);
    // Compares the doubles exactly, without a tolerance. Over 3000 samples, a coefficient that is
    // off in its last digit has time to show in the output through the feedback.
    EXPECT_EQ(Filtered(back, x), Filtered(filter, x)) << text;
    delete_TFilter(back, &error);
}

}  // namespace

TEST(CoefficientTextExport, EveryBankFilterAndButterworthDesignReadsBackBitIdentical) {
    bool error = false;
    int32_t count = 0;
    get_preinstalled_iir_filter_count(&count, &error);
    // The list export is given no size, so the array must first be made as long as the count
    // reported just before.
    std::vector<FilterParam> bank(static_cast<std::size_t>(count));
    get_preinstalled_iir_filter_list(bank.data(), &error);
    ASSERT_FALSE(error);
    // With an empty bank the loop below would pass without checking a filter.
    ASSERT_GT(count, 0);
    for (const FilterParam& param : bank) {
        SCOPED_TRACE(::testing::Message() << int(param.type) << " " << param.frequency << " Hz at " << param.sampleRate);
        TFilter* filter = create_TFilter_by_param(&param, &error);
        ASSERT_FALSE(error);
        ExpectRoundTrip(filter, create_custom_TFilter);
        delete_TFilter(filter, &error);
    }
    // Coefficients of a design come from a calculation and seldom have a short decimal form, so
    // these cases test that enough digits are written to restore each double.
    for (const ButterworthParam& param : {ButterworthParam{3, 4, 250.0, 8.0, 12.0}, ButterworthParam{0, 5, 160.0, 0.5, 0.0},
                                          ButterworthParam{2, 2, 512.0, 48.0, 52.0}}) {
        TFilter* filter = create_TFilter_butterworth(&param, &error);
        ASSERT_FALSE(error);
        ExpectRoundTrip(filter, create_custom_TFilter);
        delete_TFilter(filter, &error);
    }
}

// The text is that of the coefficients in use, and a FIR filter writes the FIR format.
TEST(CoefficientTextExport, WritesTheCoefficientsInUseInTheFormatOfTheKind) {
    bool error = false;
    TFilter* iir = create_custom_TFilter("K = 2\n\nTerm 1:\n1, 0.5\n1, -0.25\n", &error);
    EXPECT_EQ(CoefficientText(iir), "K = 2\n\nTerm 1:\n1, 0.5\n1, -0.25\n");
    // Replaces the terms and the gain of an existing filter, which must then write the same text
    // as one newly made from kHighPass.
    TFilter_SetParams(iir, kHighPass, &error);  // the gain line changes the gain too
    TFilter* highPass = create_custom_TFilter(kHighPass, &error);
    EXPECT_EQ(CoefficientText(iir), CoefficientText(highPass));
    // Clearing removes the terms but keeps the gain, so an IIR filter still has a one-line text
    // afterwards.
    TFilter_ClearParams(iir, &error);
    EXPECT_EQ(CoefficientText(iir), "K = 0.9990187340129754\n");

    // The lines run from the highest index down to 0. The odd spellings show that numbers are
    // written in one form whatever the input: "-.5" becomes "-0.5" and "1e-3" becomes "0.001".
    TFilter* fir = create_custom_FIR_Filter("3 0.25\n2 -.5\n1 1e-3\n0 0.1", &error);
    ASSERT_FALSE(error);
    EXPECT_EQ(CoefficientText(fir), "3 0.25\n2 -0.5\n1 0.001\n0 0.1\n");
    ExpectRoundTrip(fir, create_custom_FIR_Filter);
    for (TFilter* f : {iir, highPass, fir}) delete_TFilter(f, &error);
    EXPECT_FALSE(error);
}

// Too small a buffer gets a NUL only; a canceller and a cleared FIR filter have no text.
TEST(CoefficientTextExport, RefusesSmallBuffersCancellersAndClearedFirFilters) {
    bool error = false;
    TFilter* filter = create_custom_TFilter(kHighPass, &error);
    const int32_t length = TFilter_GetCoefficientText(filter, nullptr, 0, &error);
    ASSERT_GT(length, 0);
    std::string buffer(static_cast<std::size_t>(length) + 1, '#');
    // One byte short: the characters alone would fit, but not the NUL after them.
    EXPECT_EQ(TFilter_GetCoefficientText(filter, buffer.data(), length, &error), 0);
    EXPECT_TRUE(error);
    // The first byte is the NUL and the remaining `length` bytes keep their '#', so a refused call
    // leaves no partial text.
    EXPECT_EQ(buffer, '\0' + std::string(static_cast<std::size_t>(length), '#'));
    EXPECT_EQ(TFilter_GetCoefficientText(filter, buffer.data(), 1, &error), 0);
    EXPECT_TRUE(error);

    const AdaptiveFIRParam param{32, 250, 50, 1.0, 0.01, 1};
    TFilter* canceller = create_adaptive_FIR_Filter(&param, &error);
    ASSERT_FALSE(error);
    TFilter* fir = create_custom_FIR_Filter("1 0.5\n0 0.5", &error);
    // Unlike a cleared IIR filter, which keeps its gain line, a cleared FIR filter has no
    // coefficient left to write.
    TFilter_ClearParams(fir, &error);
    for (TFilter* refused : {canceller, fir}) {
        // Even the size query is refused, so a host learns that there is no text before it
        // allocates a buffer.
        EXPECT_EQ(TFilter_GetCoefficientText(refused, nullptr, 0, &error), 0);
        EXPECT_TRUE(error);
    }
    for (TFilter* f : {filter, canceller, fir}) delete_TFilter(f, &error);
}
