// Tests of the C# binding against the built library.
//   mono BindingTests.exe LAYOUTS.txt include/quelvan.h tests/exports.txt
// (LAYOUTS.txt: the output of record_layouts.c)
// Ends with the line "N passed, N failed"; the exit status is 0 only when none failed.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Quelvan;

// ArtifactDetectSetting as a plain translation of the C header declares it: each bool then
// goes to the library as a four-byte BOOL. Used only to show that the layout check catches it.
[StructLayout(LayoutKind.Sequential)]
struct ArtifactDetectSettingWithFourByteBools
{
    public int amplitudeThreshold;
    public int badSamplesPercent;
    public int bandPowerThreshold;
    public int totalPowerThreshold;
    public int sequenceSeconds;
    public bool detectByTotalPower;
    public bool useHanning;
    public bool useHamming;
    public int qualityHistoryLength;
}

static class BindingTests
{
    static Dictionary<string, long> cLayouts;
    static string header;
    static string exportList;

    // The differences between a C# record and the C record of that name: size, and the offset
    // of every field (a field only one side has is a difference too).
    static List<string> LayoutDifferences(Type type, string cName)
    {
        var differences = new List<string>();
        long size;
        if (!cLayouts.TryGetValue(cName, out size)) differences.Add(cName + ": no such C record");
        else if (Marshal.SizeOf(type) != size)
            differences.Add(cName + ": size " + Marshal.SizeOf(type) + ", C " + size);
        var fields = type.GetFields(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance);
        foreach (FieldInfo field in fields)
        {
            long offset;
            long actual = Marshal.OffsetOf(type, field.Name).ToInt64();
            if (!cLayouts.TryGetValue(cName + "." + field.Name, out offset))
                differences.Add(cName + "." + field.Name + ": not in C");
            else if (actual != offset)
                differences.Add(cName + "." + field.Name + ": offset " + actual + ", C " + offset);
        }
        foreach (string key in cLayouts.Keys.Where(k => k.StartsWith(cName + ".")))
            if (!fields.Any(f => cName + "." + f.Name == key)) differences.Add(key + ": missing in C#");
        return differences;
    }

    static void RecordsAreLaidOutAsInC()
    {
        var records = cLayouts.Keys.Where(k => !k.Contains(".")).ToList();
        // record_layouts.c prints every record the header defines.
        var declared = Regex.Matches(File.ReadAllText(header), @"typedef struct (\w+) \{")
                            .Cast<Match>().Select(m => m.Groups[1].Value).ToList();
        Expect(declared.Count > 0 && !declared.Except(records).Any(),
               "record_layouts.c lacks " + string.Join(", ", declared.Except(records)));
        foreach (string record in records)
        {
            Type type = typeof(MathLib).Assembly.GetType("Quelvan." + record);
            Expect(type != null, "no C# record " + record);
            List<string> differences = LayoutDifferences(type, record);
            Expect(differences.Count == 0, string.Join("; ", differences));
        }
    }

    static void TheLayoutCheckCatchesFourByteBools()
    {
        List<string> differences = LayoutDifferences(typeof(ArtifactDetectSettingWithFourByteBools), "ArtifactDetectSetting");
        Expect(differences.Contains("ArtifactDetectSetting: size 36, C 28"), string.Join("; ", differences));
        Expect(differences.Contains("ArtifactDetectSetting.useHanning: offset 24, C 21"), string.Join("; ", differences));
    }

