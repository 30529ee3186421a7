// The records of include/quelvan.h as the runtime must lay them out. Every bool is a one-byte
// C bool ([MarshalAs(UnmanagedType.U1)]): marshalled as the default four-byte Win32 BOOL it would
// move every field behind it. tests/BindingTests.cs compares each record with the C compiler's
// sizes and offsets.
using System;
using System.Runtime.InteropServices;

namespace Quelvan
{
    /// <summary>Status of an engine or detector call: errorCode 0 success, 1 refused, 1002 a
    /// standard exception inside the library, 1003 any other.</summary>
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct OpStatus
    {
        [MarshalAs(UnmanagedType.U1)] public bool success;
        public uint errorCode;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 512)] public string message;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct MathLibSetting
    {
        public int samplingRate;
        public int processWinFreq;
        public int fftWindow;
        public int skipSeconds;
        [MarshalAs(UnmanagedType.U1)] public bool bipolarMode;
        public int channelCount;
        public int analysisChannel;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ArtifactDetectSetting
    {
        public int amplitudeThreshold;
        public int badSamplesPercent;
        public int bandPowerThreshold;
        public int totalPowerThreshold;
        public int sequenceSeconds;
        [MarshalAs(UnmanagedType.U1)] public bool detectByTotalPower;
        [MarshalAs(UnmanagedType.U1)] public bool useHanning;
        [MarshalAs(UnmanagedType.U1)] public bool useHamming;
        public int qualityHistoryLength;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct MentalAndSpectralSetting
    {
        public int mentalAverageSeconds;
        public int spectralAverageSeconds;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ArtifactSetting
    {
        public int samplingRate;
        public int processWinFreq;
        public int fftWindow;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct BipolarSample
    {
        public double left;
        public double right;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct SpectralDataPercents
    {
        public double delta;
        public double theta;
        public double alpha;
        public double beta;
        public double gamma;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RawSpectralVals
    {
        public double alpha;
        public double beta;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct MentalData
    {
        public double relBetaLevel;
        public double relAlphaLevel;
        public double instBetaLevel;
        public double instAlphaLevel;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct CalibrationVals
    {
        public double alpha;
        public double beta;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct WindowInfo
    {
        public long endSample;
        public int state;
        public int source;
        public uint flags;
        public int reserved;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ChannelState
    {
        public int quality;
        public int artifacted;
        public int artifactType;
        public int reserved;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ArtifactInfo
    {
        public int position;
        [MarshalAs(UnmanagedType.U1)] public bool isArtifacted;
        public int artifactType;
    }

    /// <summary>A band of the band-power analyser: [lowHz, highHz).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PowerBand
    {
        public double lowHz;
        public double highHz;
    }

    /// <summary>The band-power analyser's setting. bands holds BandCapacity bands, of which the
    /// first bandCount are used (BandPowerAnalyzer pads a shorter array).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct BandPowerSetting
    {
        public const int BandCapacity = 32;
        public int samplingRate;
        public int channelCount;
        public int windowSamples;
        public int stepSamples;
        public int windowFunction;
        public int segmentSamples;
        public double totalLowHz;
        public double totalHighHz;
        public int bandCount;
        public int keepSpectra;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = BandCapacity, ArraySubType = UnmanagedType.Struct)]
        public PowerBand[] bands;
        public ArtifactDetectSetting artifacts;
    }

    /// <summary>One window of one channel: powers in V^2; absolute and relative hold
    /// BandPowerSetting.BandCapacity values, 0 from bandCount on.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct BandPowerRecord
    {
        public long endSample;
        public int channel;
        public int artifacted;
        public int quality;
        public int artifactType;
        public double total;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = BandPowerSetting.BandCapacity)] public double[] absolute;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = BandPowerSetting.BandCapacity)] public double[] relative;
    }

    /// <summary>One rule of the settings (QuelvanGetSettingBounds). The texts belong to the library.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SettingBounds
    {
        public IntPtr record;
        public IntPtr field;
        public IntPtr rule;
        public double lowest;
        public double highest;
        public int kind;
        public int reserved;

        public string Record { get { return Marshal.PtrToStringAnsi(record); } }
        public string Field { get { return Marshal.PtrToStringAnsi(field); } }
        public string Rule { get { return Marshal.PtrToStringAnsi(rule); } }
    }

    /// <summary>FilterType: 0 high-pass, 1 low-pass, 2 band-stop, 3 band-pass.</summary>
    public enum FilterType : byte { HighPass = 0, LowPass = 1, BandStop = 2, BandPass = 3 }

    [StructLayout(LayoutKind.Sequential)]
    public struct FilterParam
    {
        public FilterType type;
        public int sampleRate;
        public double frequency;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AdaptiveFIRParam
    {
        public int taps;
        public int sampleRate;
        public int interferenceFrequency;
        public double amplitude;
        public double stepSize;
        public int decimation;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ButterworthParam
    {
        public FilterType type;
        public int order;
        public double sampleRate;
        public double lowHz;
        public double highHz;
    }
}
