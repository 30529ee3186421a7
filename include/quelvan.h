/*
 * Quelvan: EEG signal processing.
 *
 * The flat C interface of libQuelvan-x64.so (Quelvan-x64.dll on Windows), in four families:
 *   - the mental-state engine (MathLib):         createMathLib, freeMathLib, MathLib*
 *   - the artifact detector (ArtifactsMath):     createArtifactsMath, freeArtifactsMath, ArtifactsMath*
 *   - the filter library (TFilter, TFilterList): create_* / delete_*, TFilter*, TFilterList*,
 *                                                get_preinstalled_iir_filter_*
 *   - the band-power analyser:                   createBandPowerAnalyzer, freeBandPowerAnalyzer,
 *                                                BandPower*
 * with the rules of their settings (QuelvanGetSettingBounds, QuelvanCheckMathLibSettings,
 * QuelvanGetFftLength), and QuelvanGetVersion.
 *
 * Units: samples are given in volts; the engine and the detector work in microvolts
 * (volts x 10^6); amplitude thresholds are in microvolts, frequencies in Hz.
 *
 * Failures: no exception crosses this interface. Engine exports take the handle first and
 * an OpStatus pointer last, fill the status and return its success. Detector exports return
 * an OpStatus by value. Filter exports report through a one-byte error flag, their last
 * argument. Each family's section below says when its exports fail.
 *
 * Ownership: a handle returned by a create function belongs to the host, which frees it with
 * the matching function: createMathLib / freeMathLib, createArtifactsMath / freeArtifactsMath,
 * create_TFilterList / delete_TFilterList, the other create_* / delete_TFilter. The library
 * keeps no pointer the host passes: samples and records are copied during the call, and a
 * filter list stores copies of the filters added to it.
 *
 * Threads: every engine export (createMathLib included) holds one process-wide lock, so
 * engines may be used from any thread; their calls never overlap. A call holding the lock may
 * hand work to the engine's own worker threads (MathLibSetWorkerThreads) and returns once they
 * are done with it. Detectors and filters are not locked: one object must not be used by two
 * threads at once (separate objects may). QuelvanGetVersion needs no lock.
 */
#ifndef QUELVAN_H
#define QUELVAN_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The version of this header. It is stated here only: the build takes the CMake package and
 * pkg-config version from these three lines. QuelvanGetVersion reports the version of the
 * library actually loaded. */
#define QUELVAN_VERSION_MAJOR 1
#define QUELVAN_VERSION_MINOR 3
#define QUELVAN_VERSION_PATCH 0

#if defined(QUELVAN_BUILDING_LIBRARY) && defined(_WIN32)
#define QUELVAN_API __declspec(dllexport)
#elif defined(QUELVAN_BUILDING_LIBRARY)
#define QUELVAN_API __attribute__((visibility("default")))
#else
#define QUELVAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status record of the engine and detector exports                          */

/* errorCode 0: success. 1: the call was refused; message names the cause (the texts are
 * given with the exports). 1002: a standard exception inside the library (exhausted memory,
 * for one); message is its text cut to 511 characters, or "Unknown exception" when it has
 * none. 1003: any other exception, message "Invalid error!". The library writes the three
 * fields, never the padding bytes between success and errorCode. */
typedef struct OpStatus {
    bool success;
    uint32_t errorCode;
    char message[512]; /* NUL-terminated, zero-filled behind the text */
} OpStatus;

/* ------------------------------------------------------------------------ */
/* Settings records                                                          */

/* createMathLib refuses, with code 1, a record that breaks a rule below: "Wrong settings for
 * MathLibSetting!", "Wrong settings for ArtifactDetectSetting!" or "Wrong settings for
 * Mental & Spectral Settings", checked in that order. */
typedef struct MathLibSetting {
    int32_t samplingRate;    /* Hz, at least processWinFreq and at most 100000 (0 passes this
                                check, but the detectors then refuse it: code 1002) */
    int32_t processWinFreq;  /* windows per second, 5..25: a new window every
                                samplingRate / processWinFreq samples (integer division) */
    int32_t fftWindow;       /* samples per window, samplingRate..8 x samplingRate. Its FFT length,
                                the smallest power of two from 32 on that is >= fftWindow, must be
                                at most 262144 and exceed fftWindow by less than 100000 */
    int32_t skipSeconds;     /* 4..6: windows give all-zero records until skipSeconds x samplingRate
                                samples are stored (see the engine section) */
    bool bipolarMode;        /* true: two sides, left and right, pushed with MathLibPushData;
                                false: channelCount channels, pushed with MathLibPushDataArr */
    int32_t channelCount;    /* 1..1024, checked in both modes; used in multi-channel mode only */
    int32_t analysisChannel; /* 0..channelCount-1: the channel analysed first (multi-channel mode) */
} MathLibSetting;

/* Thresholds of the engine's detectors (see the detector section for the rules they set). */
typedef struct ArtifactDetectSetting {
    int32_t amplitudeThreshold;   /* microvolts, 50..120: a sample above it is a bad sample; the
                                     engine's own spectrum sets samples at or above it (and NaN
                                     ones) to 0 */
    int32_t badSamplesPercent;    /* 20..70: more bad samples than this share of the window make an
                                     amplitude artifact */
    int32_t bandPowerThreshold;   /* 600000 or more: beta power (14..25 Hz) above it, or below 100, is a
                                     spectral artifact, unless detectByTotalPower */
    int32_t totalPowerThreshold;  /* any: the reference of the quality ratio; the engine hands it to its
                                     detectors only when detectByTotalPower is set, else they keep 30000000 */
    int32_t sequenceSeconds;      /* 4 or more: more than sequenceSeconds x processWinFreq unusable
                                     windows in a row are an artifacted sequence */
    bool detectByTotalPower;      /* spectral artifact when the quality ratio is below 0.25, instead
                                     of by beta power */
    bool useHanning;              /* Hann window for the engine's spectrum and the detectors */
    bool useHamming;              /* Hamming window for the engine's spectrum; ignored when
                                     useHanning is set. See "Window functions" below */
    int32_t qualityHistoryLength; /* any: windows averaged into the quality; below 1 the quality is 0 */
} ArtifactDetectSetting;

typedef struct MentalAndSpectralSetting {
    int32_t mentalAverageSeconds;   /* 1..4: mental levels use the mean band fractions of the newest
                                       mentalAverageSeconds x processWinFreq window records */
    int32_t spectralAverageSeconds; /* 1..4: band-fraction read-outs and RawSpectralVals are means over
                                       the newest spectralAverageSeconds x processWinFreq windows */
} MentalAndSpectralSetting;

/* createArtifactsMath refuses, with code 1 "Wrong settings for ArtifactSetting!", a record that
 * breaks a rule below; a samplingRate of 0 fails with code 1002. */
typedef struct ArtifactSetting {
    int32_t samplingRate;   /* Hz, 1..100000 */
    int32_t processWinFreq; /* 5..25: each judged window advances the event position by
                               samplingRate / processWinFreq */
    int32_t fftWindow;      /* samples, samplingRate..8 x samplingRate, with an FFT length as in
                               MathLibSetting */
} ArtifactSetting;

/* ------------------------------------------------------------------------ */
/* Records exchanged with the engine (all doubles)                           */

typedef struct BipolarSample {
    double left;  /* volts */
    double right; /* volts */
} BipolarSample;

/* Relative power of five EEG bands in the spectrum of one analysed window, as fractions 0..1
 * (not percent). The FFT bins below 50 Hz are summed into delta (above 0 Hz up to 4 Hz),
 * theta (4..7), alpha (7..14), beta (14..25) and gamma (25..50 Hz), each band holding its
 * lower edge; the sums are of power by default (MathLibSetSquaredSpectrum).
 * - With the default normalisation by band width, each sum is first divided by the band's
 *   width (3, 3, 7, 11, 25 Hz: delta's bins, above 0 Hz to below 4 Hz, are divided by 3 Hz);
 *   the five fractions then sum to 1.
 *   MathLibSetSpectNormalizationByCoeffs divides by weights instead (also summing to 1).
 *   Without either, the fractions are of the total of all bins below 50 Hz, bin 0 included.
 * - Until a calibration has finished, delta is 0 and left out of the total; without
 *   normalisation the total is then alpha + beta alone, so theta and gamma can exceed 1.
 * - A window without power gives all zeros.
 * A record read out is the mean of the newest spectralAverageSeconds x processWinFreq window
 * records (empty and repeated ones included), masked when MathLibSetZeroSpectWaves is on. */
typedef struct SpectralDataPercents {
    double delta;
    double theta;
    double alpha;
    double beta;
    double gamma;
} SpectralDataPercents;

/* The alpha and beta band sums before normalisation: sums of (2 |X(k)|)^2 over the band's bins,
 * or of 2 |X(k)| with the squared spectrum off, X the unnormalised FFT of the window in
 * microvolts (after blanking and the window function). Each is the mean over the newest
 * spectralAverageSeconds x processWinFreq analysed windows; empty and repeated windows leave
 * them unchanged. */
typedef struct RawSpectralVals {
    double alpha;
    double beta;
} RawSpectralVals;

