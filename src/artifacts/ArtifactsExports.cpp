// The detector's C interface: every export runs its operation in the common
// frame (artifacts/ArtifactsFrame.h) and does nothing else.
#include <memory>

#include "artifacts/ArtifactsFrame.h"
#include "artifacts/ArtifactsMath.h"
#include "quelvan.h"

using Quelvan::kDone;
using Quelvan::Rejection;
using Quelvan::RejectionCause;
using Quelvan::Artifacts::RunDetectorExport;

extern "C" {

QUELVAN_API ArtifactsMath* createArtifactsMath(int channel, ArtifactSetting settings, OpStatus* status) {
    // Without a status record the caller could not learn of a failure: build nothing.
    if (status == nullptr) return nullptr;
    // Held outside the lambda so the detector outlives it, and by a smart pointer so that any
    // result other than success destroys whatever was built.
    std::unique_ptr<ArtifactsMath> detector;
    const OpStatus result = Quelvan::StatusOf([&]() -> Rejection {
        if (!ArtifactsMath::SettingsAccepted(settings)) return RejectionCause::WrongArtifactSetting;
        detector = std::make_unique<ArtifactsMath>(channel, settings);
        return kDone;
    });
    Quelvan::WriteStatus(status, result);
    return result.success ? detector.release() : nullptr;
}

// A null handle is reported as ArtifactsMathNull, not ignored as a plain delete would. After
// success the pointer dangles and must not reach another export.
QUELVAN_API OpStatus freeArtifactsMath(ArtifactsMath* detector) {
    return RunDetectorExport(detector, [](ArtifactsMath& d) -> Rejection {
        delete &d;
        return kDone;
    });
}

// Stores the limits without range checks; JudgeWindow reads them afresh for each window. With
// badSamplesPercent 10 and a window of 250 samples the limit is 25, so the 26th bad sample makes
// an amplitude artifact.
QUELVAN_API OpStatus ArtifactsMathInit(ArtifactsMath* detector, int amplitudeThreshold, int bandPowerThreshold,
                                       int badSamplesPercent, int qualityHistoryLength) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        d.amplitudeThreshold = amplitudeThreshold;
        d.bandPowerThreshold = bandPowerThreshold;
        d.badSamplesPercent = badSamplesPercent;
        d.qualityHistoryLength = qualityHistoryLength;
        return kDone;
    });
}

// Until this is called, windows are judged unfiltered. A powerLineFrequency other than 50 or 60 is
// no error: the chain then has no mains band-stop.
QUELVAN_API OpStatus ArtifactsMathInitFilters(ArtifactsMath* detector, int powerLineFrequency,
                                              int quarterRateBandStop) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        d.BuildFilterChain(powerLineFrequency, quarterRateBandStop);
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathSetRateMatchedFilters(ArtifactsMath* detector, bool on) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        d.SetRateMatchedFilters(on);
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathSetArtifactDetectByTotalPower(ArtifactsMath* detector, int totalPowerThreshold) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        // The threshold drives the quality ratio in either mode; the flag only moves the spectral
        // verdict from band power to that ratio. A threshold of 30000000 against a total of
        // 150000000 gives 0.2, under 0.25, hence an artifact.
        d.totalPowerThreshold = totalPowerThreshold;
        d.detectByTotalPower = true;
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathSetHammingWinSpect(ArtifactsMath* detector) {
    // Hamming is the default; an earlier Hann selection stays.
    return RunDetectorExport(detector, [](ArtifactsMath&) -> Rejection { return kDone; });
}

