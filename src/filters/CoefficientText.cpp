/*
 * Converts filter coefficients between text and numbers in both directions and loads such texts
 * from disk. IIR text is cut into lines and fed to a small state machine, which gathers up to six
 * slots per term and turns them into a section when the term closes. FIR text goes through a
 * stream, and its first index fixes the size of the result. The writers emit the layouts the
 * readers parse. File loading checks the path, measures the file by seeking, then passes the open
 * stream to the byte reader.
 */
#include "filters/CoefficientText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/Utf8Path.h"

namespace Quelvan::Filters {

// Compares exactly, without tolerance, so a section holding a NaN is not even equal to itself. b2
// and a2 count for first-order sections too; the reader leaves them 0.0 there.
bool IirSection::operator==(const IirSection& other) const {
    return secondOrder == other.secondOrder && b1 == other.b1 && b2 == other.b2 && a1 == other.a1 && a2 == other.a2;
}

namespace {

// Whitespace of the "C" locale, independent of the host's locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// atof on a piece of a line: the piece is copied so the conversion stops at its end.
double ReadNumber(std::string_view piece) {
    const std::string copy(piece);
    // strtod skips leading blanks, ignores whatever follows the number and gives 0.0 when there is
    // none.
    return std::strtod(copy.c_str(), nullptr);
}

// The shortest text that reads back as the same double.
std::string WriteNumber(double value) {
    // The shortest form of a double needs at most 24 characters (sign, 17 digits, point, e-308),
    // so the conversion always fits. No NUL is written; written.ptr marks the end.
    char buffer[32];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// Slots 0 to 2 take the numerator line and slots 3 to 5 the denominator line of the open term.
class IirTextReader {
public:
    void ReadLine(std::string_view line) {
        if (line.empty()) {
            // Only a completely empty line closes a term; a line of blanks goes on to
            // StoreCoefficients and fills a slot with 0.0.
            if (inTerm_) CloseTerm();
            return;
        }
        const bool gainLine = line.find_first_of("Kk") != std::string_view::npos;
        const bool termLine = line.size() >= 3 && line.find("erm") != std::string_view::npos;
        if (gainLine || termLine) {
            // A header also ends the term before it, so the blank line between terms is optional.
            if (inTerm_) CloseTerm();
            if (gainLine) result_.gain = ThirdWordValue(line);
            if (termLine) inTerm_ = true;
            return;
        }
        StoreCoefficients(line);
    }

    IirCoefficients Finish() {
        // A text that stops right after its last number still has a term open. The result is moved
        // out below, so this is the last call on a reader.
        if (inTerm_) CloseTerm();
        return std::move(result_);
    }

private:
    static constexpr std::size_t kSlots = 6;

    // "K = .99": the third whitespace-separated word; 0.0 when there is none.
    static double ThirdWordValue(std::string_view line) {
        std::size_t pos = 0;
        for (int word = 0; word < 3; ++word) {
            while (pos < line.size() && IsSpace(line[pos])) ++pos;
            // "K=.99" without blanks is a single word, so it ends here and sets the gain to 0.0.
            if (pos == line.size()) return 0.0;
            std::size_t end = pos;
            while (end < line.size() && !IsSpace(line[end])) ++end;
            if (word == 2) return ReadNumber(line.substr(pos, end - pos));
            pos = end;
        }
        return 0.0;
    }

    // A line of exactly one comma (a first-order line) starts one slot further on.
    void StoreCoefficients(std::string_view line) {
        std::size_t commas = 0;
        for (char c : line) commas += c == ',' ? 1 : 0;
        // "1, 0.5" fills slots 1 and 2, then "1, -0.9" fills slots 4 and 5. Slot 0 stays 0.0,
        // which is how CloseTerm recognises a first-order term.
        if (commas == 1) ++slotIndex_;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            // Values past the sixth slot are dropped, though the index still advances.
            if (slotIndex_ < kSlots) slots_[slotIndex_] = ReadNumber(line.substr(start, end - start));
            ++slotIndex_;
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }

    // A zero b0 slot makes a first-order section (b1 from slot 2, a1 from slot 5).
    void CloseTerm() {
        IirSection section;
        // The test is on the value, so a three-number line starting with 0 also gives a
        // first-order section, as does a term without numbers.
        if (slots_[0] == 0.0) {
            section.secondOrder = false;
            section.b1 = slots_[2];
            section.a1 = slots_[5];
        } else {
            section.secondOrder = true;
            section.b1 = slots_[1];
            section.b2 = slots_[2];
            section.a1 = slots_[4];
            section.a2 = slots_[5];
        }
        result_.sections.push_back(section);
        // The next first-order term never writes slot 0, so a value left over from this one would
        // make it second order.
        for (double& slot : slots_) slot = 0.0;
        slotIndex_ = 0;
        inTerm_ = false;
    }

    IirCoefficients result_;
    double slots_[kSlots] = {};
    std::size_t slotIndex_ = 0;
    bool inTerm_ = false;
};

// std::stoi on a token: optional blanks and sign, then the longest run of digits.
int ReadIndex(const std::string& token) {
    std::size_t pos = 0;
    while (pos < token.size() && IsSpace(token[pos])) ++pos;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
        negative = token[pos] == '-';
        ++pos;
    }
    // The magnitude of INT_MIN, one more than INT_MAX.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    bool anyDigit = false;
    for (; pos < token.size() && token[pos] >= '0' && token[pos] <= '9'; ++pos) {
        anyDigit = true;
        // Growth stops once the limit is passed, at 21474836489 at most, so long digit runs cannot
        // overflow; the range check below still refuses them.
        if (magnitude <= limit) magnitude = magnitude * 10 + (token[pos] - '0');
    }
    if (!anyDigit) throw std::invalid_argument("invalid stoi argument");
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN) throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

// Closes the file on every way out of ReadCoefficientFile, exceptions included; unique_ptr does
// not call it for a null file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

IirCoefficients ReadIirCoefficientText(const std::string& text) {
    IirTextReader reader;
    const std::string_view all(text);
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = all.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? all.size() : lf;
        if (lf != std::string_view::npos && end > start && all[end - 1] == '\r') --end;
        reader.ReadLine(all.substr(start, end - start));
        // The piece after the last LF is passed on as a line even when empty.
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return reader.Finish();
}

std::string WriteIirCoefficientText(const IirCoefficients& coefficients) {
    std::string text;
    if (coefficients.gain) text += "K = " + WriteNumber(*coefficients.gain) + "\n";
    int term = 0;
    for (const IirSection& s : coefficients.sections) {
        // The leading newline gives the empty line that closes the previous term on reading.
        text += "\nTerm " + std::to_string(++term) + ":\n";
        if (s.secondOrder) {
            // The leading 1 stands in for b0 and a0, which sections do not keep; being nonzero in
            // slot 0, it marks the term as second order.
            text += "1, " + WriteNumber(s.b1) + ", " + WriteNumber(s.b2) + "\n";
            text += "1, " + WriteNumber(s.a1) + ", " + WriteNumber(s.a2) + "\n";
        } else {
            text += "1, " + WriteNumber(s.b1) + "\n1, " + WriteNumber(s.a1) + "\n";
        }
    }
    return text;
}

std::vector<double> ReadFirCoefficientText(const std::string& text) {
    std::istringstream stream(text);
    std::string token;
    stream >> std::ws;
    std::getline(stream, token, ' ');
    const int firstIndex = ReadIndex(token);
    if (firstIndex < 1) throw std::invalid_argument("FIR text must start with a positive index");
    // Checked before the vector is allocated, so a huge index costs no memory.
    if (static_cast<std::size_t>(firstIndex) >= kMaxFirTaps) throw std::length_error("FIR text declares too many taps");

    const std::size_t tapCount = static_cast<std::size_t>(firstIndex) + 1;
    std::vector<double> coefficients(tapCount, 0.0);
    stream >> coefficients[tapCount - 1];
    // For "2 0.5", "1 0.25", "0 0.125" the first value went to coefficient 2, and this loop fills
    // 1 and then 0. It stops once the stream fails, leaving the rest at 0.0.
    for (std::size_t k = tapCount - 1; k-- > 0 && stream;) {
        stream >> std::ws;
        std::getline(stream, token, ' ');  // the index beside the value is not used
        stream >> coefficients[k];
    }
    return coefficients;
}

std::string WriteFirCoefficientText(const std::vector<double>& coefficients) {
    if (coefficients.size() < 2) throw std::invalid_argument("A FIR text holds at least 2 coefficients");
    std::string text;
    // Counts down because the reader takes the first index as N-1 and assigns by position.
    for (std::size_t k = coefficients.size(); k-- > 0;) {
        if (!std::isfinite(coefficients[k])) throw std::invalid_argument("A FIR text holds finite coefficients");
        text += std::to_string(k) + " " + WriteNumber(coefficients[k]) + "\n";
    }
    return text;
}

std::string ReadCoefficientBytes(std::FILE* file, std::size_t size) {
    // One byte more than asked for, so the terminating NUL fits and size 0 still has a valid
    // buffer.
    std::vector<char> buffer(size + 1);
    const std::size_t read = std::fread(buffer.data(), 1, size, file);
    if (read != size || std::ferror(file) != 0) throw std::runtime_error("Cannot read coefficient file");
    buffer[read] = '\0';
    return std::string(buffer.data());
}

std::string ReadCoefficientFile(const char* path) {
    if (path == nullptr) throw std::invalid_argument("Coefficient file path is null");
    std::error_code error;
    // With the error code, a failed status query gives false instead of throwing a
    // filesystem_error.
    if (!std::filesystem::is_regular_file(Quelvan::PathFromUtf8(path), error)) {
        throw std::runtime_error("Coefficient file is not a regular file");
    }
    std::unique_ptr<std::FILE, FileCloser> file(Quelvan::OpenUtf8File(path, "rb"));
    if (!file) throw std::runtime_error("Cannot open coefficient file");
    if (std::fseek(file.get(), 0, SEEK_END) != 0) throw std::runtime_error("Cannot read coefficient file");
    const long size = std::ftell(file.get());
    // ftell gives -1 on failure. The position must return to the start, as ReadCoefficientBytes
    // reads from wherever the stream stands.
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) throw std::runtime_error("Cannot read coefficient file");
    return ReadCoefficientBytes(file.get(), static_cast<std::size_t>(size));
}

}  // namespace Quelvan::Filters
