/* Prints the size of every record of include/quelvan.h and the offset of each of its fields,
 * as this C compiler lays them out, one per line:
 *   <Record> <size>
 *   <Record>.<field> <offset>
 * The C# binding's layout test compares its records with these lines. */
#include <stdio.h>

#include "quelvan.h"

/* #type turns the argument into text as it is spelled here, and the adjacent literals join into
   one format string: RECORD(PowerBand) becomes printf("PowerBand %zu\n", sizeof(PowerBand)). The
   printed name therefore cannot drift from the type measured, and %zu matches the size_t that
   sizeof yields. */
#define RECORD(type) printf(#type " %zu\n", sizeof(type))
/* Offsets count bytes from the start of the record, so padding the compiler puts before a field
   shows up here. A field renamed or removed in the header stops the build instead of printing a
   stale name. */
#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

/* The list is kept by hand: a field added to the header is not reported until it gets a FIELD
   here, and the size line may not reveal it if the field fits into former padding. The numbers
   hold for the compiler and target this program is built with. */
int main(void) {
    RECORD(OpStatus);
    /* An offset tells where a field starts, not how long it is; the extent of the last field shows
       only through the record's size. */
    FIELD(OpStatus, success); FIELD(OpStatus, errorCode); FIELD(OpStatus, message);
    RECORD(MathLibSetting);
    FIELD(MathLibSetting, samplingRate); FIELD(MathLibSetting, processWinFreq); FIELD(MathLibSetting, fftWindow);
    FIELD(MathLibSetting, skipSeconds); FIELD(MathLibSetting, bipolarMode); FIELD(MathLibSetting, channelCount);
    FIELD(MathLibSetting, analysisChannel);
    RECORD(ArtifactDetectSetting);
    FIELD(ArtifactDetectSetting, amplitudeThreshold); FIELD(ArtifactDetectSetting, badSamplesPercent);
    FIELD(ArtifactDetectSetting, bandPowerThreshold); FIELD(ArtifactDetectSetting, totalPowerThreshold);
    FIELD(ArtifactDetectSetting, sequenceSeconds); FIELD(ArtifactDetectSetting, detectByTotalPower);
    FIELD(ArtifactDetectSetting, useHanning); FIELD(ArtifactDetectSetting, useHamming);
    FIELD(ArtifactDetectSetting, qualityHistoryLength);
    RECORD(MentalAndSpectralSetting);
    FIELD(MentalAndSpectralSetting, mentalAverageSeconds); FIELD(MentalAndSpectralSetting, spectralAverageSeconds);
    RECORD(ArtifactSetting);
    FIELD(ArtifactSetting, samplingRate); FIELD(ArtifactSetting, processWinFreq); FIELD(ArtifactSetting, fftWindow);
    RECORD(BipolarSample);
    FIELD(BipolarSample, left); FIELD(BipolarSample, right);
    RECORD(SpectralDataPercents);
    FIELD(SpectralDataPercents, delta); FIELD(SpectralDataPercents, theta); FIELD(SpectralDataPercents, alpha);
    FIELD(SpectralDataPercents, beta); FIELD(SpectralDataPercents, gamma);
    RECORD(RawSpectralVals);
    FIELD(RawSpectralVals, alpha); FIELD(RawSpectralVals, beta);
    RECORD(MentalData);
    /* Swapping two fields of equal size leaves the record's size unchanged, so only the offsets
       can show such a mix-up. */
    FIELD(MentalData, relBetaLevel); FIELD(MentalData, relAlphaLevel); FIELD(MentalData, instBetaLevel);
    FIELD(MentalData, instAlphaLevel);
    RECORD(CalibrationVals);
    /* These field names also occur in RawSpectralVals; the record prefix keeps the printed lines
       distinct. */
    FIELD(CalibrationVals, alpha); FIELD(CalibrationVals, beta);
    RECORD(WindowInfo);
    FIELD(WindowInfo, endSample); FIELD(WindowInfo, state); FIELD(WindowInfo, source); FIELD(WindowInfo, flags);
    /* Reserved fields are listed like the others, so their place is compared too. */
    FIELD(WindowInfo, reserved);
    RECORD(ChannelState);
    FIELD(ChannelState, quality); FIELD(ChannelState, artifacted); FIELD(ChannelState, artifactType);
    FIELD(ChannelState, reserved);
    RECORD(ArtifactInfo);
    FIELD(ArtifactInfo, position); FIELD(ArtifactInfo, isArtifacted); FIELD(ArtifactInfo, artifactType);
    RECORD(SettingBounds);
    FIELD(SettingBounds, record); FIELD(SettingBounds, field); FIELD(SettingBounds, rule);
    FIELD(SettingBounds, lowest); FIELD(SettingBounds, highest); FIELD(SettingBounds, kind);
    FIELD(SettingBounds, reserved);
    RECORD(FilterParam);
    /* The argument type is also the name of a macro parameter, but arguments are substituted once,
       so this prints FilterParam.type. */
    FIELD(FilterParam, type); FIELD(FilterParam, sampleRate); FIELD(FilterParam, frequency);
    RECORD(AdaptiveFIRParam);
    FIELD(AdaptiveFIRParam, taps); FIELD(AdaptiveFIRParam, sampleRate); FIELD(AdaptiveFIRParam, interferenceFrequency);
    FIELD(AdaptiveFIRParam, amplitude); FIELD(AdaptiveFIRParam, stepSize); FIELD(AdaptiveFIRParam, decimation);
    RECORD(ButterworthParam);
    FIELD(ButterworthParam, type); FIELD(ButterworthParam, order); FIELD(ButterworthParam, sampleRate);
    FIELD(ButterworthParam, lowHz); FIELD(ButterworthParam, highHz);
    RECORD(PowerBand);
    FIELD(PowerBand, lowHz); FIELD(PowerBand, highHz);
    RECORD(BandPowerSetting);
    FIELD(BandPowerSetting, samplingRate); FIELD(BandPowerSetting, channelCount);
    FIELD(BandPowerSetting, windowSamples); FIELD(BandPowerSetting, stepSamples);
    FIELD(BandPowerSetting, windowFunction); FIELD(BandPowerSetting, segmentSamples);
    FIELD(BandPowerSetting, totalLowHz); FIELD(BandPowerSetting, totalHighHz); FIELD(BandPowerSetting, bandCount);
    FIELD(BandPowerSetting, keepSpectra); FIELD(BandPowerSetting, bands); FIELD(BandPowerSetting, artifacts);
    RECORD(BandPowerRecord);
    FIELD(BandPowerRecord, endSample); FIELD(BandPowerRecord, channel); FIELD(BandPowerRecord, artifacted);
    FIELD(BandPowerRecord, quality); FIELD(BandPowerRecord, artifactType); FIELD(BandPowerRecord, total);
    FIELD(BandPowerRecord, absolute); FIELD(BandPowerRecord, relative);
    /* Nothing is judged here: the status is 0 whatever the numbers are, and a mismatch shows only
       when the lines are compared. */
    return 0;
}
