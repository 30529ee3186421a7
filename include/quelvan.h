/*
 * Quelvan: EEG signal processing.
 *
 * The flat C interface of libQuelvan-x64.so, in three families:
 *   - the mental-state engine (MathLib):   createMathLib, freeMathLib, MathLib*
 *   - the artifact detector (ArtifactsMath): createArtifactsMath, freeArtifactsMath, ArtifactsMath*
 *   - the filter library (TFilter, TFilterList): create_* / delete_*, TFilter*, TFilterList*
 * and QuelvanGetVersion.
 *
 * Engine exports take the handle first and an OpStatus pointer last and return
 * the status's success. Detector exports return an OpStatus by value. Filter
 * exports take a one-byte error flag last, cleared on entry and set on failure.
 * Samples are in volts; amplitude thresholds are in microvolts.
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
#define QUELVAN_VERSION_MINOR 1
#define QUELVAN_VERSION_PATCH 0

#if defined(QUELVAN_BUILDING_LIBRARY)
#define QUELVAN_API __attribute__((visibility("default")))
#else
#define QUELVAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status record of the engine and detector exports                          */

/* errorCode: 0 success, 1 rejected call, 1002 standard exception, 1003 other. */
typedef struct OpStatus {
    bool success;
    uint32_t errorCode;
    char message[512]; /* NUL-terminated, zero-filled behind the text */
} OpStatus;

/* ------------------------------------------------------------------------ */
/* Settings records                                                          */

typedef struct MathLibSetting {
    int32_t samplingRate;    /* Hz, 0 or more */
    int32_t processWinFreq;  /* windows per second, 5..25 */
    int32_t fftWindow;       /* samples, samplingRate..8 x samplingRate */
    int32_t skipSeconds;     /* 4..6 */
    bool bipolarMode;        /* true: MathLibPushData; false: MathLibPushDataArr */
    int32_t channelCount;    /* 1 or more */
    int32_t analysisChannel; /* 0..channelCount-1 */
} MathLibSetting;

typedef struct ArtifactDetectSetting {
    int32_t amplitudeThreshold;  /* microvolts, 50..120 */
    int32_t badSamplesPercent;   /* 20..70 */
    int32_t bandPowerThreshold;  /* 600000 or more */
    int32_t totalPowerThreshold; /* any */
    int32_t sequenceSeconds;     /* 4 or more */
    bool detectByTotalPower;
    bool useHanning;
    bool useHamming;             /* ignored when useHanning is set */
    int32_t qualityHistoryLength; /* any */
} ArtifactDetectSetting;

typedef struct MentalAndSpectralSetting {
    int32_t mentalAverageSeconds;   /* 1..4 */
    int32_t spectralAverageSeconds; /* 1..4 */
} MentalAndSpectralSetting;

typedef struct ArtifactSetting {
    int32_t samplingRate;
    int32_t processWinFreq;
    int32_t fftWindow;
} ArtifactSetting;

/* ------------------------------------------------------------------------ */
/* Records exchanged with the engine (all doubles)                           */

typedef struct BipolarSample {
    double left;
    double right;
} BipolarSample;

typedef struct SpectralDataPercents {
    double delta;
    double theta;
    double alpha;
    double beta;
    double gamma;
} SpectralDataPercents;

typedef struct RawSpectralVals {
    double alpha;
    double beta;
} RawSpectralVals;

typedef struct MentalData {
    double relBetaLevel;
    double relAlphaLevel;
    double instBetaLevel;
    double instAlphaLevel;
} MentalData;

typedef struct CalibrationVals {
    double alpha;
    double beta;
} CalibrationVals;

/* ------------------------------------------------------------------------ */
/* Detector event record                                                     */

typedef struct ArtifactInfo {
    int32_t position;     /* sample counter when made; -1 when no artifact is open */
    bool isArtifacted;    /* 1 opens an artifact, 0 closes one */
    int32_t artifactType; /* 0 none, 1 amplitude, 2 spectral */
} ArtifactInfo;

/* ------------------------------------------------------------------------ */
/* Filter records                                                            */

typedef uint8_t FilterType; /* 0 HP, 1 LP, 2 BS, 3 BP */

typedef struct FilterParam {
    FilterType type;
    int32_t sampleRate; /* Hz */
    double frequency;   /* Hz */
} FilterParam;

typedef struct AdaptiveFIRParam {
    int32_t taps;
    int32_t sampleRate;
    int32_t interferenceFrequency;
    double amplitude;
    double stepSize;
    int32_t decimation;
} AdaptiveFIRParam;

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
/* Mental-state engine                                                       */

QUELVAN_API MathLib* createMathLib(MathLibSetting mathLibSetting, ArtifactDetectSetting artifactDetectSetting,
                                   MentalAndSpectralSetting mentalAndSpectralSetting, OpStatus* status);
QUELVAN_API bool freeMathLib(MathLib* mathLib, OpStatus* status);