    // Native declares every function of the export list (the C++ symbol of ArtifactsMathClearData
    // aside: its C name is bound) and nothing else.
    static void EveryExportIsBound()
    {
        var exports = File.ReadAllLines(exportList).Where(l => l.Length > 0 && !l.StartsWith("#") && !l.StartsWith("_Z"));
        var bound = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                        .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0).Select(m => m.Name).ToList();
        Expect(bound.Count == bound.Distinct().Count(), "an export bound twice");
        Expect(!exports.Except(bound).Any(), "not bound: " + string.Join(", ", exports.Except(bound)));
        Expect(!bound.Except(exports).Any(), "not exported: " + string.Join(", ", bound.Except(exports)));
    }

    static MathLibSetting Bipolar250()
    {
        return new MathLibSetting { samplingRate = 250, processWinFreq = 25, fftWindow = 500, skipSeconds = 4,
                                    bipolarMode = true, channelCount = 1, analysisChannel = 0 };
    }

    static ArtifactDetectSetting Detection()
    {
        return new ArtifactDetectSetting { amplitudeThreshold = 100, badSamplesPercent = 50,
                                           bandPowerThreshold = 800000, totalPowerThreshold = 30000000,
                                           sequenceSeconds = 5, useHamming = true, qualityHistoryLength = 100 };
    }

    static readonly MentalAndSpectralSetting Averaging = new MentalAndSpectralSetting {
        mentalAverageSeconds = 1, spectralAverageSeconds = 1 };

    static QuelvanException Throws(Action action)
    {
        try { action(); }
        catch (QuelvanException e) { return e; }
        throw new Exception("no QuelvanException");
    }

    static void FailuresThrowWithCodeAndMessage()
    {
        MathLibSetting setting = Bipolar250();
        setting.processWinFreq = 4;
        QuelvanException e = Throws(() => new MathLib(setting, Detection(), Averaging));
        Expect(e.Code == 1 && e.NativeMessage == "Wrong settings for MathLibSetting!", e.Message);
        ArtifactDetectSetting artifacts = Detection();
        artifacts.amplitudeThreshold = 49;
        e = Throws(() => new MathLib(Bipolar250(), artifacts, Averaging));
        Expect(e.Code == 1 && e.NativeMessage == "Wrong settings for ArtifactDetectSetting!", e.Message);
        e = Throws(() => new ArtifactsMath(0, new ArtifactSetting { samplingRate = 250, processWinFreq = 4, fftWindow = 500 }));
        Expect(e.Code == 1 && e.NativeMessage == "Wrong settings for ArtifactSetting!", e.Message);
        using (var engine = new MathLib(Bipolar250(), Detection(), Averaging))
        {
            e = Throws(() => engine.PushDataArr(new[] { new double[] { 0.0 } }));
            Expect(e.Code == 1 && e.NativeMessage == "Use PushData() for bipolar mode!", e.Message);
        }
    }

    static MathLibSetting MultiChannel(int channels)
    {
        MathLibSetting setting = Bipolar250();
        setting.bipolarMode = false;
        setting.channelCount = channels;
        return setting;
    }

    // samples[n] is pinned and passed by address: a null row is the library's null sample.
    static void MultiChannelPushesPassEveryRow()
    {
        using (var engine = new MathLib(MultiChannel(3), Detection(), Averaging))
        {
            var samples = new double[700][];
            for (int n = 0; n < samples.Length; ++n) samples[n] = new[] { 1e-5, -1e-5, 2e-5 };
            Expect(engine.PushDataArrAndProcess(samples) == 700, "all samples taken");
            Expect(engine.WindowInfoCount == 21, "windows ending at 500 .. 700 logged");
            Expect(engine.ReadChannelStates(3).Length == 3, "three detectors");
            samples[5] = null;
            QuelvanException e = Throws(() => engine.PushDataArr(samples));
            Expect(e.Code == 1002 && e.NativeMessage == "Sample pointer is null", e.Message);
        }
    }

    static void TheDetectorClearsItsEventsUnderItsCName()
    {
        var detector = new ArtifactsMath(0, new ArtifactSetting { samplingRate = 250, processWinFreq = 25, fftWindow = 500 });
        detector.ClearData();
        Expect(detector.ReadArtifactInfos().Length == 0, "no events");
        ChannelState state = detector.ReadChannelState();
        Expect(state.quality == 0 && state.artifacted == 0 && state.artifactType == 0, "nothing judged yet");
        detector.Dispose();
        Expect(detector.Handle.IsClosed, "the handle is freed");
    }

    // A sine of amplitude A at a bin frequency, under a rectangular window holding whole periods,
    // has power A^2 / 2, all of it in the bin: in its band and the total, none in another band.
    static void TheBandPowerAnalyserFindsEachChannelsSine()
    {
        const int rate = 250, window = 250, step = 125, samples = 500;
        var amplitudes = new[] { 20e-6, 10e-6 };
        var frequencies = new[] { 10.0, 20.0 };
        var setting = new BandPowerSetting {
            samplingRate = rate, channelCount = 2, windowSamples = window, stepSamples = step, windowFunction = 0,
            segmentSamples = 0, totalLowHz = 1, totalHighHz = 45, bandCount = 2, keepSpectra = 1,
            bands = new[] { new PowerBand { lowHz = 8, highHz = 13 }, new PowerBand { lowHz = 18, highHz = 25 } },
            artifacts = Detection() };
        var channels = new double[2][];
        for (int c = 0; c < 2; ++c)
            channels[c] = Enumerable.Range(0, samples)
                              .Select(n => amplitudes[c] * Math.Sin(2 * Math.PI * frequencies[c] * n / rate)).ToArray();
        double tolerance = 1e-9 * amplitudes[0] * amplitudes[0] / 2; // rounding, relative to the larger power
        Func<double, double, bool> near = (actual, expected) => Math.Abs(actual - expected) <= tolerance;
        using (var analyzer = new BandPowerAnalyzer(setting))
        {
            Expect(analyzer.SpectrumBins == window / 2 + 1 && analyzer.BinWidthHz == 1.0, "the spectrum's bins");
            Expect(analyzer.PushData(channels) == samples, "every sample taken");
            Expect(analyzer.UnreadRecords == 6 && analyzer.UnreadSpectra == 6, "windows ending at 250, 375, 500");
            BandPowerRecord[] records = analyzer.ReadRecords(10);
            double[][] spectra = analyzer.ReadSpectra(10);
            Expect(records.Length == 6 && spectra.Length == 6 && analyzer.UnreadRecords == 0, "all read");
            for (int i = 0; i < records.Length; ++i)
            {
                BandPowerRecord r = records[i];
                int c = i % 2;
                double power = amplitudes[c] * amplitudes[c] / 2;
                string where = "window " + r.endSample + ", channel " + r.channel + ": ";
                Expect(r.endSample == window + step * (i / 2) && r.channel == c, where + "order");
                Expect(near(r.absolute[c], power) && near(r.absolute[1 - c], 0) && near(r.total, power),
                       where + r.absolute[c] + " V^2 in its band, " + r.absolute[1 - c] + " in the other, total " + r.total);
                Expect(Math.Abs(r.relative[c] - 1) < 1e-9, where + "relative " + r.relative[c]);
                Expect(r.absolute.Skip(2).All(p => p == 0) && r.relative.Skip(2).All(p => p == 0), where + "unused bands");
                int bin = (int)(frequencies[c] / analyzer.BinWidthHz);
                Expect(near(spectra[i][bin] * analyzer.BinWidthHz, power), where + "psd " + spectra[i][bin]);
            }
        }
        setting.bandCount = 0;
        QuelvanException e = Throws(() => new BandPowerAnalyzer(setting));
        Expect(e.Code == 1 && e.NativeMessage.Contains("bandCount"), e.Message);
    }

    static void FiltersRoundTripTheirCoefficientText()
    {
        using (TFilter lowPass = TFilter.Butterworth(new ButterworthParam {
                   type = FilterType.LowPass, order = 2, sampleRate = 250, lowHz = 10 }))
        using (TFilter copy = TFilter.FromIirText(lowPass.CoefficientText()))
        {
            for (int n = 0; n < 500; ++n)
            {
                double x = (n % 7) - 3.0;
                Expect(lowPass.Filter(x) == copy.Filter(x), "the copy filters alike");
            }
        }
        try
        {
            TFilter.Butterworth(new ButterworthParam { type = FilterType.LowPass, order = 2, sampleRate = 250, lowHz = 125 });
            Expect(false, "a cut-off at half the rate is refused");
        }
        catch (FilterException) { }
        using (TFilterList list = TFilterList.Create())
        using (TFilter gain = TFilter.FromIirText("K = 2\n"))
        {
            list.Add(gain);
            Expect(list.Contains(gain), "the list holds the filter's copy");
            var block = new[] { 1.0, 2.0 };
            Expect(list.FilterArray(block) == 2 && block[1] == 4.0, "the list filters a block");
        }
        Expect(Library.PreinstalledFilters().Length == 156, "the preinstalled bank");
    }

    static void FilePathsAreUtf8()
    {
        string directory = Path.Combine(Path.GetTempPath(), "quelvan-csharp-" + Guid.NewGuid());
        Directory.CreateDirectory(directory);
        try
        {
            string path = Path.Combine(directory, "Grüße µV 脑电.txt");
            File.WriteAllText(path, "K = 2\n");
            using (TFilter filter = TFilter.FromFile(path)) Expect(filter.Filter(1.5) == 3.0, "the file's gain");
        }
        finally { Directory.Delete(directory, true); }
    }

    static void SettingRulesAndVersion()
    {
        IList<SettingBounds> rules = Library.SettingBounds();
        Expect(rules.Count > 20 && rules[0].Record == "MathLibSetting" && rules[0].Field == "samplingRate", "the rules");
        MathLibSetting setting = Bipolar250();
        setting.fftWindow = 2001;
        SettingBounds? broken = Library.BrokenRule(setting, Detection(), Averaging);
        Expect(broken.HasValue && broken.Value.Field == "fftWindow" && broken.Value.highest == 2000.0, "fftWindow broken");
        Expect(Library.BrokenRule(Bipolar250(), Detection(), Averaging) == null, "accepted");
        Expect(Library.FftLength(500) == 512, "FFT length");
        Expect(Library.Version.Major >= 1, "version");
    }

    static void Expect(bool condition, string what)
    {
        if (!condition) throw new Exception(what);
    }

    static int Main(string[] args)
    {
        cLayouts = File.ReadAllLines(args[0]).Select(l => l.Split(' '))
                       .ToDictionary(f => f[0], f => long.Parse(f[1]));
        header = args[1];
        exportList = args[2];
        var tests = new Action[] {
            RecordsAreLaidOutAsInC, TheLayoutCheckCatchesFourByteBools, EveryExportIsBound,
            FailuresThrowWithCodeAndMessage,
            MultiChannelPushesPassEveryRow, TheDetectorClearsItsEventsUnderItsCName,
            TheBandPowerAnalyserFindsEachChannelsSine,
            FiltersRoundTripTheirCoefficientText, FilePathsAreUtf8, SettingRulesAndVersion };
        int passed = 0, failed = 0;
        foreach (Action test in tests)
        {
            try
            {
                test();
                ++passed;
            }
            catch (Exception e)
            {
                ++failed;
                Console.WriteLine("FAILED " + test.Method.Name + ": " + e.Message);
            }
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
