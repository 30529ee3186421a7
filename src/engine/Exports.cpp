// The engine's C interface: every export runs its operation in the common frame
// (engine/ExportFrame.h) and does nothing else.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/ExportFrame.h"
#include "engine/MathLib.h"
#include "engine/Settings.h"
#include "quelvan.h"

using Quelvan::kDone;
using Quelvan::Rejection;
using Quelvan::RejectionCause;
using Quelvan::Engine::DetectorFailure;
using Quelvan::Engine::RunEngineExport;
using Quelvan::Engine::RunEngineOperation;

namespace Quelvan::Engine {
namespace {

// Frame of the exports whose operation only reads or sets engine fields.
template <class Operation>
bool Run(MathLib* engine, OpStatus* status, Operation&& operation) {
    // The operation returns nothing, so the export succeeds unless the handle is null or something
    // throws. With AsUnknown a detector status is rethrown by the frame's inner handler and
    // reaches the host as an unknown exception.
    return RunEngineExport(engine, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        operation(e);
        return kDone;
    });
}

// Frame of the read-outs: every output they write must be there; a null one is
// refused before the operation.
template <class Operation, class... Outputs>
bool Read(MathLib* engine, OpStatus* status, Operation&& operation, const Outputs*... outputs) {
    return RunEngineExport(engine, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // One null among several outputs refuses the call before the operation writes any of them:
        // MathLibGetEEGQuality with a valid left and a null right leaves *left untouched.
        if (!((outputs != nullptr) && ...)) return RejectionCause::NullOutput;
        operation(e);
        return kDone;
    });
}

// An array read-out needs its count, and its array whenever records are asked for.
template <class Record>
bool ReadArray(MathLib* engine, OpStatus* status, Record* out, int32_t* count,
               void (MathLib::*read)(Record*, int32_t*)) {
    return RunEngineExport(engine, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // count is tested first because the second half dereferences it. A null array passes when
        // *count is 0 or less and is refused from 1 upwards.
        if (count == nullptr || (out == nullptr && *count > 0)) return RejectionCause::NullOutput;
        (e.*read)(out, count);
        return kDone;
    });
}

// The most threads MathLibSetWorkerThreads takes.
constexpr int32_t kMaxWorkerThreads = 64;

}  // namespace
}  // namespace Quelvan::Engine

using Quelvan::Engine::kMaxWorkerThreads;
using Quelvan::Engine::Read;
using Quelvan::Engine::ReadArray;
using Quelvan::Engine::Run;

extern "C" {

// The caller owns the returned engine and gives it back through freeMathLib. The result is null
// when the settings are refused or the construction throws, and the status then tells why.
QUELVAN_API MathLib* createMathLib(MathLibSetting mathLibSetting, ArtifactDetectSetting artifactDetectSetting,
                                   MentalAndSpectralSetting mentalAndSpectralSetting, OpStatus* status) {
    // Declared outside the operation so that the pointer outlives it. It is assigned only after
    // the constructor has finished, so a throwing constructor leaves it null; the frame's own bool
    // can be dropped for that reason.
    MathLib* engine = nullptr;
    RunEngineOperation(status, DetectorFailure::PassOn, [&]() -> Rejection {
        const Rejection refused =
            Quelvan::Engine::validateSettings(mathLibSetting, artifactDetectSetting, mentalAndSpectralSetting);
        // Settings are validated before the allocation, so the constructor runs only with values
        // that validateSettings accepted.
        if (refused) return refused;
        engine = new MathLib(mathLibSetting, artifactDetectSetting, mentalAndSpectralSetting);
        return kDone;
    });
    return engine;
}

QUELVAN_API bool freeMathLib(MathLib* mathLib, OpStatus* status) {
    // The delete runs inside the frame, under the library lock, so it cannot overlap another
    // export's operation on the same engine. The handle dangles afterwards and must not be passed
    // to an export again: the frame recognises only null.
    return Run(mathLib, status, [](MathLib& e) { delete &e; });
}

QUELVAN_API bool MathLibPushData(MathLib* mathLib, const BipolarSample* samples, size_t count, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // The first failing check decides the status: handle, then count, then mode. An empty push
        // to an engine of the wrong mode therefore reports CountEmpty and not the mode error.
        if (count == 0) return RejectionCause::CountEmpty;
        if (!e.IsBipolar()) return RejectionCause::UsePushDataArr;
        return e.PushBipolar(samples, count);
    });
}