/* Mental levels in percent. Each window record comes from the mean theta, alpha and beta
 * fractions of the newest mentalAverageSeconds x processWinFreq window records (all 0 until
 * there are that many); with a = alpha / (alpha + beta) and b = beta / (alpha + beta).
 * A record read out is the mean of the newest processWinFreq / 2 window records. */
typedef struct MentalData {
    double relBetaLevel;   /* attention relative to the calibration: (b - cal.beta) / (0.85 - cal.beta)
                              x 100; 0 without a calibration or while b is below cal.beta. Not
                              limited to 100, and negative for a cal.beta above 0.85 */
    double relAlphaLevel;  /* relaxation relative to the calibration: the same with a, cal.alpha, 0.95 */
    double instBetaLevel;  /* instant attention, 0..100: b x 100; in mental-estimation mode
                              (1 - alpha / beta) x 100 */
    double instAlphaLevel; /* instant relaxation, 0..100: a x 100; in mental-estimation mode
                              alpha / (2 theta + beta) x 100 */
} MentalData;

/* The result of the latest finished calibration; both 0 until one has finished. */
typedef struct CalibrationVals {
    double alpha; /* mean of alpha / (alpha + beta) over the calibration windows, 0..1 */
    double beta;  /* mean of beta / (alpha + beta); the two sum to 1 when every calibration
                     window had alpha or beta power */
} CalibrationVals;

/* One handled window in the engine's window log (MathLibReadWindowInfoArr). The log gets a
 * record exactly when the band-fraction store gets one, in the same order, and keeps as many
 * (200 unread; beyond that each new record overwrites the oldest unread one): a host that
 * drains both with the same capacity after each processing call gets aligned rows. Records
 * appended by MathLibProcessWindow and MathLibProcessData are logged the same way. */
typedef struct WindowInfo {
    int64_t endSample; /* the index of the sample after the window's last one, counted from the
                          first sample ever pushed (index 0): endSample / samplingRate is the
                          window's end in seconds. The next window's is samplingRate /
                          processWinFreq higher, except across the push that fills the sample
                          store (see "Windows" in the engine section). Negative for a window
                          that lies wholly before the first sample (it reads zeros) */
    int32_t state;     /* 0 empty: handled before it could be judged (an all-zero record; also
                          MathLibProcessWindow on a multi-channel engine, which finds no
                          bipolar samples);
                          1 analysed: the window's own record;
                          2 held: the previous record repeated. An unusable window, a window
                          skipped after an unusable stretch, and the extra repeat that the
                          first analysed window after the skip logs before its own record
                          (both with the same endSample) */
    int32_t source;    /* state 1: the analysed side (0 left, 1 right) in bipolar mode and for
                          MathLibProcessData in either mode; otherwise the analysed channel,
                          0..channelCount-1. States 0 and 2: -1 (nothing was analysed) */
    uint32_t flags;    /* the engine's flags as they stood after this window:
                          bit 0 (1): left artifacted (MathLibIsArtifactedLeft); multi-channel:
                                     the verdict on the analysis channel, the one analysed or
                                     next to be, in the latest judged window
                          bit 1 (2): right artifacted (MathLibIsArtifactedRight); 0 in
                                     multi-channel mode
                          bit 2 (4): both sides, or every channel, artifacted
                                     (MathLibIsBothSidesArtifacted)
                          bit 3 (8): artifacted sequence (MathLibIsArtifactedSequence)
                          the other bits are 0 */
    int32_t reserved;  /* 0 */
} WindowInfo;

/* A detector as it stands now (ArtifactsMathReadChannelState; the engine's detectors:
 * MathLibReadChannelStates). */
typedef struct ChannelState {
    int32_t quality;      /* the detector's quality (see the detector section), 0..100; 0 before
                             it has judged a window */
    int32_t artifacted;   /* 1 when the latest window it judged was artifacted, else 0 (also
                             before its first window) */
    int32_t artifactType; /* that window's artifact: 0 none, 1 amplitude, 2 spectral (amplitude
                             when it was both) */
    int32_t reserved;     /* 0 */
} ChannelState;

/* ------------------------------------------------------------------------ */
/* Detector event record                                                     */

typedef struct ArtifactInfo {
    int32_t position;     /* the detector's sample position at the window that opened or closed
                             the artifact (a 32-bit counter that wraps); -1: no artifact */
    bool isArtifacted;    /* true: the artifact opened at position; false: it closed there */
    int32_t artifactType; /* 1 amplitude, 2 spectral (as judged by the opening window); 0 with -1 */
} ArtifactInfo;

/* ------------------------------------------------------------------------ */
/* Filter records                                                            */

typedef uint8_t FilterType; /* 0 HP high-pass, 1 LP low-pass, 2 BS band-stop, 3 BP band-pass */

/* Addresses a filter of the preinstalled bank. */
typedef struct FilterParam {
    FilterType type;
    int32_t sampleRate; /* Hz */
    double frequency;   /* Hz: the cut-off, or the centre of a band filter */
} FilterParam;

/* create_adaptive_FIR_Filter refuses a record that breaks a rule below. */
typedef struct AdaptiveFIRParam {
    int32_t taps;                  /* LMS weights, 1..65536 */
    int32_t sampleRate;            /* Hz, 1 or more */
    int32_t interferenceFrequency; /* Hz, 1 or more: the fundamental of the interference (its first
                                      ten harmonics are modelled). The reference table holds
                                      (2 x (sampleRate / decimation)) / interferenceFrequency
                                      entries (integer divisions), which must be 1..1048576 */
    double amplitude;              /* amplitude of the synthetic reference, not 0 */
    double stepSize;               /* LMS step size, not 0 */
    int32_t decimation;            /* 1 or more: the reference runs at sampleRate / decimation;
                                      16 selects the decimated block path (TFilter_Filter_array) */
} AdaptiveFIRParam;

/* A Butterworth filter designed at run time (create_TFilter_butterworth), which refuses a
 * record that breaks a rule below. */
typedef struct ButterworthParam {
    FilterType type;   /* 0 HP, 1 LP, 2 BS, 3 BP */
    int32_t order;     /* 1..8; for BS and BP per edge, the filter having 2 x order poles */
    double sampleRate; /* Hz, finite and above 0 */
    double lowHz;      /* Hz: the -3 dB cut-off of HP and LP, the lower -3 dB edge of BS and BP;
                          finite, at least 1e-6 x sampleRate and at most
                          (0.5 - 1e-6) x sampleRate */
    double highHz;     /* Hz: the upper -3 dB edge of BS and BP, at least lowHz + 1e-6 x
                          sampleRate and at most (0.5 - 1e-6) x sampleRate; not used (not
                          checked) for HP and LP. The margin of 1e-6 x sampleRate between
                          0 Hz, the edges and half the rate keeps every pole about 1e-6 or
                          more inside the unit circle, where the sections' coefficients still
                          place it in double precision and the output is exact (see
                          create_TFilter_butterworth); nearer, rounding grows in the output,
                          and from an edge of about 1e-8 x sampleRate on the poles can round
                          onto the unit circle. */
} ButterworthParam;

/* ------------------------------------------------------------------------ */
/* Opaque handles                                                            */

typedef struct MathLib MathLib;
typedef struct ArtifactsMath ArtifactsMath;
typedef struct TFilter TFilter;
typedef struct TFilterList TFilterList;

/* ------------------------------------------------------------------------ */
/* Version                                                                   */

/* The version of the loaded library; a null pointer is skipped. Never fails. */
QUELVAN_API void QuelvanGetVersion(int32_t* major, int32_t* minor, int32_t* patch);

/* ------------------------------------------------------------------------ */
/* What the library accepts                                                  */
/*
 * The rules of the settings records and of the setters' arguments, as data a host can show or
 * check against before it builds anything. These exports hold the engine lock; *status is
 * required (never null).
 */

/* The allowed range of one setting: a field of a settings record, or an argument of a setter. */
typedef struct SettingBounds {
    const char* record;  /* "MathLibSetting", "ArtifactDetectSetting", "MentalAndSpectralSetting",
                            "ArtifactSetting", or a setter's name ("MathLibSetCallibrationLength") */
    const char* field;   /* the field's (or argument's) name: "samplingRate", "seconds" */
    const char* rule;    /* the whole rule in words, naming the fields it depends on
                            ("samplingRate..8 x samplingRate, with an FFT length (QuelvanGetFftLength)");
                            static storage, never null */
    double lowest;       /* smallest accepted value (on its own; other fields may narrow it) */
    double highest;      /* largest accepted value */
    int32_t kind;        /* 0 integer, 1 boolean (0..1), 2 real */
    int32_t reserved;    /* 0 */
} SettingBounds;

/* The bounds of setting number index, 0 up to the last; beyond it refused with code 1
 * "No such setting!". Lists every field of MathLibSetting, ArtifactDetectSetting,
 * MentalAndSpectralSetting and ArtifactSetting (also the unchecked ones: lowest/highest then the int32
 * range, rule saying what values mean, e.g. qualityHistoryLength below 1 gives quality 0) and the
 * calibration length. A null bounds is refused with code 1 "Output pointer is null!". */
QUELVAN_API bool QuelvanGetSettingBounds(int32_t index, SettingBounds* bounds, OpStatus* status);

