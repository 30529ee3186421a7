// The IIR and FIR coefficient-text readers, and the reading of a coefficient file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/CoefficientText.h"

namespace {

using Quelvan::Filters::IirCoefficients;
using Quelvan::Filters::IirSection;
using Quelvan::Filters::ReadCoefficientBytes;
using Quelvan::Filters::ReadFirCoefficientText;
using Quelvan::Filters::ReadIirCoefficientText;
using Quelvan::Filters::WriteFirCoefficientText;
using Quelvan::Filters::WriteIirCoefficientText;

// Two values a line make Term 1 a first-order section and three make Term 2 a second-order one.
// The 1 that leads each line is not kept.
const char* const kHighPass =
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n";

// The leading flag tells the two orders apart; a first-order section has 0 in the places of b2 and
// a2.
IirSection First(double b1, double a1) { return {false, b1, 0.0, a1, 0.0}; }
IirSection Second(double b1, double b2, double a1, double a2) { return {true, b1, b2, a1, a2}; }

// Puts a carriage return before each line feed. The input must have bare line feeds, or its
// carriage returns would be doubled.
std::string ToCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A written text reads back bit for bit, whatever the values (exponents,
// negative zero, first- and second-order sections), and a text without gain
// stays without one.
TEST(IirText, WrittenTextsReadBackExactly) {
    IirCoefficients c;
    c.gain = 2.863530017091789e-02;
    // Values such as -1.9999999999999998 and 0.1 + 0.2 need 17 significant digits, so a writer
    // that rounds to fewer would fail here.
    c.sections = {First(1.0, -0.8000268966243025), Second(-2.0, 1.0, -1.9999999999999998, 0.9999999999999999),
                  Second(-0.0, -1.0, 8.749745930743535e-02, 1e-300), First(-1.0, 0.1 + 0.2)};
    const std::string text = WriteIirCoefficientText(c);
    const IirCoefficients back = ReadIirCoefficientText(text);
    ASSERT_TRUE(back.gain.has_value());
    EXPECT_EQ(*back.gain, *c.gain);
    EXPECT_EQ(back.sections, c.sections) << text;
    EXPECT_EQ(ReadIirCoefficientText(ToCrLf(text)).sections, c.sections);

    c.gain.reset();
    EXPECT_FALSE(ReadIirCoefficientText(WriteIirCoefficientText(c)).gain.has_value());
}

TEST(IirText, ReadsTheExampleHighPass) {
    const IirCoefficients c = ReadIirCoefficientText(kHighPass);
    ASSERT_TRUE(c.gain.has_value());
    EXPECT_EQ(*c.gain, .9990187340129754);
    const std::vector<IirSection> expected = {First(-1, -.9990187338948118),
                                              Second(-2., 1, -1.999017770775548, .9990187341311389)};
    EXPECT_EQ(c.sections, expected);
}

struct IirCase {
    const char* name;
    const char* text;
    // Empty means that no gain line was read, which is different from a gain line whose value
    // reads as 0.
    std::optional<double> gain;
    std::vector<IirSection> sections;
};

TEST(IirText, LineRulesTable) {
    // In these rows the b values follow the first value of a term and the a values are the last
    // ones kept. With 1 to 7 the 7 is dropped, giving b = 2, 3 and a = 5, 6; with 1, 2, 3 over 1,
    // .5 there is no value to skip between them, so a = 1, .5. "K=.5" counts as a gain line but
    // has no separate word for the number, so the gain is 0.
    const std::vector<IirCase> cases = {
        {"no gain line, no terms", "", std::nullopt, {}},
        {"gain only", "K = 2.5\n", 2.5, {}},
        {"gain without blanks is one word", "K=.5\n\nTerm 1:\n1, 2, 3\n1, 4, 5\n", 0.0, {Second(2, 3, 4, 5)}},
        {"lower-case k, last gain line wins", "k = 3\nK = 4\n", 4.0, {}},
        {"b0 and a0 are read but not kept", "Term 1:\n2, 4, 2\n3, .5, .25\n", std::nullopt, {Second(4, 2, .5, .25)}},
        {"no blank line between terms", "Term 1:\n1, 2, 3\n1, 4, 5\nTerm 2:\n1, -1\n1, .5\n", std::nullopt,
         {Second(2, 3, 4, 5), First(-1, .5)}},
        {"seven values keep six", "Term 1:\n1, 2, 3, 4, 5, 6, 7\n", std::nullopt, {Second(2, 3, 5, 6)}},
        {"numerator starting with 0 is first order", "Term 1:\n0, 1, 1\n1, .2, .3\n", std::nullopt, {First(1, .3)}},
        {"three over two values", "Term 1:\n1, 2, 3\n1, .5\n", std::nullopt, {Second(2, 3, 1, .5)}},
        {"values before the first term line join it", "5, 6, 7\nTerm 1:\n1, .5\n", std::nullopt,
         {Second(6, 7, 1, .5)}},
        {"unreadable numbers are 0", "Term 1:\n1, abc, 3\n1, 4, x\n", std::nullopt, {Second(0, 3, 4, 0)}},
        {"coefficients without a term line make no section", "1, 2, 3\n1, 4, 5\n", std::nullopt, {}},
        {"last term open at the end of the text", "Term 1:\n1, 2, 3\n1, 4, 5", std::nullopt, {Second(2, 3, 4, 5)}},
        {"a gain line closes the open term", "Term 1:\n1, 2, 3\n1, 4, 5\nK = 7\n", 7.0, {Second(2, 3, 4, 5)}},
    };
    for (const IirCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IirCoefficients read = ReadIirCoefficientText(c.text);
        EXPECT_EQ(read.gain, c.gain);
        EXPECT_EQ(read.sections, c.sections);
    }
}

TEST(IirText, CrLfReadsLikeLf) {
    // The second text stops without a line end, so its last value is read up to the end of the
    // text in both forms.
    for (const char* text : {kHighPass, "K = 2\n\nTerm 1:\n1, 2, 3\n1, 4, 5\nTerm 2:\n1, -1\n1, .5"}) {
        const IirCoefficients lf = ReadIirCoefficientText(text);
        const IirCoefficients crlf = ReadIirCoefficientText(ToCrLf(text));
        EXPECT_EQ(lf.gain, crlf.gain);
        EXPECT_EQ(lf.sections, crlf.sections);
        // Two empty results would also be equal, so this makes sure that something was read.
        EXPECT_FALSE(lf.sections.empty());
    }
}

// Binary junk (embedded NULs, no line end, long lines) reads without failing;
// the address sanitizer build checks that nothing outside the text is read.
TEST(IirText, ArbitraryBytesNeverFail) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text(random() % 3000, '\0');
        // About one byte in eight is forced to a comma, so the junk is often split into several
        // values instead of forming one long word.
        for (char& c : text) c = static_cast<char>(random() % 8 == 0 ? ',' : random());
        EXPECT_NO_THROW(ReadIirCoefficientText(text));
    }
    std::string longLine(100000, '7');
    // The header replaces exactly eight characters, leaving a single line of 99992 digits inside
    // an open term. That number is far beyond the range of a double and must still not throw.
    longLine.replace(0, 8, "Term 1:\n");
    EXPECT_NO_THROW(ReadIirCoefficientText(longLine));
}

