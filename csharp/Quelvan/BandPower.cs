using System;

namespace Quelvan
{
    /// <summary>The band-power analyser: for every window of every channel, the power of the chosen
    /// bands and of the total range (V^2), the detector's verdict and, with keepSpectra, the power
    /// spectral density (V^2/Hz). Failures throw a QuelvanException with the OpStatus's code and message.</summary>
    public sealed class BandPowerAnalyzer : IDisposable
    {
        readonly BandPowerAnalyzerHandle handle;
        readonly int channelCount;

        /// <summary>setting.bands may be null or shorter than BandPowerSetting.BandCapacity: the
        /// library is given a copy padded with empty bands.</summary>
        public BandPowerAnalyzer(BandPowerSetting setting)
        {
            var bands = new PowerBand[BandPowerSetting.BandCapacity];
            if (setting.bands != null)
            {
                if (setting.bands.Length > bands.Length)
                    throw new ArgumentException("more than " + bands.Length + " bands", "setting");
                Array.Copy(setting.bands, bands, setting.bands.Length);
            }
            setting.bands = bands;
            OpStatus status = default(OpStatus);
            handle = Native.createBandPowerAnalyzer(ref setting, ref status);
            if (handle.IsInvalid) throw new QuelvanException(status.errorCode, status.message);
            channelCount = setting.channelCount;
            int bins = 0;
            double binWidthHz = 0;
            QuelvanException.Run((ref OpStatus s) => Native.BandPowerSpectrumLength(handle, out bins, out binWidthHz, ref s));
            SpectrumBins = bins;
            BinWidthHz = binWidthHz;
        }

        public BandPowerAnalyzerHandle Handle { get { return handle; } }

        public void Dispose() { handle.Dispose(); }

        /// <summary>The bins of a spectrum: bin k lies at k x BinWidthHz.</summary>
        public int SpectrumBins { get; private set; }
        public double BinWidthHz { get; private set; }

        /// <summary>channels[c] holds channel c's samples (volts), all of one length; returns the
        /// number taken from each channel, fewer than given when the store is full (read, then push
        /// the rest). A null channel goes to the library as a null pointer.</summary>
        public long PushData(double[][] channels)
        {
            if (channels.Length != channelCount)
                throw new ArgumentException(channels.Length + " channels, the analyser has " + channelCount, "channels");
            int count = -1;
            foreach (double[] channel in channels)
            {
                if (channel == null) continue;
                if (count >= 0 && channel.Length != count)
                    throw new ArgumentException("channels of different lengths", "channels");
                count = channel.Length;
            }
            UIntPtr taken = UIntPtr.Zero;
            using (var rows = new PinnedRows(channels))
                QuelvanException.Run((ref OpStatus s) => Native.BandPowerPushData(handle, rows.Addresses,
                                                                                  (UIntPtr)Math.Max(count, 0), out taken, ref s));
            return (long)taken.ToUInt64();
        }

        public int UnreadRecords { get { int records, spectra; Unread(out records, out spectra); return records; } }
        public int UnreadSpectra { get { int records, spectra; Unread(out records, out spectra); return spectra; } }

        void Unread(out int records, out int spectra)
        {
            int r = 0, sp = 0;
            QuelvanException.Run((ref OpStatus s) => Native.BandPowerUnread(handle, out r, out sp, ref s));
            records = r;
            spectra = sp;
        }

        /// <summary>Moves up to capacity unread records out, oldest first (window by window, channels in order).</summary>
        public BandPowerRecord[] ReadRecords(int capacity)
        {
            var records = new BandPowerRecord[capacity];
            int count = capacity;
            QuelvanException.Run((ref OpStatus s) => Native.BandPowerReadRecords(handle, records, ref count, ref s));
            Array.Resize(ref records, count);
            return records;
        }

        /// <summary>Moves up to capacity unread spectra out, each SpectrumBins values; the n-th spectrum
        /// read belongs to the n-th record read.</summary>
        public double[][] ReadSpectra(int capacity)
        {
            var values = new double[capacity * SpectrumBins];
            int count = capacity;
            QuelvanException.Run((ref OpStatus s) => Native.BandPowerReadSpectra(handle, values, ref count, ref s));
            var spectra = new double[count][];
            for (int n = 0; n < count; ++n)
            {
                spectra[n] = new double[SpectrumBins];
                Array.Copy(values, n * SpectrumBins, spectra[n], 0, SpectrumBins);
            }
            return spectra;
        }
    }
}
