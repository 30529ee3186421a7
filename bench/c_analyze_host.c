/* The C side of bench/python_analyze_bench.py: analyses a bipolar recording the way a C host does, and reports
 * the time the engine loop took.
 *
 * Reads the samples (float64 pairs left, right, in volts) from a raw file, creates the engine with the settings
 * given on the command line, then pushes the samples one window step at a time (samplingRate / processWinFreq
 * samples; the first push reaches the first complete window), processing after each push and draining the
 * window log, the band fractions and the mental levels into one growing table of rows, as quelvan.analyze does.
 * Prints "<seconds> <rows>" of the loop alone (reading the file is not timed).
 *
 * Usage: c_analyze_host SAMPLES.f64 RATE WINDOWS_PER_SECOND FFT_WINDOW SKIP AMPLITUDE BAD_PERCENT BAND_POWER
 *        TOTAL_POWER SEQUENCE BY_TOTAL_POWER USE_HANN USE_HAMMING QUALITY_HISTORY MENTAL SPECTRAL INTERNAL RATE_MATCHED
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quelvan.h"

typedef struct {
    WindowInfo info;
    SpectralDataPercents bands;
    MentalData levels;
} Row;

static double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static int fail(const char* what, const OpStatus* status) {
    fprintf(stderr, "%s failed: %u %s\n", what, status->errorCode, status->message);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 19) {
        fprintf(stderr, "usage: %s SAMPLES.f64 and 17 settings (see the source)\n", argv[0]);
        return 2;
    }
    int v[17];
    for (int i = 0; i < 17; ++i) v[i] = atoi(argv[i + 2]);
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) return 2;
    fseek(file, 0, SEEK_END);
    const size_t count = (size_t)ftell(file) / sizeof(BipolarSample);
    fseek(file, 0, SEEK_SET);
    BipolarSample* samples = malloc(count * sizeof *samples);
    if (samples == NULL || fread(samples, sizeof *samples, count, file) != count) return 2;
    fclose(file);

    MathLibSetting setting = {v[0], v[1], v[2], v[3], true, 2, 0};
    ArtifactDetectSetting artifacts = {v[4], v[5], v[6], v[7], v[8], v[9] != 0, v[10] != 0, v[11] != 0, v[12]};
    MentalAndSpectralSetting averaging = {v[13], v[14]};
    OpStatus status;
    const double start = seconds_now();
    MathLib* engine = createMathLib(setting, artifacts, averaging, &status);
    if (engine == NULL) return fail("createMathLib", &status);
    if (!MathLibUseInternalFilters(engine, v[15] != 0, &status)) return fail("MathLibUseInternalFilters", &status);
    if (!MathLibSetRateMatchedFilters(engine, v[16] != 0, &status)) return fail("MathLibSetRateMatchedFilters", &status);

    const size_t step = (size_t)(v[0] / v[1]);
    size_t capacity = count / step + 16, rows = 0;
    Row* table = malloc(capacity * sizeof *table);
    WindowInfo infos[200];
    SpectralDataPercents bands[200];
    MentalData levels[150];
    size_t next = (size_t)v[2] + 1; /* the first window is complete once fftWindow + 1 samples are stored */
    for (size_t done = 0; done < count;) {
        const size_t take = (next < count ? next : count) - done;
        if (!MathLibPushData(engine, samples + done, take, &status)) return fail("MathLibPushData", &status);
        done += take;
        next = done + step;
        if (!MathLibProcessDataArr(engine, &status)) return fail("MathLibProcessDataArr", &status);
        int32_t n = 200, nb = 200, nl = 150;
        MathLibReadWindowInfoArr(engine, infos, &n, &status);
        MathLibReadSpectralDataPercentsArr(engine, bands, &nb, &status);
        MathLibReadMentalDataArr(engine, levels, &nl, &status);
        if (rows + (size_t)n > capacity) {
            capacity = 2 * capacity + (size_t)n;
            table = realloc(table, capacity * sizeof *table);
        }
        for (int32_t i = 0; i < n; ++i) {
            table[rows].info = infos[i];
            table[rows].bands = bands[i];
            table[rows].levels = levels[i];
            ++rows;
        }
    }
    freeMathLib(engine, &status);
    const double elapsed = seconds_now() - start;
    printf("%.6f %zu\n", elapsed, rows);
    free(table);
    free(samples);
    return 0;
}
