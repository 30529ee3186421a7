using System;
using System.Runtime.InteropServices;

namespace Quelvan
{
    /// <summary>The mental-state engine. Each call that the library refuses or fails throws a
    /// QuelvanException with the OpStatus's code and message.</summary>
    public sealed class MathLib : IDisposable
    {
        readonly MathLibHandle handle;

        public MathLib(MathLibSetting mathLib, ArtifactDetectSetting artifacts, MentalAndSpectralSetting mental)
        {
            OpStatus status = default(OpStatus);
            handle = Native.createMathLib(mathLib, artifacts, mental, ref status);
            if (handle.IsInvalid) throw new QuelvanException(status.errorCode, status.message);
        }

        public MathLibHandle Handle { get { return handle; } }

        public void Dispose() { handle.Dispose(); }

        static void Run(StatusCall call) { QuelvanException.Run(call); }

        // Samples
        public void PushData(BipolarSample[] samples)
        {
            Run((ref OpStatus s) => Native.MathLibPushData(handle, samples, (UIntPtr)samples.Length, ref s));
        }

        /// <summary>Multi-channel samples: samples[n] holds sample n's channelCount values, channel 0 first.</summary>
        public void PushDataArr(double[][] samples)
        {
            using (var rows = new PinnedRows(samples))
                Run((ref OpStatus s) => Native.MathLibPushDataArr(handle, rows.Addresses, (UIntPtr)samples.Length, ref s));
        }

        /// <summary>Pushes and processes each window as it completes; returns the samples taken.</summary>
        public long PushDataAndProcess(BipolarSample[] samples, int windowLimit = 0)
        {
            UIntPtr taken = UIntPtr.Zero;
            Run((ref OpStatus s) => Native.MathLibPushDataAndProcess(handle, samples, (UIntPtr)samples.Length,
                                                                     windowLimit, out taken, ref s));
            return (long)taken.ToUInt64();
        }

        public long PushDataArrAndProcess(double[][] samples, int windowLimit = 0)
        {
            UIntPtr taken = UIntPtr.Zero;
            using (var rows = new PinnedRows(samples))
                Run((ref OpStatus s) => Native.MathLibPushDataArrAndProcess(handle, rows.Addresses,
                                                                            (UIntPtr)samples.Length, windowLimit,
                                                                            out taken, ref s));
            return (long)taken.ToUInt64();
        }

        public void ProcessDataArr() { Run((ref OpStatus s) => Native.MathLibProcessDataArr(handle, ref s)); }
        public void ProcessWindow() { Run((ref OpStatus s) => Native.MathLibProcessWindow(handle, ref s)); }
        public void ProcessData(int side) { Run((ref OpStatus s) => Native.MathLibProcessData(handle, side, ref s)); }

        // Read-outs. The array read-outs drain their stores (up to capacity records).
        delegate bool ReadArray<T>(MathLibHandle h, T[] output, ref int count, ref OpStatus status);

        T[] Drain<T>(ReadArray<T> read, int capacity)
        {
            var records = new T[capacity];
            int count = capacity;
            Run((ref OpStatus s) => read(handle, records, ref count, ref s));
            Array.Resize(ref records, count);
            return records;
        }

        public SpectralDataPercents[] ReadSpectralDataPercents(int capacity = 200)
        {
            return Drain<SpectralDataPercents>(Native.MathLibReadSpectralDataPercentsArr, capacity);
        }

        public MentalData[] ReadMentalData(int capacity = 200)
        {
            return Drain<MentalData>(Native.MathLibReadMentalDataArr, capacity);
        }

        public WindowInfo[] ReadWindowInfo(int capacity = 200)
        {
            return Drain<WindowInfo>(Native.MathLibReadWindowInfoArr, capacity);
        }

        public ChannelState[] ReadChannelStates(int capacity)
        {
            return Drain<ChannelState>(Native.MathLibReadChannelStates, capacity);
        }

        public int SpectralDataPercentsCount
        {
            get { int n = 0; Run((ref OpStatus s) => Native.MathLibReadSpectralDataPercentsArrSize(handle, out n, ref s)); return n; }
        }

        public int MentalDataCount
        {
            get { int n = 0; Run((ref OpStatus s) => Native.MathLibReadMentalDataArrSize(handle, out n, ref s)); return n; }
        }

        public int WindowInfoCount
        {
            get { int n = 0; Run((ref OpStatus s) => Native.MathLibReadWindowInfoArrSize(handle, out n, ref s)); return n; }
        }

        public RawSpectralVals ReadRawSpectralVals()
        {
            var v = default(RawSpectralVals);
            Run((ref OpStatus s) => Native.MathLibReadRawSpectralVals(handle, out v, ref s));
            return v;
        }

        public MentalData ReadAverageMentalData(int count)
        {
            var v = default(MentalData);
            Run((ref OpStatus s) => Native.MathLibReadAverageMentalData(handle, count, out v, ref s));
            return v;
        }

        public CalibrationVals ReadCalibrationVals()
        {
            var v = default(CalibrationVals);
            Run((ref OpStatus s) => Native.MathLibReadCalibrationVals(handle, out v, ref s));
            return v;
        }

