// Every record of the Quelvan engine for a recording, through the C# binding: the same run and
// the same output as examples/quelvan_records.c, so that the two can be compared byte for byte.
//   mono RecordsHost.exe --fs HZ [--multi] RECORDING.csv CHANNEL CHANNEL...
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;
using Quelvan;

static class RecordsHost
{
    const int SkipSeconds = 4;
    const int SamplesPerPush = 10;
    static readonly StringBuilder output = new StringBuilder();

    static string Hex(double value) { return BitConverter.DoubleToInt64Bits(value).ToString("x16"); }

    static void Doubles(string tag, params double[] values)
    {
        output.Append(tag);
        foreach (double v in values) output.Append(' ').Append(Hex(v));
        output.Append('\n');
    }

    static int WindowsPerSecond(int rate)
    {
        for (int windows = 25; windows >= 5; --windows)
            if (rate % windows == 0) return windows;
        return 25;
    }

    static void Drain(MathLib engine)
    {
        WindowInfo[] windows = engine.ReadWindowInfo();
        SpectralDataPercents[] bands = engine.ReadSpectralDataPercents();
        MentalData[] levels = engine.ReadMentalData();
        foreach (WindowInfo w in windows)
            output.Append("window ").Append(w.endSample).Append(' ').Append(w.state).Append(' ')
                  .Append(w.source).Append(' ').Append(w.flags).Append('\n');
        foreach (SpectralDataPercents b in bands) Doubles("bands", b.delta, b.theta, b.alpha, b.beta, b.gamma);
        foreach (MentalData m in levels)
            Doubles("levels", m.relBetaLevel, m.relAlphaLevel, m.instBetaLevel, m.instAlphaLevel);
    }

    static int Main(string[] args)
    {
        int rate = 0, i = 0;
        bool multi = false;
        for (; i < args.Length && args[i].StartsWith("-"); ++i)
        {
            if (args[i] == "--multi") multi = true;
            else if (args[i] == "--fs" && i + 1 < args.Length) rate = int.Parse(args[++i], CultureInfo.InvariantCulture);
            else return Usage();
        }
        int channels = args.Length - i - 1;
        if (rate < 1 || channels < 2 || (!multi && channels != 2)) return Usage();

        string[] lines = File.ReadAllLines(args[i]);
        List<string> header = new List<string>(lines[0].Split(','));
        var columns = new int[channels];
        for (int c = 0; c < channels; ++c)
        {
            columns[c] = header.IndexOf(args[i + 1 + c]);
            if (columns[c] < 1)
            {
                Console.Error.WriteLine("RecordsHost: no channel " + args[i + 1 + c]);
                return 2;
            }
        }
        var samples = new List<double[]>();
        for (int n = 1; n < lines.Length; ++n)
        {
            if (lines[n].Trim().Length == 0) continue;
            string[] fields = lines[n].Split(',');
            var sample = new double[channels];
            for (int c = 0; c < channels; ++c)
                sample[c] = ParseNumber(fields[columns[c]]);
            samples.Add(sample);
        }
        ulong hash = 14695981039346656037UL; // FNV-1a, 64 bits
        foreach (double[] sample in samples)
            foreach (double v in sample) hash = (hash ^ (ulong)BitConverter.DoubleToInt64Bits(v)) * 1099511628211UL;
        output.Append("input ").Append(samples.Count).Append(' ').Append(hash.ToString("x16")).Append('\n');

        var setting = new MathLibSetting {
            samplingRate = rate, processWinFreq = WindowsPerSecond(rate), fftWindow = 2 * rate,
            skipSeconds = SkipSeconds, bipolarMode = !multi, channelCount = channels, analysisChannel = 0 };
        var artifacts = new ArtifactDetectSetting {
            amplitudeThreshold = 100, badSamplesPercent = 50, bandPowerThreshold = 800000,
            totalPowerThreshold = 30000000, sequenceSeconds = 5, useHamming = true, qualityHistoryLength = 100 };
        var averaging = new MentalAndSpectralSetting { mentalAverageSeconds = 1, spectralAverageSeconds = 1 };
        using (var engine = new MathLib(setting, artifacts, averaging))
        {
            if (rate != 250) engine.SetRateMatchedFilters(true);
            for (int n = 0; n + SamplesPerPush <= samples.Count; n += SamplesPerPush)
            {
                if (n == SkipSeconds * rate) engine.StartCalibration();
                if (multi)
                {
                    engine.PushDataArrAndProcess(samples.GetRange(n, SamplesPerPush).ToArray());
                }
                else
                {
                    var pairs = new BipolarSample[SamplesPerPush];
                    for (int k = 0; k < SamplesPerPush; ++k)
                        pairs[k] = new BipolarSample { left = samples[n + k][0], right = samples[n + k][1] };
                    engine.PushDataAndProcess(pairs);
                }
                Drain(engine);
            }
            CalibrationVals calibration = engine.ReadCalibrationVals();
            RawSpectralVals raw = engine.ReadRawSpectralVals();
            Doubles("calibration", calibration.alpha, calibration.beta);
            Doubles("raw", raw.alpha, raw.beta);
            foreach (ChannelState s in engine.ReadChannelStates(64))
                output.Append("state ").Append(s.quality).Append(' ').Append(s.artifacted).Append(' ')
                      .Append(s.artifactType).Append('\n');
        }
        var stdout = Console.OpenStandardOutput();
        byte[] bytes = Encoding.ASCII.GetBytes(output.ToString());
        stdout.Write(bytes, 0, bytes.Length);
        return 0;
    }

    static readonly double[] PowersOfTen = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
        1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

    // The double nearest to a decimal text, as C's strtod reads it. Mono's double.Parse can miss
    // the nearest double by one unit in the last place, so numbers of at most 15 significant
    // digits, with a power of ten up to 10^22, are read exactly: the digits and the power are
    // both exact doubles, and one IEEE division or multiplication rounds correctly. Others
    // (absent from the bundled recordings) fall back to double.Parse.
    static double ParseNumber(string text)
    {
        int i = 0, scale = 0, digits = 0;
        long mantissa = 0;
        bool negative = i < text.Length && text[i] == '-';
        if (negative || (i < text.Length && text[i] == '+')) ++i;
        bool fraction = false, any = false;
        for (; i < text.Length; ++i)
        {
            char ch = text[i];
            if (ch == '.' && !fraction) { fraction = true; continue; }
            if (ch < '0' || ch > '9') break;
            any = true;
            if (mantissa == 0 && ch == '0') { if (fraction) --scale; continue; }
            if (++digits > 15) return double.Parse(text, CultureInfo.InvariantCulture);
            mantissa = mantissa * 10 + (ch - '0');
            if (fraction) --scale;
        }
        if (i < text.Length && (text[i] == 'e' || text[i] == 'E'))
            scale += int.Parse(text.Substring(i + 1), CultureInfo.InvariantCulture);
        else if (i != text.Length || !any)
            return double.Parse(text, CultureInfo.InvariantCulture);
        if (scale < -22 || scale > 22) return double.Parse(text, CultureInfo.InvariantCulture);
        double value = scale < 0 ? mantissa / PowersOfTen[-scale] : mantissa * PowersOfTen[scale];
        return negative ? -value : value;
    }

    static int Usage()
    {
        Console.Error.WriteLine("usage: RecordsHost.exe --fs HZ [--multi] RECORDING.csv CHANNEL CHANNEL...");
        return 2;
    }
}