QUELVAN_API bool MathLibPushDataArr(MathLib* mathLib, double** samples, size_t count, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        if (count == 0) return RejectionCause::CountEmpty;
        if (e.IsBipolar()) return RejectionCause::UsePushData;
        // The engine's own rejection is returned as it is, so a push can still be refused after
        // the checks here have passed.
        return e.PushChannels(samples, count);
    });
}

QUELVAN_API bool MathLibPushDataAndProcess(MathLib* mathLib, const BipolarSample* samples, size_t count,
                                           int32_t windowLimit, size_t* taken, OpStatus* status) {
    // PassOn, unlike in MathLibPushData: this call also processes windows, and a detector failure
    // on the way reaches the host with the detector's status.
    return RunEngineExport(mathLib, status, DetectorFailure::PassOn, [&](MathLib& e) -> Rejection {
        // The checks here leave *taken unwritten when they refuse, so the host has to look at the
        // result before using it. A null taken is reported even when count is 0 as well.
        if (taken == nullptr) return RejectionCause::NullOutput;
        if (count == 0) return RejectionCause::CountEmpty;
        if (!e.IsBipolar()) return RejectionCause::UsePushDataArr;
        return e.PushBipolarAndProcess(samples, count, windowLimit, taken);
    });
}

QUELVAN_API bool MathLibPushDataArrAndProcess(MathLib* mathLib, double** samples, size_t count, int32_t windowLimit,
                                              size_t* taken, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::PassOn, [&](MathLib& e) -> Rejection {
        if (taken == nullptr) return RejectionCause::NullOutput;
        if (count == 0) return RejectionCause::CountEmpty;
        // The mode test is the inverse of the bipolar variant's, and the rejection names the push
        // meant for a bipolar engine.
        if (e.IsBipolar()) return RejectionCause::UsePushData;
        return e.PushChannelsAndProcess(samples, count, windowLimit, taken);
    });
}

QUELVAN_API bool MathLibProcessDataArr(MathLib* mathLib, OpStatus* status) {
    // A detector's status passes through unchanged here, whereas MathLibProcessWindow and
    // MathLibProcessData go through Run and report the same failure as an unknown exception.
    return RunEngineExport(mathLib, status, DetectorFailure::PassOn, [](MathLib& e) -> Rejection {
        e.ProcessPendingWindows();
        return kDone;
    });
}

QUELVAN_API bool MathLibProcessWindow(MathLib* mathLib, OpStatus* status) {
    return Run(mathLib, status, [](MathLib& e) { e.ProcessBipolarWindow(); });
}

QUELVAN_API bool MathLibProcessData(MathLib* mathLib, int32_t side, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.ProcessBipolarSide(side); });
}

QUELVAN_API bool MathLibReadSpectralDataPercentsArr(MathLib* mathLib, SpectralDataPercents* out, int32_t* count,
                                                    OpStatus* status) {
    return ReadArray(mathLib, status, out, count, &MathLib::ReadSpectralPercents);
}

// The lock is released between this call and the array read-out, so an export on another thread
// may run in between. A host that shares the engine between threads cannot rely on the size still
// being current.
QUELVAN_API bool MathLibReadSpectralDataPercentsArrSize(MathLib* mathLib, int32_t* size, OpStatus* status) {
    // The pointer is needed twice: the lambda writes through it, and the trailing argument is what
    // Read tests for null. Without the trailing argument a null size would be dereferenced.
    return Read(mathLib, status, [&](MathLib& e) { *size = e.SpectralPercentsSize(); }, size);
}

QUELVAN_API bool MathLibReadWindowInfoArr(MathLib* mathLib, WindowInfo* out, int32_t* count, OpStatus* status) {
    return ReadArray(mathLib, status, out, count, &MathLib::ReadWindowInfo);
}

QUELVAN_API bool MathLibReadWindowInfoArrSize(MathLib* mathLib, int32_t* size, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *size = e.WindowInfoSize(); }, size);
}