/* Checks the three records exactly as createMathLib does, without building anything. On the first
 * broken rule: false, code 1 and createMathLib's message ("Wrong settings for MathLibSetting!" ...),
 * and, when broken is not null, *broken names the field and gives its bounds in the context of the
 * other fields (fftWindow at samplingRate 250: lowest 250, highest 2000; analysisChannel with
 * channelCount 4: 0..3). On success true and *broken untouched. Like createMathLib's check, this one
 * passes a samplingRate of 0, which the detectors then refuse (code 1002). */
QUELVAN_API bool QuelvanCheckMathLibSettings(MathLibSetting mathLibSetting, ArtifactDetectSetting
        artifactDetectSetting, MentalAndSpectralSetting mentalAndSpectralSetting, SettingBounds* broken,
        OpStatus* status);

/* The FFT length the engine and the detector use for a window of fftWindow samples; refused with
 * code 1 "No FFT length for this window!" when there is none (the settings would be refused), and
 * for an fftWindow below 1. A null fftLength is refused with code 1 "Output pointer is null!". */
QUELVAN_API bool QuelvanGetFftLength(int32_t fftWindow, int32_t* fftLength, OpStatus* status);

/* ------------------------------------------------------------------------ */
/* Mental-state engine                                                       */
/*
 * Use: createMathLib; then, as samples arrive, push them (MathLibPushData or
 * MathLibPushDataArr) and call MathLibProcessDataArr, which works off every window
 * that has become complete, or do both with MathLibPushDataAndProcess /
 * MathLibPushDataArrAndProcess; read the results (the array read-outs drain their
 * stores); freeMathLib.
 *
 * Samples: each push runs the samples through the side's or channel's internal filter
 * chain and stores them. The chain holds band-stops at 50, 60 and 62.5 Hz, a 6.63 Hz
 * high-pass and a 30 Hz low-pass, as designed for 250 Hz; other rates use the same
 * coefficients, so these frequencies scale with the rate, unless MathLibSetRateMatchedFilters
 * has the chains designed for the engine's rate. The store keeps the newest
 * 15000 samples at rates up to 3750 Hz (4 s at 3750 Hz), the newest
 * skipSeconds x samplingRate + fftWindow above (the skip period and a window, so
 * windows are judged at every rate); a backlog reaching further back reads zeros. At
 * 3750 Hz or less, a skip period or a window longer than 15000 samples leaves every
 * window empty. A push holding a NaN or an
 * infinite value is refused as a whole. A finite sample so large that a chain overflows
 * (near the largest double for the bipolar chains, which filter volts; from about 1e302 V
 * for the multi-channel ones, which filter microvolts) leaves that chain returning NaN:
 * the windows of its side or channel are then judged artifacted until
 * MathLibSetZeroSpectWaves (or MathLibSetRateMatchedFilters) rebuilds the chains and the
 * NaN samples have left the store. The read-outs stay finite.
 *
 * Windows: a window holds fftWindow samples, the next one starts samplingRate /
 * processWinFreq samples later, and MathLibProcessDataArr handles a window once one sample
 * after it is stored (the push-and-process exports as soon as its last one is). On the push during which the store becomes full the window position falls back
 * by the store's size minus the samples stored before that push, so windows already handled may be
 * handled again (WindowInfo.endSample shows it); later pushes leave it in place. Each
 * handled window adds one record to the band-fraction store, one to the mental store and
 * one to the window log (two of each where said below):
 *   - all zeros when fewer than fftWindow, or fewer than skipSeconds x samplingRate,
 *     samples are stored as it is handled (the first skipSeconds, for a host that
 *     processes as samples arrive);
 *   - else its detectors judge it. Bipolar: with a priority side (MathLibSetPrioritySide),
 *     that side is analysed whenever it is clean, else the other side when clean;
 *     without one, both sides are judged and the analysis stays on its side while that
 *     side is clean, else moves to the other. Multi-channel: every channel is judged;
 *     when the analysed channel is artifacted or its quality is below 30, the analysis
 *     moves to the channel of best quality (lowest index among equals, possibly
 *     artifacted itself), which is analysed when at least one channel is clean;
 *   - analysis: FFT of the window, band fractions, a calibration step while one runs,
 *     mental levels;
 *   - an unusable window (both sides, or every channel, artifacted) repeats the previous
 *     record. Bipolar: the next skipWinsAfterArtifact windows that reach the analysis
 *     repeat it too, and the first one after them adds two records, the previous once
 *     more and its own.
 * The band-fraction store and the window log keep 200 unread records, the mental store
 * 150; beyond that each new record overwrites the oldest unread one.
 *
 * Calibration: MathLibStartCalibration takes the next calibration-length analysed windows
 * (8 x processWinFreq unless MathLibSetCallibrationLength; empty and repeated windows do
 * not count); their mean alpha and beta shares become CalibrationVals. From then on delta
 * is part of the band fractions and the relative mental levels are computed.
 *
 * Window functions: the engine's spectrum uses none unless one is chosen; the detectors
 * use Hamming unless Hann is chosen. At creation useHanning selects Hann for both, else
 * useHamming selects Hamming for both. Later calls switch a function on for good:
 * MathLibSetHammingWinSpect makes the spectrum use Hamming from then on (even after Hann)
 * and leaves the detectors as they are; MathLibSetHanningWinSpect makes the bipolar
 * detectors use Hann from then on, and the spectrum Hann unless Hamming is on.
 * Multi-channel detectors keep the window of their creation.
 *
 * Sides: 0 is left, 1 right. Failures: *status is required (never null). A null handle is
 * refused with code 1 "MathLib pointer is null!", a null output pointer with code 1
 * "Output pointer is null!"; a refused call writes no output and changes nothing. Where a
 * comment says so, a detector's failed status is passed on unchanged; elsewhere it would
 * read as code 1003.
 */

/* Builds an engine; null on failure (see the settings records). A detector that cannot be
 * created passes its status on. */
QUELVAN_API MathLib* createMathLib(MathLibSetting mathLibSetting, ArtifactDetectSetting artifactDetectSetting,
                                   MentalAndSpectralSetting mentalAndSpectralSetting, OpStatus* status);
/* Frees the engine with everything it owns. */
QUELVAN_API bool freeMathLib(MathLib* mathLib, OpStatus* status);

/* Filters and stores count bipolar samples (volts); processes nothing. Refused: count 0
 * (code 1 "Count data is empty"), a multi-channel engine (code 1 "Use PushDataArr() for
 * non-bipolar mode!"); null samples fail with code 1002 "Samples pointer is null". A push
 * holding a NaN or an infinite value is refused with code 1 "Sample is not a finite
 * number!": nothing of it is stored and no filter state changes. */
QUELVAN_API bool MathLibPushData(MathLib* mathLib, const BipolarSample* samples, size_t count, OpStatus* status);
/* Filters and stores count multi-channel samples; processes nothing. samples holds count
 * pointers, one per sample, each to that sample's channelCount values (volts, channel 0
 * first). Refused: count 0 (code 1 "Count data is empty"), a bipolar engine (code 1 "Use
 * PushData() for bipolar mode!"); a null samples or samples[n] fails with code 1002
 * ("Samples pointer is null" / "Sample pointer is null") before anything is stored. Then
 * non-finite values are refused as in MathLibPushData. */
QUELVAN_API bool MathLibPushDataArr(MathLib* mathLib, double** samples, size_t count, OpStatus* status);
/* Pushes as MathLibPushData (same refusals and messages) and processes each window as soon as its
 * last sample is stored, so the records are the same for any split of the samples into calls: those of
 * a host that pushes one sample at a time and processes after each with MathLibProcessDataArr, each
 * window handled one sample earlier (MathLibProcessDataArr handles a window once the sample after it is
 * stored): a window ending with the call's last sample is handled in the call. The exception is the
 * window ending just before the sample that fills the sample store, which waits for that sample. A
 * window already complete before the call (samples pushed without processing) is processed first. The call returns early, with
 * *taken below count, when windowLimit > 0 windows have been handled in it, or when the read-out
 * stores have no room for the records of one more window (so no record is ever overwritten); the host
 * reads the stores and calls again with samples + *taken. *taken (required: null refused with code 1
 * "Output pointer is null!") is the number of samples taken. A detector's failure is passed on;
 * *taken then counts the samples stored before it. */
QUELVAN_API bool MathLibPushDataAndProcess(MathLib* mathLib, const BipolarSample* samples, size_t count,
                                           int32_t windowLimit, size_t* taken, OpStatus* status);
/* The same for a multi-channel engine, samples as in MathLibPushDataArr. */
QUELVAN_API bool MathLibPushDataArrAndProcess(MathLib* mathLib, double** samples, size_t count,
                                              int32_t windowLimit, size_t* taken, OpStatus* status);
/* The processing call, in both modes: handles every window that has become complete since
 * the last call. A detector's failure is passed on. */
QUELVAN_API bool MathLibProcessDataArr(MathLib* mathLib, OpStatus* status);
/* Judges and analyses the current window again, without moving it: one more record in each
 * store. Bipolar engines (a multi-channel engine finds no bipolar samples: zero records). */
QUELVAN_API bool MathLibProcessWindow(MathLib* mathLib, OpStatus* status);
/* Analyses the current window of one side (0 left, any other value right) without judging
 * it: one more record in each store (or a repeat while skipping after an unusable stretch).
 * Bipolar engines (a multi-channel engine analyses a window of zeros). */