TEST(FirText, ValuesAreAssignedByPosition) {
    struct Case {
        const char* text;
        std::vector<double> coefficients;  // coefficient 0 first
    };
    // The first index plus one gives the number of taps, and values then fill from the highest
    // coefficient down. For "2 .25, 7 .5, 9 .125" this means c[2] = .25, c[1] = .5 and c[0] =
    // .125. Places without a value stay 0: "3 1" followed by an unreadable value sets c[3] alone.
    const std::vector<Case> cases = {
        {"2 .25\n1 .5\n0 .25\n", {.25, .5, .25}},
        {"2 .25\n1 .5\n", {0.0, .5, .25}},                 // coefficient 0 not supplied
        {"2 .25\n7 .5\n9 .125", {.125, .5, .25}},          // indices beside values are ignored
        {"3 1\n2 x\n1 3\n0 4\n", {0.0, 0.0, 0.0, 1.0}},    // reading stops at a non-number
        {"  +1  -6.5e-08\n0 2", {2.0, -6.5e-08}},          // blanks, sign, two spaces
        {"1 1 0 2 5 5", {2.0, 1.0}},                       // one line holds several pairs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadFirCoefficientText(c.text), c.coefficients);
    }
}

// A written FIR text holds one "<index> <value>" line per tap, newest input last,
// and reads back bit for bit.
TEST(FirText, WrittenTextsReadBackExactly) {
    const std::vector<double> c = {0.1 + 0.2, -1e-300, 2.5e17, -0.0};
    const std::string text = WriteFirCoefficientText(c);
    EXPECT_EQ(text, "3 -0\n2 2.5e+17\n1 -1e-300\n0 0.30000000000000004\n");
    const std::vector<double> back = ReadFirCoefficientText(text);
    ASSERT_EQ(back.size(), c.size());
    for (std::size_t k = 0; k < c.size(); ++k) EXPECT_EQ(back[k], c[k]) << k;
    // Negative zero compares equal to zero, so the loop above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(back[3]));
    // A single coefficient would be written with highest index 0, which the reader refuses; an
    // infinite value is refused as well.
    EXPECT_THROW(WriteFirCoefficientText({1.0}), std::invalid_argument);
    EXPECT_THROW(WriteFirCoefficientText({1.0, std::numeric_limits<double>::infinity()}), std::invalid_argument);
}

