// The one table of code-1 causes of the engine and detector exports: every
// cause refuses a call with exactly the text the hosts compare against.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "common/Rejection.h"
#include "common/Status.h"
#include "quelvan.h"

namespace {

using Quelvan::RejectionCause;

struct Expected {
    RejectionCause cause;
    const char* text;
};

// Typed here as the hosts see them, typos included.
constexpr Expected kExpected[] = {
    {RejectionCause::MathLibNull, "MathLib pointer is null!"},
    {RejectionCause::CountEmpty, "Count data is empty"},
    {RejectionCause::UsePushDataArr, "Use PushDataArr() for non-bipolar mode!"},
    {RejectionCause::UsePushData, "Use PushData() for bipolar mode!"},
    {RejectionCause::WrongMathLibSetting, "Wrong settings for MathLibSetting!"},
    {RejectionCause::WrongArtifactDetectSetting, "Wrong settings for ArtifactDetectSetting!"},
    {RejectionCause::WrongMentalSetting, "Wrong settings for Mental & Spectral Settings"},
    {RejectionCause::WrongCalibrationLength, "Wrong calibration length!"},
    {RejectionCause::NonFiniteSample, "Sample is not a finite number!"},
    {RejectionCause::WrongWeightsForSpectra, "Wrong weights for spectra!"},
    {RejectionCause::OutputTooSmall, "Output array is too small!"},
    {RejectionCause::WrongWorkerThreads, "Wrong count of worker threads!"},
    {RejectionCause::NoSuchSetting, "No such setting!"},
    {RejectionCause::NoFftLength, "No FFT length for this window!"},
    {RejectionCause::ArtifactsMathNull, "ArtifactMAthLib pointer is null!"},
    {RejectionCause::WrongArtifactSetting, "Wrong settings for ArtifactSetting!"},
    {RejectionCause::NegativeSampleCount, "Count of samples is negative!"},
    {RejectionCause::NullSamples, "Samples pointer is null!"},
    {RejectionCause::NullOutput, "Output pointer is null!"},
};

const Expected* Find(RejectionCause cause) {
    for (const Expected& e : kExpected) {
        if (e.cause == cause) return &e;
    }
    return nullptr;
}

// A refusal for each cause: code 1, its text, zeros behind it.
TEST(RejectionTexts, EveryCauseRefusesWithItsText) {
    for (RejectionCause cause : Quelvan::kAllRejectionCauses) {
        const Expected* expected = Find(cause);
        ASSERT_NE(expected, nullptr) << "cause " << static_cast<int>(cause) << " has no expected text";
        const OpStatus status = Quelvan::StatusOf([&]() -> Quelvan::Rejection { return cause; });
        EXPECT_FALSE(status.success) << expected->text;
        EXPECT_EQ(status.errorCode, 1u) << expected->text;
        EXPECT_STREQ(status.message, expected->text);
        for (std::size_t i = std::strlen(expected->text); i < sizeof status.message; ++i) {
            ASSERT_EQ(status.message[i], '\0') << expected->text << " at " << i;
        }
    }
}

TEST(RejectionTexts, TheTableHoldsEveryCauseOnceWithADistinctText) {
    EXPECT_EQ(std::size(Quelvan::kAllRejectionCauses), std::size(kExpected));
    std::set<int> causes;
    std::set<std::string> texts;
    for (RejectionCause cause : Quelvan::kAllRejectionCauses) {
        causes.insert(static_cast<int>(cause));
        texts.insert(Quelvan::RejectionText(cause));
    }
    EXPECT_EQ(causes.size(), std::size(kExpected));
    EXPECT_EQ(texts.size(), std::size(kExpected));  // "Output pointer is null!" serves engine and detector
    // No cause beyond the list: a value past the last listed cause has no text.
    const auto pastTheEnd = static_cast<RejectionCause>(std::size(Quelvan::kAllRejectionCauses));
    EXPECT_STREQ(Quelvan::RejectionText(pastTheEnd), "");
}

}  // namespace
