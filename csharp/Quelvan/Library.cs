using System;
using System.Collections.Generic;

namespace Quelvan
{
    /// <summary>The library's version and the rules of its settings.</summary>
    public static class Library
    {
        public static Version Version
        {
            get
            {
                int major, minor, patch;
                Native.QuelvanGetVersion(out major, out minor, out patch);
                return new Version(major, minor, patch);
            }
        }

        /// <summary>Every rule of the settings, in the library's order.</summary>
        public static IList<SettingBounds> SettingBounds()
        {
            var rules = new List<SettingBounds>();
            for (int index = 0;; ++index)
            {
                OpStatus status = default(OpStatus);
                SettingBounds bounds;
                if (!Native.QuelvanGetSettingBounds(index, out bounds, ref status)) return rules;
                rules.Add(bounds);
            }
        }

        /// <summary>Null when createMathLib would accept the three records, else the first rule they break.</summary>
        public static SettingBounds? BrokenRule(MathLibSetting mathLib, ArtifactDetectSetting artifacts,
                                                MentalAndSpectralSetting mental)
        {
            OpStatus status = default(OpStatus);
            SettingBounds broken;
            if (Native.QuelvanCheckMathLibSettings(mathLib, artifacts, mental, out broken, ref status)) return null;
            if (status.errorCode != 1) throw new QuelvanException(status.errorCode, status.message);
            return broken;
        }

        public static int FftLength(int fftWindow)
        {
            OpStatus status = default(OpStatus);
            int length;
            QuelvanException.Check(Native.QuelvanGetFftLength(fftWindow, out length, ref status), status);
            return length;
        }

        /// <summary>The preinstalled filter bank, in ascending file-name order.</summary>
        public static FilterParam[] PreinstalledFilters()
        {
            bool error;
            int count;
            Native.get_preinstalled_iir_filter_count(out count, out error);
            FilterException.Check(error, "get_preinstalled_iir_filter_count");
            var list = new FilterParam[count];
            Native.get_preinstalled_iir_filter_list(list, out error);
            FilterException.Check(error, "get_preinstalled_iir_filter_list");
            return list;
        }
    }
}