QUELVAN_API bool MathLibProcessData(MathLib* mathLib, int32_t side, OpStatus* status);

/* Moves the unread band-fraction records, oldest first, into out and empties the store.
 * *count: in, the capacity of out; out, the records written; records beyond the capacity
 * are lost. *count 0 reads and drops nothing; a negative *count writes nothing, stays as
 * given, and drops every record. Refused: a null count, or a null out with *count > 0. */
QUELVAN_API bool MathLibReadSpectralDataPercentsArr(MathLib* mathLib, SpectralDataPercents* out, int32_t* count,
                                                    OpStatus* status);
/* The number of unread band-fraction records, 0..200. Drains nothing. */
QUELVAN_API bool MathLibReadSpectralDataPercentsArrSize(MathLib* mathLib, int32_t* size, OpStatus* status);
/* The current RawSpectralVals (0 and 0 before the first analysed window). Drains nothing. */
QUELVAN_API bool MathLibReadRawSpectralVals(MathLib* mathLib, RawSpectralVals* out, OpStatus* status);
/* Moves the unread mental records into out and empties the store: the same rules as
 * MathLibReadSpectralDataPercentsArr. */
QUELVAN_API bool MathLibReadMentalDataArr(MathLib* mathLib, MentalData* out, int32_t* count, OpStatus* status);
/* The number of unread mental records, 0..150. Drains nothing. */
QUELVAN_API bool MathLibReadMentalDataArrSize(MathLib* mathLib, int32_t* size, OpStatus* status);
/* Moves the unread window-log records (WindowInfo), oldest first, into out and empties the
 * log: the same rules as MathLibReadSpectralDataPercentsArr. */
QUELVAN_API bool MathLibReadWindowInfoArr(MathLib* mathLib, WindowInfo* out, int32_t* count, OpStatus* status);
/* The number of unread window-log records, 0..200: the number of unread band-fraction
 * records while the two are drained together. Drains nothing. */
QUELVAN_API bool MathLibReadWindowInfoArrSize(MathLib* mathLib, int32_t* size, OpStatus* status);
/* The mean of the newest count unread mental records; drains nothing. For a count of 0, a
 * negative one, or one above the number unread: the latest window's own (unsmoothed) record. */
QUELVAN_API bool MathLibReadAverageMentalData(MathLib* mathLib, int32_t count, MentalData* out, OpStatus* status);
/* The CalibrationVals of the latest finished calibration. */
QUELVAN_API bool MathLibReadCalibrationVals(MathLib* mathLib, CalibrationVals* out, OpStatus* status);
/* True once a calibration has finished; stays true. */
QUELVAN_API bool MathLibCalibrationFinished(MathLib* mathLib, bool* finished, OpStatus* status);
/* Progress of the running calibration, 0..100 (truncated); 100 once one has finished, until
 * the next one takes its first window. */
QUELVAN_API bool MathLibGetCallibrationPercents(MathLib* mathLib, int32_t* percents, OpStatus* status);
/* The left or right detector's verdict on the latest window judged without a priority side.
 * Not updated while a priority side is set; always false in multi-channel mode. */
QUELVAN_API bool MathLibIsArtifactedLeft(MathLib* mathLib, bool* artifacted, OpStatus* status);
QUELVAN_API bool MathLibIsArtifactedRight(MathLib* mathLib, bool* artifacted, OpStatus* status);
/* True when the latest judged window was unusable (both sides, or every channel, artifacted). */
QUELVAN_API bool MathLibIsBothSidesArtifacted(MathLib* mathLib, bool* artifacted, OpStatus* status);
/* True once more than sequenceSeconds x processWinFreq windows in a row were unusable; false
 * again from the next usable window. */
QUELVAN_API bool MathLibIsArtifactedSequence(MathLib* mathLib, bool* artifacted, OpStatus* status);
/* The quality (see the detector section) the left and right detectors gave on the latest
 * window they judged; 0 before the first. With a priority side the other side's figure
 * changes only on windows where the priority side was artifacted. Both 0 in multi-channel
 * mode. */
QUELVAN_API bool MathLibGetEEGQuality(MathLib* mathLib, int32_t* left, int32_t* right, OpStatus* status);
/* One ChannelState per detector, in both modes: left then right (2 records) for a bipolar
 * engine, one per channel in channel order (channelCount records) for a multi-channel one.
 * *count: in, the capacity of out; out, the records written. Refused, writing nothing: a
 * null count or out (code 1 "Output pointer is null!"), a capacity below the number of
 * detectors (code 1 "Output array is too small!"). These are the detectors' own current
 * figures: unlike MathLibGetEEGQuality they include windows judged by MathLibIsArtifactedWin,
 * and a side not consulted on the latest window shows the window it judged last. Drains
 * nothing. */
QUELVAN_API bool MathLibReadChannelStates(MathLib* mathLib, ChannelState* out, int32_t* count, OpStatus* status);
/* Judges the current window of side 0 (left) or 1 (right) with that side's detector, on
 * demand. *artifacted is true, whatever the side, while there is no complete current window
 * (before the first window is handled); otherwise false for a side other than 0 and 1. The
 * engine's flags, qualities and records stay as they are, but the detector counts the window
 * (quality history, events). information is handed to the detector, which does not use it.
 * A multi-channel engine has no side detectors: once a window has been handled, the
 * detector's refusal (code 1 "ArtifactMAthLib pointer is null!") is passed on, as is any
 * detector failure. */
QUELVAN_API bool MathLibIsArtifactedWin(MathLib* mathLib, int32_t side, bool information, bool* artifacted,
                                        OpStatus* status);

/* Calibration length in seconds, seconds x processWinFreq windows (default 8 s). Refused
 * with code 1 "Wrong calibration length!" for seconds outside 1..86400 (one day) or a
 * length that cannot be allocated; a refused call changes nothing. Best set before a
 * calibration starts: a running one loses the values taken so far but keeps its count of
 * windows (and never finishes if that count is above the new length). */
QUELVAN_API bool MathLibSetCallibrationLength(MathLib* mathLib, int32_t seconds, OpStatus* status);
/* Starts a calibration; a running one goes on unchanged. */
QUELVAN_API bool MathLibStartCalibration(MathLib* mathLib, OpStatus* status);
/* false (default): the instant levels are the alpha and beta shares; true: the
 * mental-estimation formulas of MentalData. */
QUELVAN_API bool MathLibSetMentalEstimationMode(MathLib* mathLib, bool mode, OpStatus* status);
/* 0 or 1: that side is analysed whenever it is clean, and the other side is judged only when
 * it is not; any other value (default 2): no priority side. */
QUELVAN_API bool MathLibSetPrioritySide(MathLib* mathLib, int32_t side, OpStatus* status);
/* Bipolar: the number of windows that repeat the previous record after an unusable stretch
 * (default 10). */
QUELVAN_API bool MathLibSetSkipWinsAfterArtifact(MathLib* mathLib, int32_t windows, OpStatus* status);
/* Normalisation of the band sums by band width (default on). */
QUELVAN_API bool MathLibSetSpectNormalizationByBandsWidth(MathLib* mathLib, bool on, OpStatus* status);
/* Normalisation by weights (default off; applies only while the one by band width is off):
 * each band sum is divided by its weight; a band of weight 0 counts as 0. */
QUELVAN_API bool MathLibSetSpectNormalizationByCoeffs(MathLib* mathLib, bool on, OpStatus* status);
/* on (default): band sums of power, (2 |X(k)|)^2; off: of amplitudes, 2 |X(k)|. */
QUELVAN_API bool MathLibSetSquaredSpectrum(MathLib* mathLib, bool on, OpStatus* status);
/* The weights of the normalisation by weights (default 1 each). Refused with code 1 "Wrong
 * weights for spectra!", changing nothing, when a weight is negative, NaN or infinite, or
 * above 0 but below 1e-12. A weight of 0 makes its band count as 0. With accepted weights,
 * finite samples never give a NaN or infinite read-out. */
QUELVAN_API bool MathLibSetWeightsForSpectra(MathLib* mathLib, double delta, double theta, double alpha, double beta,
                                             double gamma, OpStatus* status);
/* on: each band-fraction record read out is masked: band k becomes wave(k) x r(k) divided by
 * the sum over j of wave(j) x r(j) (1 keeps a band, 0 removes it; all 0 when the sum is 0);
 * off: records are read as stored. Either way the internal filter chains are rebuilt with
 * fresh state: a non-zero delta keeps the delta band (1.32 Hz high-pass instead of 6.63 Hz),
 * a non-zero gamma keeps gamma (50 Hz low-pass instead of 30 Hz), frequencies at 250 Hz
 * (at any rate with MathLibSetRateMatchedFilters). */
QUELVAN_API bool MathLibSetZeroSpectWaves(MathLib* mathLib, bool on, int32_t delta, int32_t theta, int32_t alpha,
                                          int32_t beta, int32_t gamma, OpStatus* status);