QUELVAN_API bool MathLibReadRawSpectralVals(MathLib* mathLib, RawSpectralVals* out, OpStatus* status) {
    // The record is assigned only after RawSpectral has returned, so an exception in it leaves
    // *out as the host had it.
    return Read(mathLib, status, [&](MathLib& e) { *out = e.RawSpectral(); }, out);
}

QUELVAN_API bool MathLibReadMentalDataArr(MathLib* mathLib, MentalData* out, int32_t* count, OpStatus* status) {
    return ReadArray(mathLib, status, out, count, &MathLib::ReadMental);
}

QUELVAN_API bool MathLibReadMentalDataArrSize(MathLib* mathLib, int32_t* size, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *size = e.MentalSize(); }, size);
}

QUELVAN_API bool MathLibReadAverageMentalData(MathLib* mathLib, int32_t count, MentalData* out, OpStatus* status) {
    // Here count is an input passed by value, not the in-out count of the array read-outs. Its
    // range is left to AverageMental.
    return Read(mathLib, status, [&](MathLib& e) { *out = e.AverageMental(count); }, out);
}

QUELVAN_API bool MathLibReadCalibrationVals(MathLib* mathLib, CalibrationVals* out, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *out = e.Calibration(); }, out);
}

QUELVAN_API bool MathLibCalibrationFinished(MathLib* mathLib, bool* finished, OpStatus* status) {
    // The return value tells whether the call succeeded, while the answer is in *finished. A false
    // return therefore does not mean an unfinished calibration; the artifact flags below follow
    // the same pattern.
    return Read(mathLib, status, [&](MathLib& e) { *finished = e.CalibrationFinished(); }, finished);
}

QUELVAN_API bool MathLibGetCallibrationPercents(MathLib* mathLib, int32_t* percents, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *percents = e.CalibrationPercents(); }, percents);
}

QUELVAN_API bool MathLibIsArtifactedLeft(MathLib* mathLib, bool* artifacted, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *artifacted = e.LeftArtifacted(); }, artifacted);
}

QUELVAN_API bool MathLibIsArtifactedRight(MathLib* mathLib, bool* artifacted, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *artifacted = e.RightArtifacted(); }, artifacted);
}

QUELVAN_API bool MathLibIsBothSidesArtifacted(MathLib* mathLib, bool* artifacted, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *artifacted = e.BothSidesArtifacted(); }, artifacted);
}

QUELVAN_API bool MathLibIsArtifactedSequence(MathLib* mathLib, bool* artifacted, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { *artifacted = e.ArtifactedSequence(); }, artifacted);
}

QUELVAN_API bool MathLibGetEEGQuality(MathLib* mathLib, int32_t* left, int32_t* right, OpStatus* status) {
    return Read(mathLib, status, [&](MathLib& e) { e.Quality(left, right); }, left, right);
}

QUELVAN_API bool MathLibReadChannelStates(MathLib* mathLib, ChannelState* out, int32_t* count, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // Stricter than ReadArray: a null out is refused whatever *count holds.
        if (count == nullptr || out == nullptr) return RejectionCause::NullOutput;
        // On entry *count is the capacity of out, on success the number of records. With three
        // detectors, 2 is refused before anything is written, while 3 and 5 are accepted and both
        // come back as 3.
        if (*count < e.DetectorCount()) return RejectionCause::OutputTooSmall;
        // The count is updated after the states are read, so if a detector fails here, *count
        // still holds the host's capacity.
        e.ReadChannelStates(out);
        *count = e.DetectorCount();
        return kDone;
    });
}

QUELVAN_API bool MathLibIsArtifactedWin(MathLib* mathLib, int32_t side, bool information, bool* artifacted,
                                        OpStatus* status) {
    // The verdict comes from a detector, so its failure status is handed to the host unchanged. In
    // that case *artifacted is not assigned.
    return RunEngineExport(mathLib, status, DetectorFailure::PassOn, [&](MathLib& e) -> Rejection {
        if (artifacted == nullptr) return RejectionCause::NullOutput;
        *artifacted = e.CheckWindowArtifacts(side, information);
        return kDone;
    });
}

