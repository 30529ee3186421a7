#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Readers of the two coefficient texts that describe every filter of the
// library, and of a coefficient file named by the host.
namespace Quelvan::Filters {

// One IIR filter of a chain: the name messages give it and its coefficient text.
struct ChainText {
    std::string name;
    std::string text;
};

// One section as the IIR reader builds it. b0 and a0 are not kept.
struct IirSection {
    bool secondOrder = false;
    double b1 = 0.0;
    double b2 = 0.0;  // second order only
    double a1 = 0.0;
    double a2 = 0.0;  // second order only

    bool operator==(const IirSection& other) const;
};

struct IirCoefficients {
    std::optional<double> gain;  // set when the text has a gain line (the last one wins)
    std::vector<IirSection> sections;
};

// Reads an IIR coefficient text ("K = <gain>", then "Term n:" blocks of a
// numerator and a denominator line, LF or CRLF). Never fails: unreadable numbers
// read as 0.0 and a text without terms gives no sections.
IirCoefficients ReadIirCoefficientText(const std::string& text);

// Writes coefficients as an IIR coefficient text that ReadIirCoefficientText
// reads back exactly: a gain line (when there is a gain), then one "Term n:"
// block per section, numbers in their shortest exact form ("C" locale).
std::string WriteIirCoefficientText(const IirCoefficients& coefficients);

// The largest number of taps a FIR text may declare.
inline constexpr std::size_t kMaxFirTaps = 1048576;

// Reads a FIR coefficient text of "<index> <value>" lines, first index N-1.
// Returns the N coefficients; values are assigned by position (the first to
// coefficient N-1) and coefficients the text does not supply are 0.0.
// Throws std::invalid_argument("invalid stoi argument") or
// std::out_of_range("stoi argument out of range") for a bad first index, and
// refuses a first index below 1 or above kMaxFirTaps - 1.
std::vector<double> ReadFirCoefficientText(const std::string& text);

// Writes the N coefficients (N >= 2) as a FIR coefficient text that
// ReadFirCoefficientText reads back exactly: lines "<k> <value>" from k = N-1
// down to 0, numbers in their shortest exact form ("C" locale). Throws
// std::invalid_argument for fewer than 2 coefficients (no FIR text declares
// fewer) and for a non-finite one (the reader cannot read it back).
std::string WriteFirCoefficientText(const std::vector<double>& coefficients);

// Reads a coefficient file whole, as a text ending at its first NUL byte.
// Throws std::runtime_error when the path is not a readable regular file, or
// when reading it fails or ends early (see ReadCoefficientBytes).
std::string ReadCoefficientFile(const char* path);

// Reads the next `size` bytes of an open file as a text ending at its first
// NUL byte. Throws std::runtime_error when fewer bytes come (the file shrank)
// or the stream reports a read error.
std::string ReadCoefficientBytes(std::FILE* file, std::size_t size);

}  // namespace Quelvan::Filters