/* Window functions: see the section comment. */
QUELVAN_API bool MathLibSetHammingWinSpect(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibSetHanningWinSpect(MathLib* mathLib, OpStatus* status);
/* on (default): pushed samples pass the internal filter chains; off: they are stored as
 * given, and the chains keep their state. */
QUELVAN_API bool MathLibUseInternalFilters(MathLib* mathLib, bool on, OpStatus* status);
/* off (default): the internal filter chains use their fixed texts, designed for 250 Hz (see
 * "Samples" above). on: the chains hold the same filters designed for the engine's own
 * samplingRate (bilinear transform with pre-warping, as create_TFilter_butterworth), with the
 * -3 dB points of the fixed texts: band-stops from 45.09 to 55.12 Hz and from 57.50 to
 * 62.51 Hz (4th order per edge, Butterworth), the quarter-rate band-stop from 0.2299 to
 * 0.2701 x samplingRate (likewise), a 6.63 Hz or 1.32 Hz high-pass (3rd order, Chebyshev
 * type I, 0.05 dB ripple, as the fixed ones) and a 30 Hz or 50 Hz low-pass (3rd order,
 * Butterworth); at 250 Hz they are the fixed filters again. A filter whose highest -3 dB
 * point would reach half the rate is left out of the chain: the 50 Hz band-stop at rates up
 * to 110 Hz, the 60 Hz one up to 125 Hz, the 30 Hz low-pass up to 60 Hz, the 50 Hz one up
 * to 100 Hz, the 6.63 Hz high-pass up to 13 Hz (the quarter-rate band-stop and the 1.32 Hz
 * high-pass always fit). Either way the chains are rebuilt now, with fresh state, and every
 * later MathLibSetZeroSpectWaves keeps the choice. */
QUELVAN_API bool MathLibSetRateMatchedFilters(MathLib* mathLib, bool on, OpStatus* status);
/* The threads that work on a multi-channel engine's channels, the calling thread included:
 * 1 (the default) does everything on the calling thread; with more, MathLibPushDataArr runs the
 * channels through their filter chains, and MathLibProcessDataArr judges the channel detectors
 * of each window, in parallel on threads the engine owns (started here, sleeping between
 * calls, joined by freeMathLib or when the count changes again); each call returns once its
 * work is done, holding the engine lock throughout. The results are the same, bit for bit,
 * whatever the count. Refused with code 1 "Wrong count of worker threads!" outside 1..64; a
 * thread that cannot be started fails the call (code 1002) and leaves the count as it was. A
 * bipolar engine takes the count, starts no threads and keeps working on the calling thread
 * (its two sides are too little work to share). */
QUELVAN_API bool MathLibSetWorkerThreads(MathLib* mathLib, int32_t threads, OpStatus* status);

/* ------------------------------------------------------------------------ */
/* Artifact detector                                                         */
/*
 * Judges one window of one channel per call, keeps a quality figure and a list of artifact
 * events. The engine makes its own detectors through these exports; a host may also use
 * detectors on their own.
 *
 * Judging a window of count samples (ArtifactsMathIsArtifactedWin):
 *   - the filter chain, once ArtifactsMathInitFilters has built one, filters the samples in
 *     place (its state carries on from window to window);
 *   - amplitude artifact: more than trunc(badSamplesPercent / 100 x count) bad samples:
 *     NaN or infinite, or of a magnitude above amplitudeThreshold or below 3 microvolts;
 *   - spectrum: the first min(count, fftWindow) samples in microvolts, zero-padded to the
 *     FFT length and windowed as a whole (Hamming; Hann after
 *     ArtifactsMathSetHanningWinSpect), give an amplitude spectrum in microvolts below 50 Hz;
 *   - band power: the sum of squared amplitudes from 14 up to 25 Hz; total power: the sum of
 *     the amplitudes (not squared) up to 7 Hz and from 14 Hz on;
 *   - quality ratio: 1 when totalPowerThreshold exceeds the total power, else threshold /
 *     total power, kept within 0..1 (a negative threshold gives 0); 0 when the total power
 *     is below 10 or a sample is NaN or infinite;
 *   - quality: the mean ratio of the newest qualityHistoryLength windows x 100, rounded:
 *     0..100;
 *   - spectral artifact: band power above bandPowerThreshold or below 100; after
 *     ArtifactsMathSetArtifactDetectByTotalPower, a quality ratio below 0.25 instead.
 * Defaults until ArtifactsMathInit: amplitudeThreshold 150, bandPowerThreshold 800000,
 * badSamplesPercent 10, qualityHistoryLength 100; totalPowerThreshold 30000000.
 *
 * Events: every judged window advances the position by samplingRate / processWinFreq. The
 * first artifacted window while no artifact is open appends an opening record; the first
 * clean window after it appends a closing record. Until that closing record is read with
 * ArtifactsMathReadArtifactInfo, each further clean window appends another closing record
 * and no new artifact can open. The list keeps the newest fftWindow records.
 *
 * Failures: a null handle is refused with code 1 "ArtifactMAthLib pointer is null!", a null
 * output pointer with code 1 "Output pointer is null!"; a refused call writes nothing.
 */

/* Builds a detector; null on failure (see ArtifactSetting). channel is kept with the detector
 * and not used. Without a status record (null) nothing is built and null is returned. */
QUELVAN_API ArtifactsMath* createArtifactsMath(int channel, ArtifactSetting settings, OpStatus* status);
/* Frees the detector with its filter chain. */
QUELVAN_API OpStatus freeArtifactsMath(ArtifactsMath* detector);
/* Sets the four values, stored unchecked. */
QUELVAN_API OpStatus ArtifactsMathInit(ArtifactsMath* detector, int amplitudeThreshold, int bandPowerThreshold,
                                       int badSamplesPercent, int qualityHistoryLength);
/* Builds (or replaces, with fresh state) the filter chain used from the next window on: the
 * 50 Hz band-stop when powerLineFrequency is 50, else the 60 Hz one when it is 60; the
 * 62.5 Hz band-stop when quarterRateBandStop is 1; then a 6.63 Hz high-pass and a 30 Hz
 * low-pass. Frequencies at 250 Hz, the rate they are designed for; other rates use the same
 * coefficients, unless ArtifactsMathSetRateMatchedFilters is on. */
QUELVAN_API OpStatus ArtifactsMathInitFilters(ArtifactsMath* detector, int powerLineFrequency, int quarterRateBandStop);
/* off (default): ArtifactsMathInitFilters builds its chain from the fixed texts. on: from the
 * same filters designed for the detector's samplingRate, leaving out those whose band would
 * reach half the rate, by the rules of MathLibSetRateMatchedFilters (the 50 Hz band-stop at
 * rates up to 110 Hz, the 60 Hz one up to 125 Hz, the 6.63 Hz high-pass up to 13 Hz, the
 * 30 Hz low-pass up to 60 Hz). A chain already built is rebuilt now with the same choice of
 * filters and fresh state; later ArtifactsMathInitFilters calls keep the choice. */
QUELVAN_API OpStatus ArtifactsMathSetRateMatchedFilters(ArtifactsMath* detector, bool on);
/* Sets totalPowerThreshold and judges spectra by the quality ratio from now on, for good. */
QUELVAN_API OpStatus ArtifactsMathSetArtifactDetectByTotalPower(ArtifactsMath* detector, int totalPowerThreshold);
/* Changes nothing: Hamming is the default, and a Hann choice stays. */
QUELVAN_API OpStatus ArtifactsMathSetHammingWinSpect(ArtifactsMath* detector);
/* Hann window from the next window on, for good. */
QUELVAN_API OpStatus ArtifactsMathSetHanningWinSpect(ArtifactsMath* detector);
/* Judges samples[0..count-1] (volts): *artifacted is the amplitude or spectral verdict,
 * *quality the quality after this window. The samples may be changed in place: filtered
 * (once a chain is built), and the first fftWindow multiplied by 10^6 when count >= fftWindow
 * and fftWindow is itself its FFT length. May append an event. information is not used.
 * Refused (code 1): a null artifacted or quality, count < 0 ("Count of samples is
 * negative!"), null samples with count > 0 ("Samples pointer is null!"). */
QUELVAN_API OpStatus ArtifactsMathIsArtifactedWin(bool* artifacted, int32_t* quality, ArtifactsMath* detector,
                                                  double* samples, int count, bool information);
/* The current record: {-1, true, 0} before the first artifact, the opening record while an
 * artifact is open, the closing record once it has closed. Reading a closing record consumes
 * it: the current record becomes {-1, false, 0}. */
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfo(ArtifactsMath* detector, ArtifactInfo* info);
/* The number of records in the event list (at most fftWindow). */
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArrSize(int32_t* size, ArtifactsMath* detector);
/* Copies every record of the event list, oldest first, into infos and empties the list;
 * *count is set to the number copied (its value on entry is not read, so size infos with
 * ArtifactsMathReadArtifactInfoArrSize first). Refused: a null count, or a null infos while
 * the list holds records. */
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArr(ArtifactsMath* detector, ArtifactInfo* infos, uint32_t* count);
/* The total power of the latest judged window (0 before the first). */
QUELVAN_API OpStatus ArtifactsMathGetTotalPower(ArtifactsMath* detector, double* totalPower);
/* The detector as it stands now: its quality (0 before the first judged window), and whether
 * the latest window it judged was artifacted, with that window's artifact type (0 none, also
 * before the first window; 1 amplitude; 2 spectral; amplitude when it was both); reserved 0.
 * Changes nothing. Refused: a null state. */
QUELVAN_API OpStatus ArtifactsMathReadChannelState(ArtifactsMath* detector, ChannelState* state);

/* ------------------------------------------------------------------------ */
/* Filter library                                                            */
/*
 * A TFilter is an IIR filter (a gain and first- and second-order sections), a FIR filter, or
 * an adaptive canceller of a periodic interference; a TFilterList runs every sample through
 * its filters in the order they were added. Each filter gets an ID drawn at random from
 * 1000..9999 at creation (two filters may share one); a list's copy carries its original's ID.
 *
 * IIR coefficient text: "K = <gain>", then blocks "Term <n>:" / numerator line / denominator
 * line, comma-separated ("1, -2., 1" / "1, -1.97, .97"; two values for a first-order term),
 * blocks separated by blank lines, LF or CRLF. b0 and a0 are taken as 1 and the gain is
 * applied once, at the input. The text is never refused: an unreadable number reads as 0,
 * and a text without terms gives a filter that only scales by its gain.
 * FIR coefficient text: lines "<index> <value>" from index N-1 down to 0, N taps; the first
 * index must be a number from 1 to 1048575; coefficient k weights the input k samples back.
 *
 * Ownership: free a TFilter with delete_TFilter and a TFilterList with delete_TFilterList
 * (a null handle does nothing). A list owns copies of the filters added to it, freed with the
 * list; the host's filter stays its own.
 *
 * Error flag (bool* errorFlag, last argument): every export clears it on entry and sets it on
 * failure, except create_TFilterList and TFilterList_AddFilter, which never write it on
 * success. A null flag pointer is accepted and never written. On failure an export returns
 * null, 0, 0.0 or false. Failures: a null handle (the delete exports excepted), a handle of the
 * other kind (a list where a filter is expected or the reverse), a null text, record or output
 * pointer, and the cases named below.
 *
 * Samples are not checked: NaN and infinity propagate as in any IIR filter (a NaN or
 * infinite sample leaves an IIR filter returning NaN until TFilter_Reset; FIR filters and
 * cancellers carry it through their delay lines and weights), with the flag clear. Only the
 * engine's pushes refuse them.
 */

QUELVAN_API TFilterList* create_TFilterList(bool* errorFlag);
QUELVAN_API void delete_TFilterList(TFilterList* list, bool* errorFlag);
/* An IIR filter from a coefficient text. */
QUELVAN_API TFilter* create_custom_TFilter(const char* iirText, bool* errorFlag);
/* An IIR filter from a file holding a coefficient text (read up to its first NUL byte). The
 * path is UTF-8 on every system (on Windows too, not the ANSI code page). Fails when the path
 * is null or not a readable regular file. */
QUELVAN_API TFilter* create_custom_TFilter_FromFile(const char* path, bool* errorFlag);
/* A FIR filter from a FIR coefficient text. Fails for an unusable first index. */
QUELVAN_API TFilter* create_custom_FIR_Filter(const char* firText, bool* errorFlag);
/* An adaptive canceller. Fails for a record that breaks the rules of AdaptiveFIRParam. */
QUELVAN_API TFilter* create_adaptive_FIR_Filter(const AdaptiveFIRParam* param, bool* errorFlag);
/* An IIR filter from the preinstalled bank (156 filters; get_preinstalled_iir_filter_list
 * lists them). Fails when the bank holds none of that type, frequency and sampleRate. */
QUELVAN_API TFilter* create_TFilter_by_param(const FilterParam* param, bool* errorFlag);
/* An IIR filter designed for any rate: a digital Butterworth filter by the bilinear
 * transform with pre-warping. Its gain at f Hz is the analog Butterworth magnitude at the
 * pre-warped frequency tan(pi f / sampleRate), the edges pre-warped alike: 1/sqrt(2) exactly
 * at lowHz (and highHz), 1 at 0 Hz (LP, BS), at sampleRate / 2 (HP) or at the band's centre
 * (BP). It is an ordinary IIR filter (a gain, then first- and second-order sections in
 * direct form II; its coefficient text is the one TFilterList_AddFilter copies and
 * TFilter_GetCoefficientText gives, a faithful cascade of the sections it runs). The
 * sections are formed and ordered so that their rounding stays out of the output: a BP
 * section whose poles lie below the band's centre holds both its zeros at 0 Hz, one above
 * it both at sampleRate / 2, and the two sections of each conjugate pair of the prototype
 * follow each other. A unit impulse then gives, over ten time constants of the slowest
 * pole, the response of the same coefficients computed exactly to within 1e-10, and never
 * more than 1 (the filter's largest gain). The gain placement is the preinstalled bank's,
 * and so is the section order at order 3: there it gives the bank's designed filters (all
 * but eight of its band-stops) within 1e-12, the band-passes with their zeros paired as
 * above where the bank's texts give every section one zero at 0 Hz and one at
 * sampleRate / 2. Fails for a record that breaks the rules of ButterworthParam (a type
 * above 3 included). */
QUELVAN_API TFilter* create_TFilter_butterworth(const ButterworthParam* param, bool* errorFlag);
QUELVAN_API void delete_TFilter(TFilter* filter, bool* errorFlag);
/* The filter's ID. */
QUELVAN_API int32_t getID_TFilter(TFilter* filter, bool* errorFlag);

/* One sample through a filter or a list (both exports accept either); returns the output.
 * An adaptive canceller returns its estimate of the interference, not the cleaned sample. */
QUELVAN_API double TFilter_Filter(void* filterOrList, double sample, bool* errorFlag);
QUELVAN_API double TFilterList_Filter(void* filterOrList, double sample, bool* errorFlag);
/* Filters data[0..*count-1] in place through a filter or a list. An adaptive canceller turns
 * a block of fewer than 5 samples into estimates, as TFilter_Filter. A longer block first
 * switches its adaptation on or off by the block's energy (overriding
 * adaptive_filter_freeze_weights); then, with decimation 16, the block comes back as the
 * cleaned signal delayed by 200 samples: the first 200 samples ever given come back as
 * nothing, so *count may come back lower. With any other decimation each sample becomes its
 * estimate. Fails for a null count, or null data with *count > 0. */
QUELVAN_API void TFilter_Filter_array(void* filter, double* data, int32_t* count, bool* errorFlag);
/* Filters data[0..count-1] in place through a list or a filter. The count is taken by value:
 * a decimating canceller's shorter block is not reported here. */
QUELVAN_API void TFilterList_Filter_array(void* list, double* data, int32_t count, bool* errorFlag);

/* IIR filters only: replaces the sections with those of the text, with fresh state; the gain
 * changes only when the text has a gain line. Fails for FIR and adaptive filters. */
QUELVAN_API void TFilter_SetParams(TFilter* filter, const char* iirText, bool* errorFlag);
/* Drops the coefficients: an IIR filter then only scales by its gain; FIR and adaptive
 * filters return 0.0 (a decimating canceller's blocks of 5 or more come back unchanged). */
QUELVAN_API void TFilter_ClearParams(TFilter* filter, bool* errorFlag);
/* Writes the coefficients the filter uses (after TFilter_SetParams or TFilter_ClearParams too)
 * as a NUL-terminated coefficient text: an IIR filter's in the IIR format ("K = <gain>" always,
 * then one Term block per section), read by create_custom_TFilter; a FIR filter's in the FIR
 * format, read by create_custom_FIR_Filter. Numbers are in their shortest form that reads back
 * as the same double, so the filter read back gives bit-identical output. Returns the text's
 * length without the NUL. size 0 (text may be null) only asks for the length; otherwise text
 * must hold size bytes, at least the length + 1. Fails for an adaptive canceller, a FIR filter
 * after TFilter_ClearParams, a negative size, a null text with size > 0, and a buffer too
 * small, in which case only a NUL is written at text[0] (a cut text would still read as a
 * different filter). */
QUELVAN_API int32_t TFilter_GetCoefficientText(TFilter* filter, char* text, int32_t size, bool* errorFlag);
/* Zeroes the filter's state: IIR sections, FIR delay line, the canceller's reference delay
 * line (its weights stay). */
QUELVAN_API void TFilter_Reset(TFilter* filter, bool* errorFlag);
/* Adaptive cancellers: true stops adapting the weights, false resumes; other filters:
 * nothing. */
QUELVAN_API void adaptive_filter_freeze_weights(TFilter* filter, bool freeze, bool* errorFlag);

/* Appends a copy of the filter: same ID and kind, rebuilt from its creation text or record
 * with fresh state (an IIR copy has the creation coefficients even after TFilter_SetParams or
 * TFilter_ClearParams on the original). Sets the flag on failure only. */
QUELVAN_API void TFilterList_AddFilter(TFilterList* list, TFilter* filter, bool* errorFlag);
/* True when a filter of the list has the filter's ID. */
QUELVAN_API bool TFilterList_Contains_Filter(TFilterList* list, TFilter* filter, bool* errorFlag);
/* Removes and frees the last filter of the list with the filter's ID; none: nothing. */
QUELVAN_API void TFilterList_Delete_TFilter(TFilterList* list, TFilter* filter, bool* errorFlag);
/* Always returns null; selector is not used. */
QUELVAN_API TFilter* TFilterList_Get_Filter(TFilterList* list, void* selector, bool* errorFlag);
/* TFilter_Reset on every filter of the list. */
QUELVAN_API void TFilterList_ResetFilters(TFilterList* list, bool* errorFlag);
/* adaptive_filter_freeze_weights on every filter of the list. */
QUELVAN_API void TFilterList_FreezeWeights(TFilterList* list, bool freeze, bool* errorFlag);
/* Removes and frees every filter of the list. */
QUELVAN_API void TFilter_List_ClearFilters(TFilterList* list, bool* errorFlag);

/* The number of filters in the preinstalled bank. */
QUELVAN_API void get_preinstalled_iir_filter_count(int32_t* count, bool* errorFlag);
/* Writes one FilterParam per bank filter into list, in ascending file-name order; size list
 * with get_preinstalled_iir_filter_count. */
QUELVAN_API void get_preinstalled_iir_filter_list(FilterParam* list, bool* errorFlag);

/* ------------------------------------------------------------------------ */
/* Band-power analyser                                                       */
/*
 * Cuts channelCount channels into windows and gives, for every window and channel, the
 * absolute power of up to 32 bands chosen by the host, the total power over a chosen range,
 * the relative powers, the artifact detector's verdict and, on request, the power spectral
 * density. Unlike the engine, it filters nothing: the spectrum is that of the samples as
 * pushed, in volts.
 *
 * Windows: windowSamples samples; the first ends at sample windowSamples (endSample, counted
 * from the first sample pushed, index 0, as the index of the sample after the window's last),
 * each next one stepSamples later. A window is processed when its last sample is pushed, so
 * any split of the same samples into pushes gives the same records.
 *
 * Spectrum of one window and channel (the definition of every figure):
 *   - x: the window's samples (volts); L = segmentSamples, or windowSamples when
 *     segmentSamples is 0; w: the periodic window of L coefficients, w[i] = a - b cos(2 pi i
 *     / L), with a = b = 0.5 (Hann), a = 0.54, b = 0.46 (Hamming), or w[i] = 1 (none);
 *   - segments of L samples starting at 0, L - L/2, 2 (L - L/2), ... (integer division: half
 *     overlapping), as many as fit wholly in the window; just one, the window itself, when
 *     segmentSamples is 0;
 *   - each segment s has its own mean taken off, is multiplied by w and transformed:
 *     X[k] = sum_i (s[i] - mean(s)) w[i] e^(-2 pi i k i / L), with no zero padding;
 *   - psd[k] = c |X[k]|^2 / (samplingRate x sum_i w[i]^2), averaged over the segments, for
 *     the bins k = 0 .. L/2 at frequencies f_k = k x samplingRate / L Hz; c = 2, except 1
 *     for k = 0 and, for even L, for k = L/2. Units V^2/Hz. This is
 *     scipy.signal.periodogram(x, fs, window, detrend='constant', scaling='density')
 *     for one segment, and scipy.signal.welch(x, fs, window, nperseg=L, noverlap=L//2,
 *     detrend='constant', scaling='density', average='mean') for several;
 *   - the power of a range [low, high) Hz: (sum of psd[k] over the bins with low <= f_k <
 *     high) x samplingRate / L, in V^2. A band's absolute power is that of its range; the
 *     total power that of [totalLowHz, totalHighHz); a relative power is absolute / total
 *     (0 when the total is 0). Bands may overlap each other and reach outside the total
 *     range.
 *
 * Artifacts: every channel has its own artifact detector, made through the detector exports
 * (createArtifactsMath with this window length, then configured from `artifacts` as the
 * engine configures its detectors: ArtifactsMathInit, the window function, detection by total
 * power). Each window of each channel is judged once, after its mean has been taken off (raw
 * EEG carries offsets far above the amplitude threshold), giving the record's verdict,
 * quality and artifact type by the detector's rules (see the detector section); the quality
 * follows the channel's windows in order. The detector's filter chain is not built. The
 * figures of a record are computed whatever the verdict.
 *
 * Store: records wait in the analyser until read. It holds whole windows only: as many as fit
 * in 16 MiB of records (and spectra with keepSpectra), at least one. A push that would
 * complete a window the store has no room for stops before that window's last sample
 * (*taken < count): the host reads and pushes the rest. With keepSpectra, records and spectra
 * are drained separately and both must be read to make room; reading the same number of each
 * keeps them aligned.
 *
 * Failures: the exports take the analyser first and an OpStatus pointer last, fill the status
 * (when the pointer is not null) and return its success; a refused call changes nothing.
 * Refused with code 1: a null analyser ("BandPowerAnalyzer pointer is null!"), a null output
 * pointer ("Output pointer is null!"), and the cases given with each export. Codes 1002 and
 * 1003 as for the engine (exhausted memory, for one).
 *
 * Threads: analysers are not locked: one analyser must not be used by two threads at once
 * (separate analysers may). Each runs on the calling thread.
 */

typedef struct PowerBand {
    double lowHz;  /* the band is [lowHz, highHz): 0 <= lowHz < highHz <= samplingRate / 2 */
    double highHz;
} PowerBand;

/* createBandPowerAnalyzer refuses, with code 1, a record that breaks a rule below; the
 * message names the field (and a band by its index, from 0) and the rule. */
typedef struct BandPowerSetting {
    int32_t samplingRate;   /* Hz, 1..100000 */
    int32_t channelCount;   /* 1..1024 */
    int32_t windowSamples;  /* samplingRate..8 x samplingRate and at least 2, with an FFT length
                               as in MathLibSetting (the detectors' rule) */
    int32_t stepSamples;    /* 1 or more: the distance between window ends; above windowSamples
                               the samples between windows are not analysed */
    int32_t windowFunction; /* 0 none (rectangular), 1 Hann, 2 Hamming (periodic, see above) */
    int32_t segmentSamples; /* 0: one periodogram of the whole window; else 2..windowSamples:
                               Welch averaging of half-overlapping segments of this length */
    double totalLowHz;      /* the total range [totalLowHz, totalHighHz), a band by the rules of */
    double totalHighHz;     /*   PowerBand (1 and 45 are the usual choice) */
    int32_t bandCount;      /* 1..32: bands[0..bandCount-1] are used, the others ignored */
    int32_t keepSpectra;    /* 0: no spectra; else each record's spectrum is kept for
                               BandPowerReadSpectra */
    PowerBand bands[32];    /* finite edges; each band and the total range must hold at least one
                               bin f_k (see the spectrum above) */
    ArtifactDetectSetting artifacts; /* the detectors' thresholds (see the artifact-detector
                               section), handed over as the engine hands them, unchecked;
                               sequenceSeconds is not used */
} BandPowerSetting;

/* One window of one channel. */
typedef struct BandPowerRecord {
    int64_t endSample;    /* the index of the sample after the window's last one (see Windows) */
    int32_t channel;      /* 0..channelCount-1 */
    int32_t artifacted;   /* 1 when the detector judged the window artifacted, else 0 */
    int32_t quality;      /* the detector's quality after this window, 0..100 */
    int32_t artifactType; /* 0 none, 1 amplitude, 2 spectral (amplitude when it was both) */
    double total;         /* V^2: the power of the total range */
    double absolute[32];  /* V^2: the power of bands[i]; 0 from bandCount on */
    double relative[32];  /* absolute[i] / total (0 when total is 0); 0 from bandCount on */
} BandPowerRecord;

typedef struct BandPowerAnalyzer BandPowerAnalyzer;

/* Builds an analyser; null on failure. Refused: a null setting ("Setting pointer is null!"),
 * a setting that breaks its rules. */
QUELVAN_API BandPowerAnalyzer* createBandPowerAnalyzer(const BandPowerSetting* setting, OpStatus* status);
/* Frees the analyser with its detectors and unread records. */
QUELVAN_API bool freeBandPowerAnalyzer(BandPowerAnalyzer* analyzer, OpStatus* status);
/* Takes count samples of every channel: channels holds channelCount pointers, channel c's
 * samples (volts) at channels[c][0..count-1]. Processes each window its samples complete;
 * *taken is set to the number of samples taken from each channel: count, or fewer when the
 * store is full (see Store). A count of 0 takes nothing. Refused: a null taken, a null
 * channels or channel pointer with count > 0 ("Samples pointer is null!"), a NaN or
 * infinite sample anywhere in the call, which takes nothing ("Sample <i> of channel <c> is
 * not a finite number!", naming the first). */
QUELVAN_API bool BandPowerPushData(BandPowerAnalyzer* analyzer, const double* const* channels, size_t count,
                                   size_t* taken, OpStatus* status);
/* The unread records and the unread spectra (0 without keepSpectra). */
QUELVAN_API bool BandPowerUnread(BandPowerAnalyzer* analyzer, int32_t* records, int32_t* spectra, OpStatus* status);
/* Moves up to *count unread records, oldest first (window by window, channels in order), into
 * out, and sets *count to the number moved. Refused: a null count, *count < 0 ("Count is
 * negative!"), a null out with *count > 0. */
QUELVAN_API bool BandPowerReadRecords(BandPowerAnalyzer* analyzer, BandPowerRecord* out, int32_t* count,
                                      OpStatus* status);
/* The same for the spectra: each is BandPowerSpectrumLength doubles (psd[0..bins-1], V^2/Hz),
 * written one after another into out; *count counts spectra. The n-th spectrum read belongs
 * to the n-th record. */
QUELVAN_API bool BandPowerReadSpectra(BandPowerAnalyzer* analyzer, double* out, int32_t* count, OpStatus* status);
/* The bins of a spectrum, L/2 + 1 (L as in the spectrum above), and the bin spacing
 * samplingRate / L in Hz: bin k lies at k x *binWidthHz. */
QUELVAN_API bool BandPowerSpectrumLength(BandPowerAnalyzer* analyzer, int32_t* bins, double* binWidthHz,
                                         OpStatus* status);

/* Empties the detector's event list (the current record stays). The library exports it under
 * two symbols: ArtifactsMathClearData with C linkage, declared here for C hosts and for MSVC,
 * and, for the C++ hosts of GCC and clang built against earlier versions of this header, the
 * C++ symbol _Z22ArtifactsMathClearDataP13ArtifactsMath, which this header keeps declaring for
 * them. */
#if !defined(__cplusplus) || defined(_MSC_VER)
QUELVAN_API OpStatus ArtifactsMathClearData(ArtifactsMath* detector);
#endif

#ifdef __cplusplus
} /* extern "C" */