QUELVAN_API bool MathLibSetCallibrationLength(MathLib* mathLib, int32_t seconds, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // The engine decides which lengths it takes; its false becomes a rejection, so the host
        // sees a failed call.
        if (!e.SetCalibrationLength(seconds)) return RejectionCause::WrongCalibrationLength;
        return kDone;
    });
}

QUELVAN_API bool MathLibStartCalibration(MathLib* mathLib, OpStatus* status) {
    return Run(mathLib, status, [](MathLib& e) { e.StartCalibration(); });
}

QUELVAN_API bool MathLibSetMentalEstimationMode(MathLib* mathLib, bool mode, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetMentalEstimationMode(mode); });
}

QUELVAN_API bool MathLibSetPrioritySide(MathLib* mathLib, int32_t side, OpStatus* status) {
    // Run has no way to report a refused value: whatever the engine does with side, the call
    // succeeds unless something throws. A setter that has to refuse values uses RunEngineExport
    // directly, as MathLibSetWorkerThreads does.
    return Run(mathLib, status, [&](MathLib& e) { e.SetPrioritySide(side); });
}

QUELVAN_API bool MathLibSetSkipWinsAfterArtifact(MathLib* mathLib, int32_t windows, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetSkipWinsAfterArtifact(windows); });
}

QUELVAN_API bool MathLibSetSpectNormalizationByBandsWidth(MathLib* mathLib, bool on, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetSpectNormalizationByBandsWidth(on); });
}

QUELVAN_API bool MathLibSetSpectNormalizationByCoeffs(MathLib* mathLib, bool on, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetSpectNormalizationByCoeffs(on); });
}

QUELVAN_API bool MathLibSetSquaredSpectrum(MathLib* mathLib, bool on, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetSquaredSpectrum(on); });
}

QUELVAN_API bool MathLibSetWeightsForSpectra(MathLib* mathLib, double delta, double theta, double alpha, double beta,
                                             double gamma, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // The order delta, theta, alpha, beta, gamma is shared with the engine and with
        // MathLibSetZeroSpectWaves. Swapping two entries would still compile and give a band the
        // wrong weight.
        const double weights[5] = {delta, theta, alpha, beta, gamma};
        if (!e.SetWeightsForSpectra(weights)) return RejectionCause::WrongWeightsForSpectra;
        return kDone;
    });
}

QUELVAN_API bool MathLibSetZeroSpectWaves(MathLib* mathLib, bool on, int32_t delta, int32_t theta, int32_t alpha,
                                          int32_t beta, int32_t gamma, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) {
        // The array lives only until the lambda returns, so the engine must not keep a pointer to
        // it.
        const int32_t waves[5] = {delta, theta, alpha, beta, gamma};
        e.SetZeroSpectWaves(on, waves);
    });
}

QUELVAN_API bool MathLibSetHammingWinSpect(MathLib* mathLib, OpStatus* status) {
    return Run(mathLib, status, [](MathLib& e) { e.SetHammingWinSpect(); });
}

QUELVAN_API bool MathLibSetHanningWinSpect(MathLib* mathLib, OpStatus* status) {
    return Run(mathLib, status, [](MathLib& e) { e.SetHanningWinSpect(); });
}

QUELVAN_API bool MathLibUseInternalFilters(MathLib* mathLib, bool on, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.UseInternalFilters(on); });
}

QUELVAN_API bool MathLibSetRateMatchedFilters(MathLib* mathLib, bool on, OpStatus* status) {
    return Run(mathLib, status, [&](MathLib& e) { e.SetRateMatchedFilters(on); });
}

QUELVAN_API bool MathLibSetWorkerThreads(MathLib* mathLib, int32_t threads, OpStatus* status) {
    return RunEngineExport(mathLib, status, DetectorFailure::AsUnknown, [&](MathLib& e) -> Rejection {
        // Both limits are inclusive: 1 and 64 pass, 0 and 65 are refused. The test has to precede
        // the cast, because a negative value converted to std::size_t would become a huge thread
        // count.
        if (threads < 1 || threads > kMaxWorkerThreads) return RejectionCause::WrongWorkerThreads;
        e.SetWorkerThreads(static_cast<std::size_t>(threads));
        return kDone;
    });
}

}  // extern "C"