QUELVAN_API OpStatus ArtifactsMathSetHanningWinSpect(ArtifactsMath* detector) {
    return RunDetectorExport(detector, [](ArtifactsMath& d) -> Rejection {
        // Takes effect with the next judged window, when Spectrum() finds the window function
        // changed and rebuilds its routine.
        d.useHanning = true;
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathIsArtifactedWin(bool* artifacted, int32_t* quality, ArtifactsMath* detector,
                                                  double* samples, int count, bool /*information*/) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        // The arguments are checked before JudgeWindow, which advances the sample counter, quality
        // history and events: a refused call leaves the detector and both outputs untouched.
        if (artifacted == nullptr || quality == nullptr) return RejectionCause::NullOutput;
        if (count < 0) return RejectionCause::NegativeSampleCount;
        if (samples == nullptr && count > 0) return RejectionCause::NullSamples;
        const ArtifactsMath::Judgement judgement = d.JudgeWindow(samples, count);
        *artifacted = judgement.artifact;
        *quality = judgement.quality;
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathReadArtifactInfo(ArtifactsMath* detector, ArtifactInfo* info) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        // Checked before the read, which resets a closing record to position -1 and would
        // otherwise lose it. RecordEvent opens a new event only from -1, so this read is what lets
        // the next artifact be recorded.
        if (info == nullptr) return RejectionCause::NullOutput;
        const ArtifactInfo read = d.ReadCurrentArtifact();
        info->position = read.position;
        info->isArtifacted = read.isArtifacted;
        info->artifactType = read.artifactType;
        return kDone;
    });
}

// RecordEvent drops the oldest event beyond fftWindow, so the size never exceeds fftWindow and
// fits the int32_t.
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArrSize(int32_t* size, ArtifactsMath* detector) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        if (size == nullptr) return RejectionCause::NullOutput;
        *size = static_cast<int32_t>(d.artifactEvents.size());
        return kDone;
    });
}

// The count is output only: the array must have room for the size reported by
// ArtifactsMathReadArtifactInfoArrSize, with no window judged in between. Events come oldest
// first.
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArr(ArtifactsMath* detector, ArtifactInfo* infos, uint32_t* count) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        // A null array is fine when there is nothing to copy into it.
        if (count == nullptr || (infos == nullptr && !d.artifactEvents.empty())) return RejectionCause::NullOutput;
        *count = static_cast<uint32_t>(d.artifactEvents.size());
        std::size_t i = 0;
        for (const ArtifactInfo& event : d.artifactEvents) {
            // Fields only: the padding bytes of the caller's records stay as they were.
            infos[i].position = event.position;
            infos[i].isArtifacted = event.isArtifacted;
            infos[i].artifactType = event.artifactType;
            ++i;
        }
        // Emptied only after the copy, so a refused call loses no events.
        d.artifactEvents.clear();
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathGetTotalPower(ArtifactsMath* detector, double* totalPower) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        if (totalPower == nullptr) return RejectionCause::NullOutput;
        *totalPower = d.totalPower;
        return kDone;
    });
}

QUELVAN_API OpStatus ArtifactsMathReadChannelState(ArtifactsMath* detector, ChannelState* state) {
    return RunDetectorExport(detector, [&](ArtifactsMath& d) -> Rejection {
        if (state == nullptr) return RejectionCause::NullOutput;
        *state = d.State();
        return kDone;
    });
}

}  // extern "C"

// Declared without C linkage for GCC and clang: the exported symbol carries the signature.
QUELVAN_API OpStatus ArtifactsMathClearData(ArtifactsMath* detector) {
    return RunDetectorExport(detector, [](ArtifactsMath& d) -> Rejection {
        // Only the list goes: currentArtifact stays, so an artifact open now still adds its
        // closing record later.
        d.artifactEvents.clear();
        return kDone;
    });
}

// The same export under its C name, for C hosts and MSVC. C++ allows no C function of the
// name beside the C++ one, so the C symbol is given as the assembler name of another.
extern "C" QUELVAN_API OpStatus ArtifactsMathClearDataWithCLinkage(ArtifactsMath* detector) __asm__(
    "ArtifactsMathClearData");
extern "C" QUELVAN_API OpStatus ArtifactsMathClearDataWithCLinkage(ArtifactsMath* detector) {
    // Resolves to the C++ function above through its mangled symbol, so this does not call itself
    // although its own symbol is ArtifactsMathClearData.
    return ArtifactsMathClearData(detector);
}