        public bool CalibrationFinished
        {
            get { bool v = false; Run((ref OpStatus s) => Native.MathLibCalibrationFinished(handle, out v, ref s)); return v; }
        }

        public int CalibrationPercents
        {
            get { int v = 0; Run((ref OpStatus s) => Native.MathLibGetCallibrationPercents(handle, out v, ref s)); return v; }
        }

        public bool IsArtifactedLeft
        {
            get { bool v = false; Run((ref OpStatus s) => Native.MathLibIsArtifactedLeft(handle, out v, ref s)); return v; }
        }

        public bool IsArtifactedRight
        {
            get { bool v = false; Run((ref OpStatus s) => Native.MathLibIsArtifactedRight(handle, out v, ref s)); return v; }
        }

        public bool IsBothSidesArtifacted
        {
            get { bool v = false; Run((ref OpStatus s) => Native.MathLibIsBothSidesArtifacted(handle, out v, ref s)); return v; }
        }

        public bool IsArtifactedSequence
        {
            get { bool v = false; Run((ref OpStatus s) => Native.MathLibIsArtifactedSequence(handle, out v, ref s)); return v; }
        }

        public void GetEEGQuality(out int left, out int right)
        {
            int l = 0, r = 0;
            Run((ref OpStatus s) => Native.MathLibGetEEGQuality(handle, out l, out r, ref s));
            left = l;
            right = r;
        }

        public bool IsArtifactedWin(int side, bool information)
        {
            bool v = false;
            Run((ref OpStatus s) => Native.MathLibIsArtifactedWin(handle, side, information, out v, ref s));
            return v;
        }

        // Settings
        public void SetCallibrationLength(int seconds) { Run((ref OpStatus s) => Native.MathLibSetCallibrationLength(handle, seconds, ref s)); }
        public void StartCalibration() { Run((ref OpStatus s) => Native.MathLibStartCalibration(handle, ref s)); }
        public void SetMentalEstimationMode(bool on) { Run((ref OpStatus s) => Native.MathLibSetMentalEstimationMode(handle, on, ref s)); }
        public void SetPrioritySide(int side) { Run((ref OpStatus s) => Native.MathLibSetPrioritySide(handle, side, ref s)); }
        public void SetSkipWinsAfterArtifact(int windows) { Run((ref OpStatus s) => Native.MathLibSetSkipWinsAfterArtifact(handle, windows, ref s)); }
        public void SetSpectNormalizationByBandsWidth(bool on) { Run((ref OpStatus s) => Native.MathLibSetSpectNormalizationByBandsWidth(handle, on, ref s)); }
        public void SetSpectNormalizationByCoeffs(bool on) { Run((ref OpStatus s) => Native.MathLibSetSpectNormalizationByCoeffs(handle, on, ref s)); }
        public void SetSquaredSpectrum(bool on) { Run((ref OpStatus s) => Native.MathLibSetSquaredSpectrum(handle, on, ref s)); }
        public void SetWeightsForSpectra(double delta, double theta, double alpha, double beta, double gamma)
        {
            Run((ref OpStatus s) => Native.MathLibSetWeightsForSpectra(handle, delta, theta, alpha, beta, gamma, ref s));
        }
        public void SetZeroSpectWaves(bool on, int delta, int theta, int alpha, int beta, int gamma)
        {
            Run((ref OpStatus s) => Native.MathLibSetZeroSpectWaves(handle, on, delta, theta, alpha, beta, gamma, ref s));
        }
        public void SetHammingWinSpect() { Run((ref OpStatus s) => Native.MathLibSetHammingWinSpect(handle, ref s)); }
        public void SetHanningWinSpect() { Run((ref OpStatus s) => Native.MathLibSetHanningWinSpect(handle, ref s)); }
        public void UseInternalFilters(bool on) { Run((ref OpStatus s) => Native.MathLibUseInternalFilters(handle, on, ref s)); }
        public void SetRateMatchedFilters(bool on) { Run((ref OpStatus s) => Native.MathLibSetRateMatchedFilters(handle, on, ref s)); }
        public void SetWorkerThreads(int threads) { Run((ref OpStatus s) => Native.MathLibSetWorkerThreads(handle, threads, ref s)); }
    }

    /// <summary>The double** of the multi-channel pushes: each row pinned while the call runs.</summary>
    sealed class PinnedRows : IDisposable
    {
        readonly GCHandle[] pins;
        public readonly IntPtr[] Addresses;

        public PinnedRows(double[][] rows)
        {
            pins = new GCHandle[rows.Length];
            Addresses = new IntPtr[rows.Length];
            try
            {
                for (int n = 0; n < rows.Length; ++n)
                {
                    pins[n] = GCHandle.Alloc(rows[n], GCHandleType.Pinned);
                    Addresses[n] = pins[n].AddrOfPinnedObject();
                }
            }
            catch
            {
                Dispose();
                throw;
            }
        }

        public void Dispose()
        {
            foreach (GCHandle pin in pins)
                if (pin.IsAllocated) pin.Free();
        }
    }
}
