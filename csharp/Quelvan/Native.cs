// Every export of include/quelvan.h, as declared there. Handles are SafeHandles that free what
// they own; bools are one byte; size_t is UIntPtr; double** is an array of pinned addresses.
// The library is Quelvan-x64.dll on Windows and libQuelvan-x64.so elsewhere (the runtime adds
// the prefix and suffix).
using System;
using System.Runtime.InteropServices;
using Microsoft.Win32.SafeHandles;

namespace Quelvan
{
    public sealed class MathLibHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public MathLibHandle() : base(true) { }
        protected override bool ReleaseHandle()
        {
            OpStatus status = default(OpStatus);
            return Native.freeMathLib(handle, ref status);
        }
    }

    public sealed class ArtifactsMathHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public ArtifactsMathHandle() : base(true) { }
        protected override bool ReleaseHandle() { return Native.freeArtifactsMath(handle).success; }
    }

    public sealed class TFilterHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public TFilterHandle() : base(true) { }
        protected override bool ReleaseHandle()
        {
            bool error;
            Native.delete_TFilter(handle, out error);
            return !error;
        }
    }

    public sealed class TFilterListHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public TFilterListHandle() : base(true) { }
        protected override bool ReleaseHandle()
        {
            bool error;
            Native.delete_TFilterList(handle, out error);
            return !error;
        }
    }

    public sealed class BandPowerAnalyzerHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public BandPowerAnalyzerHandle() : base(true) { }
        protected override bool ReleaseHandle()
        {
            OpStatus status = default(OpStatus);
            return Native.freeBandPowerAnalyzer(handle, ref status);
        }
    }

    public static class Native
    {
        public const string Library = "Quelvan-x64";
        const CallingConvention Cdecl = CallingConvention.Cdecl;
        const UnmanagedType B = UnmanagedType.U1;

        // Version and the settings' rules
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void QuelvanGetVersion(out int major, out int minor, out int patch);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool QuelvanGetSettingBounds(int index, out SettingBounds bounds, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool QuelvanCheckMathLibSettings(MathLibSetting mathLibSetting,
            ArtifactDetectSetting artifactDetectSetting, MentalAndSpectralSetting mentalAndSpectralSetting,
            out SettingBounds broken, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool QuelvanGetFftLength(int fftWindow, out int fftLength, ref OpStatus status);

        // Engine
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern MathLibHandle createMathLib(MathLibSetting mathLibSetting,
            ArtifactDetectSetting artifactDetectSetting, MentalAndSpectralSetting mentalAndSpectralSetting,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool freeMathLib(IntPtr mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibPushData(MathLibHandle mathLib, BipolarSample[] samples, UIntPtr count,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibPushDataArr(MathLibHandle mathLib, IntPtr[] samples, UIntPtr count,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibPushDataAndProcess(MathLibHandle mathLib, BipolarSample[] samples,
            UIntPtr count, int windowLimit, out UIntPtr taken, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibPushDataArrAndProcess(MathLibHandle mathLib, IntPtr[] samples,
            UIntPtr count, int windowLimit, out UIntPtr taken, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibProcessDataArr(MathLibHandle mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibProcessWindow(MathLibHandle mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibProcessData(MathLibHandle mathLib, int side, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadSpectralDataPercentsArr(MathLibHandle mathLib,
            [Out] SpectralDataPercents[] output, ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadSpectralDataPercentsArrSize(MathLibHandle mathLib, out int size,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadRawSpectralVals(MathLibHandle mathLib, out RawSpectralVals output,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadMentalDataArr(MathLibHandle mathLib, [Out] MentalData[] output,
            ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadMentalDataArrSize(MathLibHandle mathLib, out int size,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadWindowInfoArr(MathLibHandle mathLib, [Out] WindowInfo[] output,
            ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadWindowInfoArrSize(MathLibHandle mathLib, out int size,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadAverageMentalData(MathLibHandle mathLib, int count,
            out MentalData output, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadCalibrationVals(MathLibHandle mathLib, out CalibrationVals output,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibCalibrationFinished(MathLibHandle mathLib, [MarshalAs(B)] out bool finished,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibGetCallibrationPercents(MathLibHandle mathLib, out int percents,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibIsArtifactedLeft(MathLibHandle mathLib, [MarshalAs(B)] out bool artifacted,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibIsArtifactedRight(MathLibHandle mathLib, [MarshalAs(B)] out bool artifacted,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibIsBothSidesArtifacted(MathLibHandle mathLib,
            [MarshalAs(B)] out bool artifacted, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibIsArtifactedSequence(MathLibHandle mathLib,
            [MarshalAs(B)] out bool artifacted, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibGetEEGQuality(MathLibHandle mathLib, out int left, out int right,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibReadChannelStates(MathLibHandle mathLib, [Out] ChannelState[] output,
            ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibIsArtifactedWin(MathLibHandle mathLib, int side,
            [MarshalAs(B)] bool information, [MarshalAs(B)] out bool artifacted, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetCallibrationLength(MathLibHandle mathLib, int seconds, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibStartCalibration(MathLibHandle mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetMentalEstimationMode(MathLibHandle mathLib, [MarshalAs(B)] bool mode,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetPrioritySide(MathLibHandle mathLib, int side, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetSkipWinsAfterArtifact(MathLibHandle mathLib, int windows,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetSpectNormalizationByBandsWidth(MathLibHandle mathLib,
            [MarshalAs(B)] bool on, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetSpectNormalizationByCoeffs(MathLibHandle mathLib, [MarshalAs(B)] bool on,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetSquaredSpectrum(MathLibHandle mathLib, [MarshalAs(B)] bool on,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetWeightsForSpectra(MathLibHandle mathLib, double delta, double theta,
            double alpha, double beta, double gamma, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetZeroSpectWaves(MathLibHandle mathLib, [MarshalAs(B)] bool on, int delta,
            int theta, int alpha, int beta, int gamma, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetHammingWinSpect(MathLibHandle mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetHanningWinSpect(MathLibHandle mathLib, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibUseInternalFilters(MathLibHandle mathLib, [MarshalAs(B)] bool on,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetRateMatchedFilters(MathLibHandle mathLib, [MarshalAs(B)] bool on,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool MathLibSetWorkerThreads(MathLibHandle mathLib, int threads, ref OpStatus status);

        // Detector
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern ArtifactsMathHandle createArtifactsMath(int channel, ArtifactSetting settings,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus freeArtifactsMath(IntPtr detector);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathInit(ArtifactsMathHandle detector, int amplitudeThreshold,
            int bandPowerThreshold, int badSamplesPercent, int qualityHistoryLength);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathInitFilters(ArtifactsMathHandle detector, int powerLineFrequency,
            int quarterRateBandStop);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathSetRateMatchedFilters(ArtifactsMathHandle detector,
            [MarshalAs(B)] bool on);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathSetArtifactDetectByTotalPower(ArtifactsMathHandle detector,
            int totalPowerThreshold);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathSetHammingWinSpect(ArtifactsMathHandle detector);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathSetHanningWinSpect(ArtifactsMathHandle detector);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathIsArtifactedWin([MarshalAs(B)] out bool artifacted,
            out int quality, ArtifactsMathHandle detector, double[] samples, int count,
            [MarshalAs(B)] bool information);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathReadArtifactInfo(ArtifactsMathHandle detector,
            out ArtifactInfo info);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathReadArtifactInfoArrSize(out int size,
            ArtifactsMathHandle detector);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathReadArtifactInfoArr(ArtifactsMathHandle detector,
            [Out] ArtifactInfo[] infos, ref uint count);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathClearData(ArtifactsMathHandle detector);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathGetTotalPower(ArtifactsMathHandle detector, out double totalPower);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern OpStatus ArtifactsMathReadChannelState(ArtifactsMathHandle detector,
            out ChannelState state);

        // Band-power analyser
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern BandPowerAnalyzerHandle createBandPowerAnalyzer([In] ref BandPowerSetting setting,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool freeBandPowerAnalyzer(IntPtr analyzer, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool BandPowerPushData(BandPowerAnalyzerHandle analyzer, IntPtr[] channels,
            UIntPtr count, out UIntPtr taken, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool BandPowerUnread(BandPowerAnalyzerHandle analyzer, out int records, out int spectra,
            ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool BandPowerReadRecords(BandPowerAnalyzerHandle analyzer,
            [Out] BandPowerRecord[] output, ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool BandPowerReadSpectra(BandPowerAnalyzerHandle analyzer, [Out] double[] output,
            ref int count, ref OpStatus status);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool BandPowerSpectrumLength(BandPowerAnalyzerHandle analyzer, out int bins,
            out double binWidthHz, ref OpStatus status);

        // Filters. Each takes the one-byte error flag last. TFilter_Filter, TFilterList_Filter and
        // the array exports accept a filter or a list: they take the address (SafeHandle.DangerousGetHandle
        // under DangerousAddRef, see Filter.cs).
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterListHandle create_TFilterList([MarshalAs(B)] ref bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void delete_TFilterList(IntPtr list, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_custom_TFilter(string iirText, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_custom_TFilter_FromFile(byte[] utf8Path,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_custom_FIR_Filter(string firText, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_adaptive_FIR_Filter(ref AdaptiveFIRParam param,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_TFilter_by_param(ref FilterParam param,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern TFilterHandle create_TFilter_butterworth(ref ButterworthParam param,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void delete_TFilter(IntPtr filter, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern int getID_TFilter(TFilterHandle filter, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern double TFilter_Filter(IntPtr filterOrList, double sample, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern double TFilterList_Filter(IntPtr filterOrList, double sample,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilter_Filter_array(IntPtr filter, [In, Out] double[] data, ref int count,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilterList_Filter_array(IntPtr list, [In, Out] double[] data, int count,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilter_SetParams(TFilterHandle filter, string iirText, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilter_ClearParams(TFilterHandle filter, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern int TFilter_GetCoefficientText(TFilterHandle filter, byte[] text, int size,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilter_Reset(TFilterHandle filter, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void adaptive_filter_freeze_weights(TFilterHandle filter, [MarshalAs(B)] bool freeze,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilterList_AddFilter(TFilterListHandle list, TFilterHandle filter,
            [MarshalAs(B)] ref bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(B)]
        public static extern bool TFilterList_Contains_Filter(TFilterListHandle list, TFilterHandle filter,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilterList_Delete_TFilter(TFilterListHandle list, TFilterHandle filter,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern IntPtr TFilterList_Get_Filter(TFilterListHandle list, IntPtr selector,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilterList_ResetFilters(TFilterListHandle list, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilterList_FreezeWeights(TFilterListHandle list, [MarshalAs(B)] bool freeze,
            [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void TFilter_List_ClearFilters(TFilterListHandle list, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void get_preinstalled_iir_filter_count(out int count, [MarshalAs(B)] out bool errorFlag);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern void get_preinstalled_iir_filter_list([Out] FilterParam[] list,
            [MarshalAs(B)] out bool errorFlag);
    }
}
