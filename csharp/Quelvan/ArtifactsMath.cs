using System;

namespace Quelvan
{
    /// <summary>The artifact detector. Failures throw a QuelvanException with the OpStatus's code and message.</summary>
    public sealed class ArtifactsMath : IDisposable
    {
        readonly ArtifactsMathHandle handle;

        public ArtifactsMath(int channel, ArtifactSetting settings)
        {
            OpStatus status = default(OpStatus);
            handle = Native.createArtifactsMath(channel, settings, ref status);
            if (handle.IsInvalid) throw new QuelvanException(status.errorCode, status.message);
        }

        public ArtifactsMathHandle Handle { get { return handle; } }

        public void Dispose() { handle.Dispose(); }

        public void Init(int amplitudeThreshold, int bandPowerThreshold, int badSamplesPercent, int qualityHistoryLength)
        {
            QuelvanException.Check(Native.ArtifactsMathInit(handle, amplitudeThreshold, bandPowerThreshold,
                                                            badSamplesPercent, qualityHistoryLength));
        }

        public void InitFilters(int powerLineFrequency, int quarterRateBandStop)
        {
            QuelvanException.Check(Native.ArtifactsMathInitFilters(handle, powerLineFrequency, quarterRateBandStop));
        }

        public void SetRateMatchedFilters(bool on) { QuelvanException.Check(Native.ArtifactsMathSetRateMatchedFilters(handle, on)); }

        public void SetArtifactDetectByTotalPower(int totalPowerThreshold)
        {
            QuelvanException.Check(Native.ArtifactsMathSetArtifactDetectByTotalPower(handle, totalPowerThreshold));
        }

        public void SetHammingWinSpect() { QuelvanException.Check(Native.ArtifactsMathSetHammingWinSpect(handle)); }
        public void SetHanningWinSpect() { QuelvanException.Check(Native.ArtifactsMathSetHanningWinSpect(handle)); }

        /// <summary>Judges a window of samples (volts); returns whether it is artifacted, and its quality.</summary>
        public bool IsArtifactedWin(double[] samples, bool information, out int quality)
        {
            bool artifacted;
            QuelvanException.Check(Native.ArtifactsMathIsArtifactedWin(out artifacted, out quality, handle, samples,
                                                                       samples.Length, information));
            return artifacted;
        }

        public ArtifactInfo ReadArtifactInfo()
        {
            ArtifactInfo info;
            QuelvanException.Check(Native.ArtifactsMathReadArtifactInfo(handle, out info));
            return info;
        }

        public int ArtifactInfoCount
        {
            get
            {
                int size;
                QuelvanException.Check(Native.ArtifactsMathReadArtifactInfoArrSize(out size, handle));
                return size;
            }
        }

        /// <summary>The detector's events, oldest first.</summary>
        public ArtifactInfo[] ReadArtifactInfos()
        {
            var infos = new ArtifactInfo[Math.Max(ArtifactInfoCount, 1)];
            uint count = (uint)infos.Length;
            QuelvanException.Check(Native.ArtifactsMathReadArtifactInfoArr(handle, infos, ref count));
            Array.Resize(ref infos, (int)count);
            return infos;
        }

        /// <summary>Empties the event list (ArtifactsMathClearData, its C name).</summary>
        public void ClearData() { QuelvanException.Check(Native.ArtifactsMathClearData(handle)); }

        /// <summary>The detector as it stands now: quality, and the latest judged window's verdict and artifact type.</summary>
        public ChannelState ReadChannelState()
        {
            ChannelState state;
            QuelvanException.Check(Native.ArtifactsMathReadChannelState(handle, out state));
            return state;
        }

        public double TotalPower
        {
            get
            {
                double power;
                QuelvanException.Check(Native.ArtifactsMathGetTotalPower(handle, out power));
                return power;
            }
        }
    }
}
