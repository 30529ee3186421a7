using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Quelvan
{
    /// <summary>What TFilter and TFilterList share: the filtering exports take either.</summary>
    public abstract class FilterBase : IDisposable
    {
        readonly SafeHandle handle;

        protected FilterBase(SafeHandle handle, bool errorFlag, string export)
        {
            if (errorFlag || handle.IsInvalid)
            {
                handle.Dispose();
                throw new FilterException(export);
            }
            this.handle = handle;
        }

        public void Dispose() { handle.Dispose(); }

        delegate T Use<T>(IntPtr address);

        // The exports that take a filter or a list take its address; the handle stays referenced
        // (not freed by another thread) while they run.
        T WithAddress<T>(Use<T> use)
        {
            bool added = false;
            try
            {
                handle.DangerousAddRef(ref added);
                return use(handle.DangerousGetHandle());
            }
            finally
            {
                if (added) handle.DangerousRelease();
            }
        }

        /// <summary>One sample through the filter or list; returns the output.</summary>
        public double Filter(double sample)
        {
            bool error = false;
            double output = WithAddress(address => Native.TFilter_Filter(address, sample, out error));
            FilterException.Check(error, "TFilter_Filter");
            return output;
        }

        /// <summary>Filters data in place; returns the number of samples that came back (a decimating
        /// canceller's block can come back shorter).</summary>
        public int FilterArray(double[] data)
        {
            bool error = false;
            int count = data.Length;
            WithAddress(address => { Native.TFilter_Filter_array(address, data, ref count, out error); return 0; });
            FilterException.Check(error, "TFilter_Filter_array");
            return count;
        }
    }

    public sealed class TFilter : FilterBase
    {
        readonly TFilterHandle handle;

        TFilter(TFilterHandle handle, bool errorFlag, string export) : base(handle, errorFlag, export)
        {
            this.handle = handle;
        }

        public TFilterHandle Handle { get { return handle; } }

        public static TFilter FromIirText(string iirText)
        {
            bool error;
            TFilterHandle h = Native.create_custom_TFilter(iirText, out error);
            return new TFilter(h, error, "create_custom_TFilter");
        }

        /// <summary>An IIR filter from a coefficient file; the path goes to the library in UTF-8.</summary>
        public static TFilter FromFile(string path)
        {
            bool error;
            TFilterHandle h = Native.create_custom_TFilter_FromFile(Encoding.UTF8.GetBytes(path + "\0"), out error);
            return new TFilter(h, error, "create_custom_TFilter_FromFile");
        }

        public static TFilter FromFirText(string firText)
        {
            bool error;
            TFilterHandle h = Native.create_custom_FIR_Filter(firText, out error);
            return new TFilter(h, error, "create_custom_FIR_Filter");
        }

        public static TFilter Adaptive(AdaptiveFIRParam param)
        {
            bool error;
            TFilterHandle h = Native.create_adaptive_FIR_Filter(ref param, out error);
            return new TFilter(h, error, "create_adaptive_FIR_Filter");
        }

        public static TFilter Preinstalled(FilterParam param)
        {
            bool error;
            TFilterHandle h = Native.create_TFilter_by_param(ref param, out error);
            return new TFilter(h, error, "create_TFilter_by_param");
        }

        public static TFilter Butterworth(ButterworthParam param)
        {
            bool error;
            TFilterHandle h = Native.create_TFilter_butterworth(ref param, out error);
            return new TFilter(h, error, "create_TFilter_butterworth");
        }

        public int ID
        {
            get
            {
                bool error;
                int id = Native.getID_TFilter(handle, out error);
                FilterException.Check(error, "getID_TFilter");
                return id;
            }
        }

        public void SetParams(string iirText)
        {
            bool error;
            Native.TFilter_SetParams(handle, iirText, out error);
            FilterException.Check(error, "TFilter_SetParams");
        }

        public void ClearParams()
        {
            bool error;
            Native.TFilter_ClearParams(handle, out error);
            FilterException.Check(error, "TFilter_ClearParams");
        }

        /// <summary>The coefficients in use as a coefficient text that reads back as the same filter.</summary>
        public string CoefficientText()
        {
            bool error;
            int length = Native.TFilter_GetCoefficientText(handle, null, 0, out error);
            FilterException.Check(error, "TFilter_GetCoefficientText");
            var text = new byte[length + 1];
            Native.TFilter_GetCoefficientText(handle, text, text.Length, out error);
            FilterException.Check(error, "TFilter_GetCoefficientText");
            return Encoding.ASCII.GetString(text, 0, length);
        }

        public void Reset()
        {
            bool error;
            Native.TFilter_Reset(handle, out error);
            FilterException.Check(error, "TFilter_Reset");
        }

        public void FreezeWeights(bool freeze)
        {
            bool error;
            Native.adaptive_filter_freeze_weights(handle, freeze, out error);
            FilterException.Check(error, "adaptive_filter_freeze_weights");
        }
    }

    public sealed class TFilterList : FilterBase
    {
        readonly TFilterListHandle handle;

        TFilterList(TFilterListHandle handle, bool errorFlag) : base(handle, errorFlag, "create_TFilterList")
        {
            this.handle = handle;
        }

        public static TFilterList Create()
        {
            bool error = false;
            TFilterListHandle h = Native.create_TFilterList(ref error);
            return new TFilterList(h, error);
        }

        /// <summary>Appends a copy of the filter (with fresh state).</summary>
        public void Add(TFilter filter)
        {
            bool error = false;
            Native.TFilterList_AddFilter(handle, filter.Handle, ref error);
            FilterException.Check(error, "TFilterList_AddFilter");
        }

        public bool Contains(TFilter filter)
        {
            bool error;
            bool found = Native.TFilterList_Contains_Filter(handle, filter.Handle, out error);
            FilterException.Check(error, "TFilterList_Contains_Filter");
            return found;
        }

        public void Remove(TFilter filter)
        {
            bool error;
            Native.TFilterList_Delete_TFilter(handle, filter.Handle, out error);
            FilterException.Check(error, "TFilterList_Delete_TFilter");
        }

        public void ResetFilters()
        {
            bool error;
            Native.TFilterList_ResetFilters(handle, out error);
            FilterException.Check(error, "TFilterList_ResetFilters");
        }

        public void FreezeWeights(bool freeze)
        {
            bool error;
            Native.TFilterList_FreezeWeights(handle, freeze, out error);
            FilterException.Check(error, "TFilterList_FreezeWeights");
        }

        public void Clear()
        {
            bool error;
            Native.TFilter_List_ClearFilters(handle, out error);
            FilterException.Check(error, "TFilter_List_ClearFilters");
        }
    }
}
