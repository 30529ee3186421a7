/*
 * Queues finished band power records and their spectra until the host reads them. Append adds at
 * the back without checking for space, so RoomForWindow has to be asked before a window's channels
 * are appended. The two Move methods copy from the front, advance their own head index and let
 * Compact reclaim what was read.
 */
#include "bandpower/RecordStore.h"

#include <algorithm>

namespace Quelvan::BandPower {

RecordStore::RecordStore(std::size_t channels, std::size_t spectrumBins)
    : channels_(channels), spectrumBins_(spectrumBins) {
    const std::size_t windowBytes = channels * (sizeof(BandPowerRecord) + spectrumBins * sizeof(double));
    // A window of 1 MiB gives 16 windows; one of 20 MiB divides to 0, which max raises to 1.
    capacity_ = std::max<std::size_t>(1, kStoreBytes / windowBytes) * channels;
}

bool RecordStore::RoomForWindow() const {
    // Both queues count, since a host that reads only records still leaves its spectra waiting.
    return UnreadRecords() + channels_ <= capacity_ && UnreadSpectra() + channels_ <= capacity_;
}

void RecordStore::Append(const BandPowerRecord& record, const std::vector<double>& spectrum) {
    records_.push_back(record);
    if (spectrumBins_ > 0) spectra_.insert(spectra_.end(), spectrum.begin(), spectrum.begin() + spectrumBins_);
}

std::size_t RecordStore::MoveRecords(BandPowerRecord* out, std::size_t count) {
    const std::size_t moved = std::min(count, UnreadRecords());
    const auto first = records_.begin() + static_cast<std::ptrdiff_t>(recordHead_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(moved), out);
    recordHead_ += moved;
    Compact(records_, recordHead_);
    return moved;
}

std::size_t RecordStore::MoveSpectra(double* out, std::size_t count) {
    const std::size_t moved = std::min(count, UnreadSpectra());
    const std::size_t values = moved * spectrumBins_;
    const auto first = spectra_.begin() + static_cast<std::ptrdiff_t>(spectrumHead_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(values), out);
    spectrumHead_ += values;
    Compact(spectra_, spectrumHead_);
    return moved;
}

// Empties a vector read to its end; one read past half of it drops the read
// part, so the unread part never waits behind more than itself.
template <class T>
void RecordStore::Compact(std::vector<T>& values, std::size_t& head) {
    if (head == values.size()) {
        values.clear();
        head = 0;
    } else if (head > values.size() / 2) {
        // Fewer values are shifted down than are dropped, so the cost of moving stays in
        // proportion to what was read.
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

}  // namespace Quelvan::BandPower