#if !defined(_MSC_VER)
QUELVAN_API OpStatus ArtifactsMathClearData(ArtifactsMath* detector);
#endif
#endif

/* ------------------------------------------------------------------------ */
/* Record layouts are part of the ABI                                        */

#ifdef __cplusplus
#define QUELVAN_STATIC_ASSERT static_assert
#else
#define QUELVAN_STATIC_ASSERT _Static_assert
#endif

QUELVAN_STATIC_ASSERT(sizeof(OpStatus) == 520, "OpStatus layout");
QUELVAN_STATIC_ASSERT(offsetof(OpStatus, errorCode) == 4, "OpStatus layout");
QUELVAN_STATIC_ASSERT(offsetof(OpStatus, message) == 8, "OpStatus layout");

QUELVAN_STATIC_ASSERT(sizeof(MathLibSetting) == 28, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, processWinFreq) == 4, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, fftWindow) == 8, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, skipSeconds) == 12, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, bipolarMode) == 16, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, channelCount) == 20, "MathLibSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MathLibSetting, analysisChannel) == 24, "MathLibSetting layout");

QUELVAN_STATIC_ASSERT(sizeof(ArtifactDetectSetting) == 28, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, badSamplesPercent) == 4, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, bandPowerThreshold) == 8, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, totalPowerThreshold) == 12, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, sequenceSeconds) == 16, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, detectByTotalPower) == 20, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, useHanning) == 21, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, useHamming) == 22, "ArtifactDetectSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactDetectSetting, qualityHistoryLength) == 24, "ArtifactDetectSetting layout");