QUELVAN_API bool MathLibPushData(MathLib* mathLib, const BipolarSample* samples, size_t count, OpStatus* status);
QUELVAN_API bool MathLibPushDataArr(MathLib* mathLib, double** samples, size_t count, OpStatus* status);
QUELVAN_API bool MathLibProcessDataArr(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibProcessWindow(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibProcessData(MathLib* mathLib, int32_t side, OpStatus* status);

QUELVAN_API bool MathLibReadSpectralDataPercentsArr(MathLib* mathLib, SpectralDataPercents* out, int32_t* count,
                                                    OpStatus* status);
QUELVAN_API bool MathLibReadSpectralDataPercentsArrSize(MathLib* mathLib, int32_t* size, OpStatus* status);
QUELVAN_API bool MathLibReadRawSpectralVals(MathLib* mathLib, RawSpectralVals* out, OpStatus* status);
QUELVAN_API bool MathLibReadMentalDataArr(MathLib* mathLib, MentalData* out, int32_t* count, OpStatus* status);
QUELVAN_API bool MathLibReadMentalDataArrSize(MathLib* mathLib, int32_t* size, OpStatus* status);
QUELVAN_API bool MathLibReadAverageMentalData(MathLib* mathLib, int32_t count, MentalData* out, OpStatus* status);
QUELVAN_API bool MathLibReadCalibrationVals(MathLib* mathLib, CalibrationVals* out, OpStatus* status);
QUELVAN_API bool MathLibCalibrationFinished(MathLib* mathLib, bool* finished, OpStatus* status);
QUELVAN_API bool MathLibGetCallibrationPercents(MathLib* mathLib, int32_t* percents, OpStatus* status);
QUELVAN_API bool MathLibIsArtifactedLeft(MathLib* mathLib, bool* artifacted, OpStatus* status);
QUELVAN_API bool MathLibIsArtifactedRight(MathLib* mathLib, bool* artifacted, OpStatus* status);
QUELVAN_API bool MathLibIsBothSidesArtifacted(MathLib* mathLib, bool* artifacted, OpStatus* status);
QUELVAN_API bool MathLibIsArtifactedSequence(MathLib* mathLib, bool* artifacted, OpStatus* status);
QUELVAN_API bool MathLibGetEEGQuality(MathLib* mathLib, int32_t* left, int32_t* right, OpStatus* status);
QUELVAN_API bool MathLibIsArtifactedWin(MathLib* mathLib, int32_t side, bool information, bool* artifacted,
                                        OpStatus* status);

QUELVAN_API bool MathLibSetCallibrationLength(MathLib* mathLib, int32_t seconds, OpStatus* status);
QUELVAN_API bool MathLibStartCalibration(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibSetMentalEstimationMode(MathLib* mathLib, bool mode, OpStatus* status);
QUELVAN_API bool MathLibSetPrioritySide(MathLib* mathLib, int32_t side, OpStatus* status);
QUELVAN_API bool MathLibSetSkipWinsAfterArtifact(MathLib* mathLib, int32_t windows, OpStatus* status);
QUELVAN_API bool MathLibSetSpectNormalizationByBandsWidth(MathLib* mathLib, bool on, OpStatus* status);
QUELVAN_API bool MathLibSetSpectNormalizationByCoeffs(MathLib* mathLib, bool on, OpStatus* status);
QUELVAN_API bool MathLibSetSquaredSpectrum(MathLib* mathLib, bool on, OpStatus* status);
QUELVAN_API bool MathLibSetWeightsForSpectra(MathLib* mathLib, double delta, double theta, double alpha, double beta,
                                             double gamma, OpStatus* status);
QUELVAN_API bool MathLibSetZeroSpectWaves(MathLib* mathLib, bool on, int32_t delta, int32_t theta, int32_t alpha,
                                          int32_t beta, int32_t gamma, OpStatus* status);
QUELVAN_API bool MathLibSetHammingWinSpect(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibSetHanningWinSpect(MathLib* mathLib, OpStatus* status);
QUELVAN_API bool MathLibUseInternalFilters(MathLib* mathLib, bool on, OpStatus* status);

/* ------------------------------------------------------------------------ */
/* Artifact detector                                                         */

QUELVAN_API ArtifactsMath* createArtifactsMath(int channel, ArtifactSetting settings, OpStatus* status);
QUELVAN_API OpStatus freeArtifactsMath(ArtifactsMath* detector);
QUELVAN_API OpStatus ArtifactsMathInit(ArtifactsMath* detector, int amplitudeThreshold, int bandPowerThreshold,
                                       int badSamplesPercent, int qualityHistoryLength);
QUELVAN_API OpStatus ArtifactsMathInitFilters(ArtifactsMath* detector, int powerLineFrequency, int quarterRateBandStop);
QUELVAN_API OpStatus ArtifactsMathSetArtifactDetectByTotalPower(ArtifactsMath* detector, int totalPowerThreshold);
QUELVAN_API OpStatus ArtifactsMathSetHammingWinSpect(ArtifactsMath* detector);
QUELVAN_API OpStatus ArtifactsMathSetHanningWinSpect(ArtifactsMath* detector);
QUELVAN_API OpStatus ArtifactsMathIsArtifactedWin(bool* artifacted, int32_t* quality, ArtifactsMath* detector,
                                                  double* samples, int count, bool information);
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfo(ArtifactsMath* detector, ArtifactInfo* info);
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArrSize(int32_t* size, ArtifactsMath* detector);
QUELVAN_API OpStatus ArtifactsMathReadArtifactInfoArr(ArtifactsMath* detector, ArtifactInfo* infos, uint32_t* count);
QUELVAN_API OpStatus ArtifactsMathGetTotalPower(ArtifactsMath* detector, double* totalPower);

/* ------------------------------------------------------------------------ */
/* Filter library                                                            */

QUELVAN_API TFilterList* create_TFilterList(bool* errorFlag);
QUELVAN_API void delete_TFilterList(TFilterList* list, bool* errorFlag);
QUELVAN_API TFilter* create_custom_TFilter(const char* iirText, bool* errorFlag);
QUELVAN_API TFilter* create_custom_TFilter_FromFile(const char* path, bool* errorFlag);
QUELVAN_API TFilter* create_custom_FIR_Filter(const char* firText, bool* errorFlag);
QUELVAN_API TFilter* create_adaptive_FIR_Filter(const AdaptiveFIRParam* param, bool* errorFlag);
QUELVAN_API TFilter* create_TFilter_by_param(const FilterParam* param, bool* errorFlag);
QUELVAN_API void delete_TFilter(TFilter* filter, bool* errorFlag);
QUELVAN_API int32_t getID_TFilter(TFilter* filter, bool* errorFlag);

/* Both accept a TFilter or a TFilterList. */
QUELVAN_API double TFilter_Filter(void* filterOrList, double sample, bool* errorFlag);
QUELVAN_API double TFilterList_Filter(void* filterOrList, double sample, bool* errorFlag);
/* A TFilter block may come back shorter (decimating adaptive filter): count is in/out. */
QUELVAN_API void TFilter_Filter_array(void* filter, double* data, int32_t* count, bool* errorFlag);
QUELVAN_API void TFilterList_Filter_array(void* list, double* data, int32_t count, bool* errorFlag);

QUELVAN_API void TFilter_SetParams(TFilter* filter, const char* iirText, bool* errorFlag);
QUELVAN_API void TFilter_ClearParams(TFilter* filter, bool* errorFlag);
QUELVAN_API void TFilter_Reset(TFilter* filter, bool* errorFlag);
QUELVAN_API void adaptive_filter_freeze_weights(TFilter* filter, bool freeze, bool* errorFlag);

QUELVAN_API void TFilterList_AddFilter(TFilterList* list, TFilter* filter, bool* errorFlag);
QUELVAN_API bool TFilterList_Contains_Filter(TFilterList* list, TFilter* filter, bool* errorFlag);
QUELVAN_API void TFilterList_Delete_TFilter(TFilterList* list, TFilter* filter, bool* errorFlag);
QUELVAN_API TFilter* TFilterList_Get_Filter(TFilterList* list, void* selector, bool* errorFlag);
QUELVAN_API void TFilterList_ResetFilters(TFilterList* list, bool* errorFlag);
QUELVAN_API void TFilterList_FreezeWeights(TFilterList* list, bool freeze, bool* errorFlag);
QUELVAN_API void TFilter_List_ClearFilters(TFilterList* list, bool* errorFlag);

QUELVAN_API void get_preinstalled_iir_filter_count(int32_t* count, bool* errorFlag);
QUELVAN_API void get_preinstalled_iir_filter_list(FilterParam* list, bool* errorFlag);

#ifdef __cplusplus
} /* extern "C" */

/* The one detector export with C++ linkage: its symbol carries its signature. */
QUELVAN_API OpStatus ArtifactsMathClearData(ArtifactsMath* detector);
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

QUELVAN_STATIC_ASSERT(sizeof(FilterType) == 1, "FilterType layout");
QUELVAN_STATIC_ASSERT(sizeof(FilterParam) == 16, "FilterParam layout");
QUELVAN_STATIC_ASSERT(offsetof(FilterParam, sampleRate) == 4 && offsetof(FilterParam, frequency) == 8,
                      "FilterParam layout");
QUELVAN_STATIC_ASSERT(sizeof(AdaptiveFIRParam) == 40, "AdaptiveFIRParam layout");
QUELVAN_STATIC_ASSERT(offsetof(AdaptiveFIRParam, sampleRate) == 4 && offsetof(AdaptiveFIRParam, interferenceFrequency) == 8 &&
                          offsetof(AdaptiveFIRParam, amplitude) == 16 && offsetof(AdaptiveFIRParam, stepSize) == 24 &&
                          offsetof(AdaptiveFIRParam, decimation) == 32,
                      "AdaptiveFIRParam layout");

#undef QUELVAN_STATIC_ASSERT

#endif /* QUELVAN_H */
