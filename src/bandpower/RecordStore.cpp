#include "bandpower/RecordStore.h"

#include <algorithm>

namespace Quelvan::BandPower {

RecordStore::RecordStore(std::size_t channels, std::size_t spectrumBins)
    : channels_(channels), spectrumBins_(spectrumBins) {
    const std::size_t windowBytes = channels * (sizeof(BandPowerRecord) + spectrumBins * sizeof(double));
    capacity_ = std::max<std::size_t>(1, kStoreBytes / windowBytes) * channels;
}

bool RecordStore::RoomForWindow() const {
    return records_.size() + channels_ <= capacity_ && UnreadSpectra() + channels_ <= capacity_;
}

void RecordStore::Append(const BandPowerRecord& record, const std::vector<double>& spectrum) {
    records_.push_back(record);
    if (spectrumBins_ > 0) spectra_.insert(spectra_.end(), spectrum.begin(), spectrum.begin() + spectrumBins_);
}

std::size_t RecordStore::MoveRecords(BandPowerRecord* out, std::size_t count) {
    const std::size_t moved = std::min(count, records_.size());
    std::copy(records_.begin(), records_.begin() + moved, out);
    records_.erase(records_.begin(), records_.begin() + moved);
    return moved;
}

std::size_t RecordStore::MoveSpectra(double* out, std::size_t count) {
    const std::size_t moved = std::min(count, UnreadSpectra());
    const std::size_t values = moved * spectrumBins_;
    std::copy(spectra_.begin(), spectra_.begin() + values, out);
    spectra_.erase(spectra_.begin(), spectra_.begin() + values);
    return moved;
}

}  // namespace Quelvan::BandPower