TEST(FirText, BadFirstIndexFailsWithStoiMessages) {
    struct Case {
        const char* text;
        bool outOfRange;
        const char* message;
    };
    // The last two indices do not fit a 32-bit int, the second by just one: the smallest value is
    // -2147483648.
    const std::vector<Case> cases = {
        {"a 1\n0 2\n", false, "invalid stoi argument"},
        {"", false, "invalid stoi argument"},
        {"- 1", false, "invalid stoi argument"},
        {"99999999999 1", true, "stoi argument out of range"},
        {"-2147483649 1", true, "stoi argument out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither exception type derives from the other, so the order of the handlers does not
        // matter. Each handler checks the flag, which catches a right message thrown with the
        // wrong type.
        try {
            ReadFirCoefficientText(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(FirText, RefusesNoTapsAndTooManyTaps) {
    // Zero and negative indices give fewer than two taps. At the other end 1048576 would need
    // 1048577 taps, one above the limit, and 2147483647 plus one would overflow a 32-bit int.
    for (const char* text : {"0 1\n", "-3 1\n", "-2147483648 1", "2147483647 1\n", "1048576 1\n"}) {
        SCOPED_TRACE(text);
        EXPECT_ANY_THROW(ReadFirCoefficientText(text));
    }
    // The largest accepted index gives exactly kMaxFirTaps coefficients, although the text
    // supplies just one value.
    EXPECT_EQ(ReadFirCoefficientText("1048575 1\n").size(), Quelvan::Filters::kMaxFirTaps);
}

TEST(FirText, ArbitraryBytesNeverReadOutsideTheText) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // Starts with a usable index from 1 to 64, so the junk reaches the reading of values
        // instead of failing on the tap count. The blank keeps random digits from lengthening the
        // index.
        std::string text = std::to_string(1 + random() % 64) + " ";
        for (int i = random() % 500; i > 0; --i) text += static_cast<char>(random());
        EXPECT_NO_THROW(ReadFirCoefficientText(text));
    }
}

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file that holds fewer bytes than its size said (it shrank after the size
// was taken) or cannot be read at all fails instead of giving part of a text.
TEST(CoefficientBytes, AShortReadOrAReadErrorFails) {
    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    const std::string text = "K = 2\n";
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.get()), text.size());

    // Writing left the position at the end of the file. Going back is also what the C library
    // requires between writing and reading on one stream, and each later read needs it again.
    std::rewind(file.get());
    EXPECT_EQ(ReadCoefficientBytes(file.get(), text.size()), text);
    std::rewind(file.get());
    // Asking for zero bytes succeeds with an empty string even though the file has content.
    EXPECT_EQ(ReadCoefficientBytes(file.get(), 0), "");
    // The file holds 6 bytes, so the sizes tried are 7, short by one, and 4096.
    for (std::size_t size : {text.size() + 1, std::size_t{4096}}) {
        std::rewind(file.get());
        EXPECT_THROW(ReadCoefficientBytes(file.get(), size), std::runtime_error) << size;
    }

    // A stream open for writing only: fread fails with the error indicator set.
    File writeOnly(std::fopen("/dev/null", "wb"));
    ASSERT_NE(writeOnly, nullptr);
    EXPECT_THROW(ReadCoefficientBytes(writeOnly.get(), 1), std::runtime_error);
}

}  // namespace
