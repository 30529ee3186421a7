#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quelvan.h"

namespace Quelvan::BandPower {

// The records (and spectra) of whole windows waiting to be read: at most as
// many windows as fit in kStoreBytes, at least one. Records and spectra are
// drained separately, oldest first. Each is held in one vector read from a
// head index; a vector read to its end is emptied, keeping its memory, so a
// host that reads everything after each push allocates nothing more.
class RecordStore {
public:
    static constexpr std::size_t kStoreBytes = std::size_t{16} << 20;

    // channels records (and, when spectrumBins > 0, spectra) per window.
    RecordStore(std::size_t channels, std::size_t spectrumBins);

    // True when the records and spectra of one more window fit.
    bool RoomForWindow() const;

    // Appends one record, with its spectrum when spectra are kept.
    void Append(const BandPowerRecord& record, const std::vector<double>& spectrum);

    std::size_t UnreadRecords() const { return records_.size() - recordHead_; }
    std::size_t UnreadSpectra() const {
        return spectrumBins_ == 0 ? 0 : (spectra_.size() - spectrumHead_) / spectrumBins_;
    }

    // Moves up to `count` of the oldest records (spectra: spectra of
    // spectrumBins values each) to out; returns how many.
    std::size_t MoveRecords(BandPowerRecord* out, std::size_t count);
    std::size_t MoveSpectra(double* out, std::size_t count);

private:
    template <class T>
    static void Compact(std::vector<T>& values, std::size_t& head);

    std::size_t channels_;
    std::size_t spectrumBins_;
    std::size_t capacity_;  // records: windows held x channels
    std::vector<BandPowerRecord> records_;
    std::size_t recordHead_ = 0;  // records_[0..recordHead_) were read
    std::vector<double> spectra_;
    std::size_t spectrumHead_ = 0;  // values of spectra_ read
};

}  // namespace Quelvan::BandPower