QUELVAN_STATIC_ASSERT(sizeof(MentalAndSpectralSetting) == 8, "MentalAndSpectralSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(MentalAndSpectralSetting, spectralAverageSeconds) == 4, "MentalAndSpectralSetting layout");

QUELVAN_STATIC_ASSERT(sizeof(ArtifactSetting) == 12, "ArtifactSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactSetting, processWinFreq) == 4, "ArtifactSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactSetting, fftWindow) == 8, "ArtifactSetting layout");

QUELVAN_STATIC_ASSERT(sizeof(ArtifactInfo) == 12, "ArtifactInfo layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactInfo, isArtifacted) == 4, "ArtifactInfo layout");
QUELVAN_STATIC_ASSERT(offsetof(ArtifactInfo, artifactType) == 8, "ArtifactInfo layout");

QUELVAN_STATIC_ASSERT(sizeof(BipolarSample) == 16 && offsetof(BipolarSample, right) == 8, "BipolarSample layout");
QUELVAN_STATIC_ASSERT(sizeof(SpectralDataPercents) == 40, "SpectralDataPercents layout");
QUELVAN_STATIC_ASSERT(offsetof(SpectralDataPercents, theta) == 8 && offsetof(SpectralDataPercents, alpha) == 16 &&
                          offsetof(SpectralDataPercents, beta) == 24 && offsetof(SpectralDataPercents, gamma) == 32,
                      "SpectralDataPercents layout");
QUELVAN_STATIC_ASSERT(sizeof(RawSpectralVals) == 16 && offsetof(RawSpectralVals, beta) == 8, "RawSpectralVals layout");
QUELVAN_STATIC_ASSERT(sizeof(MentalData) == 32, "MentalData layout");
QUELVAN_STATIC_ASSERT(offsetof(MentalData, relAlphaLevel) == 8 && offsetof(MentalData, instBetaLevel) == 16 &&
                          offsetof(MentalData, instAlphaLevel) == 24,
                      "MentalData layout");
QUELVAN_STATIC_ASSERT(sizeof(CalibrationVals) == 16 && offsetof(CalibrationVals, beta) == 8, "CalibrationVals layout");
QUELVAN_STATIC_ASSERT(sizeof(WindowInfo) == 24, "WindowInfo layout");
QUELVAN_STATIC_ASSERT(offsetof(WindowInfo, state) == 8 && offsetof(WindowInfo, source) == 12 &&
                          offsetof(WindowInfo, flags) == 16 && offsetof(WindowInfo, reserved) == 20,
                      "WindowInfo layout");
QUELVAN_STATIC_ASSERT(sizeof(ChannelState) == 16, "ChannelState layout");
QUELVAN_STATIC_ASSERT(offsetof(ChannelState, artifacted) == 4 && offsetof(ChannelState, artifactType) == 8 &&
                          offsetof(ChannelState, reserved) == 12,
                      "ChannelState layout");

QUELVAN_STATIC_ASSERT(sizeof(SettingBounds) == 48, "SettingBounds layout");
QUELVAN_STATIC_ASSERT(offsetof(SettingBounds, field) == 8 && offsetof(SettingBounds, rule) == 16 &&
                          offsetof(SettingBounds, lowest) == 24 && offsetof(SettingBounds, highest) == 32 &&
                          offsetof(SettingBounds, kind) == 40 && offsetof(SettingBounds, reserved) == 44,
                      "SettingBounds layout");

QUELVAN_STATIC_ASSERT(sizeof(FilterType) == 1, "FilterType layout");
QUELVAN_STATIC_ASSERT(sizeof(FilterParam) == 16, "FilterParam layout");
QUELVAN_STATIC_ASSERT(offsetof(FilterParam, sampleRate) == 4 && offsetof(FilterParam, frequency) == 8,
                      "FilterParam layout");
QUELVAN_STATIC_ASSERT(sizeof(AdaptiveFIRParam) == 40, "AdaptiveFIRParam layout");
QUELVAN_STATIC_ASSERT(offsetof(AdaptiveFIRParam, sampleRate) == 4 && offsetof(AdaptiveFIRParam, interferenceFrequency) == 8 &&
                          offsetof(AdaptiveFIRParam, amplitude) == 16 && offsetof(AdaptiveFIRParam, stepSize) == 24 &&
                          offsetof(AdaptiveFIRParam, decimation) == 32,
                      "AdaptiveFIRParam layout");
QUELVAN_STATIC_ASSERT(sizeof(ButterworthParam) == 32, "ButterworthParam layout");
QUELVAN_STATIC_ASSERT(offsetof(ButterworthParam, order) == 4 && offsetof(ButterworthParam, sampleRate) == 8 &&
                          offsetof(ButterworthParam, lowHz) == 16 && offsetof(ButterworthParam, highHz) == 24,
                      "ButterworthParam layout");

QUELVAN_STATIC_ASSERT(sizeof(PowerBand) == 16 && offsetof(PowerBand, highHz) == 8, "PowerBand layout");
QUELVAN_STATIC_ASSERT(sizeof(BandPowerSetting) == 592, "BandPowerSetting layout");
QUELVAN_STATIC_ASSERT(offsetof(BandPowerSetting, channelCount) == 4 && offsetof(BandPowerSetting, windowSamples) == 8 &&
                          offsetof(BandPowerSetting, stepSamples) == 12 &&
                          offsetof(BandPowerSetting, windowFunction) == 16 &&
                          offsetof(BandPowerSetting, segmentSamples) == 20 &&
                          offsetof(BandPowerSetting, totalLowHz) == 24 && offsetof(BandPowerSetting, totalHighHz) == 32 &&
                          offsetof(BandPowerSetting, bandCount) == 40 && offsetof(BandPowerSetting, keepSpectra) == 44 &&
                          offsetof(BandPowerSetting, bands) == 48 && offsetof(BandPowerSetting, artifacts) == 560,
                      "BandPowerSetting layout");
QUELVAN_STATIC_ASSERT(sizeof(BandPowerRecord) == 544, "BandPowerRecord layout");
QUELVAN_STATIC_ASSERT(offsetof(BandPowerRecord, channel) == 8 && offsetof(BandPowerRecord, artifacted) == 12 &&
                          offsetof(BandPowerRecord, quality) == 16 && offsetof(BandPowerRecord, artifactType) == 20 &&
                          offsetof(BandPowerRecord, total) == 24 && offsetof(BandPowerRecord, absolute) == 32 &&
                          offsetof(BandPowerRecord, relative) == 288,
                      "BandPowerRecord layout");

#undef QUELVAN_STATIC_ASSERT

#endif /* QUELVAN_H */
