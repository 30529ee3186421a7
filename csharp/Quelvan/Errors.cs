using System;

namespace Quelvan
{
    /// <summary>An export that takes an OpStatus pointer last and returns its success.</summary>
    internal delegate bool StatusCall(ref OpStatus status);

    /// <summary>A refused or failed engine, detector or band-power analyser call: the OpStatus's code and message.</summary>
    public class QuelvanException : Exception
    {
        public QuelvanException(uint code, string message) : base(message + " (code " + code + ")")
        {
            Code = code;
            NativeMessage = message;
        }

        /// <summary>1: refused; 1002: a standard exception inside the library; 1003: any other.</summary>
        public uint Code { get; private set; }
        public string NativeMessage { get; private set; }

        internal static void Check(bool success, OpStatus status)
        {
            if (!success || !status.success) throw new QuelvanException(status.errorCode, status.message);
        }

        internal static void Check(OpStatus status) { Check(status.success, status); }

        internal static void Run(StatusCall call)
        {
            OpStatus status = default(OpStatus);
            QuelvanException.Check(call(ref status), status);
        }
    }

    /// <summary>A filter export set its error flag (the filter exports report nothing more).</summary>
    public class FilterException : Exception
    {
        public FilterException(string export) : base(export + " failed") { }

        internal static void Check(bool errorFlag, string export)
        {
            if (errorFlag) throw new FilterException(export);
        }
    }
}
