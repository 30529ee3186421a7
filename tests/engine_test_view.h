#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/MathLib.h"

namespace Quelvan::Engine::Testing {

// Read access to an engine's internal state for the unit tests, and the
// engine's own detector handles (tests may reconfigure a detector through the
// detector exports). A friend of MathLib; not part of the library.
struct MathLibTestView {
    static int32_t Step(const MathLib& e) { return e.step_; }
    static int32_t WindowEnd(const MathLib& e) { return e.windowEnd_; }
    static int32_t LastIndex(const MathLib& e) { return e.lastIndex_; }
    static int32_t SequenceThreshold(const MathLib& e) { return e.judge_.sequenceThreshold_; }
    static int32_t MentalAverageWins(const MathLib& e) { return e.mentalAverageWins_; }
    static int32_t SpectAverageWins(const MathLib& e) { return e.spectAverageWins_; }
    static int32_t PrioritySide(const MathLib& e) { return e.judge_.prioritySide_; }
    static int32_t CurrentSide(const MathLib& e) { return e.judge_.currentSide_; }
    static int32_t AnalysisChannel(const MathLib& e) { return e.judge_.analysisChannel_; }
    static int32_t BothArtifactedRun(const MathLib& e) { return e.judge_.bothArtifactedRun_; }
    static int32_t SkipCounter(const MathLib& e) { return e.judge_.skipCounter_; }

    static const BandAnalyzer& BandAnalyzerOf(const MathLib& e) { return e.bandAnalyzer_; }
    static const MentalEstimator& MentalEstimatorOf(const MathLib& e) { return e.mentalEstimator_; }

    static const SampleRing<BipolarSample>& RawUv(const MathLib& e) { return e.rawUv_; }
    static const SampleRing<BipolarSample>& RawPairs(const MathLib& e) { return e.rawPairs_; }
    // Value of channel c at logical index i of the multi-channel stores (0 outside the stored range).
    static double RawUvArr(const MathLib& e, std::size_t i, std::size_t c) { return e.rawUvArr_.at(i, c); }
    static double RawArr(const MathLib& e, std::size_t i, std::size_t c) { return e.rawArr_.at(i, c); }
    static const ChannelStore& RawUvArrStore(const MathLib& e) { return e.rawUvArr_; }
    static const ChannelStore& RawArrStore(const MathLib& e) { return e.rawArr_; }

    static const std::vector<Quelvan::Filters::FilterChain>& Filters(const MathLib& e) { return e.filters_; }

    static ArtifactsMath* LeftDetector(const MathLib& e) { return e.detectors_.left.get(); }
    static ArtifactsMath* RightDetector(const MathLib& e) { return e.detectors_.right.get(); }
    static std::vector<ArtifactsMath*> ChannelDetectors(const MathLib& e) {
        std::vector<ArtifactsMath*> handles;
        for (const OwnedDetector& d : e.detectors_.channels) handles.push_back(d.get());
        return handles;
    }
};

}  // namespace Quelvan::Engine::Testing
