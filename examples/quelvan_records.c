/* Every record of the Quelvan engine for a recording, exactly.
 *
 * Streams channels of an EEG recording (CSV in volts, header "time_s,<channels>", one
 * sample per line) through an engine, ten samples per push, each push processing the
 * windows it completes (MathLibPushDataAndProcess / MathLibPushDataArrAndProcess), and
 * drains the engine's window log, band fractions and mental levels after every push. With
 * two channels the engine is bipolar (left, right); with --multi, a multi-channel engine
 * over the channels named, the first analysed. The calibration starts after the skip
 * period. Settings are those of quelvan_demo: windows of two seconds, 25 per second or
 * the largest rate from 25 down to 5 that divides HZ, filter chains designed for the rate
 * unless it is 250 Hz.
 *
 * Each double is written as the 16 hexadecimal digits of its IEEE bits, so two runs can
 * be compared bit for bit (on two systems, or through two bindings):
 *   input <samples> <FNV-1a hash of the samples' bits>
 *   window <endSample> <state> <source> <flags>    one per logged window
 *   bands <delta> <theta> <alpha> <beta> <gamma>   one per band-fraction record
 *   levels <relBeta> <relAlpha> <instBeta> <instAlpha>
 *   calibration <alpha> <beta>, raw <alpha> <beta>, state <quality> <artifacted> <type>
 *                                                  at the end, one state per detector
 *
 * Usage: quelvan_records --fs HZ [--multi] RECORDING.csv CHANNEL CHANNEL...
 * Exit status: 0 done, 1 the recording could not be read or the engine failed, 2 a usage
 * error.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvan.h"

#define SKIP_SECONDS 4
#define SAMPLES_PER_PUSH 10
#define MAX_CHANNELS 64
#define MAX_LINE 4096
#define DRAIN_CAPACITY 200 /* the engine keeps 200 unread records */

enum { EXIT_DONE = 0, EXIT_RUN_FAILED = 1, EXIT_USAGE = 2 };

static const char usage[] = "usage: quelvan_records --fs HZ [--multi] RECORDING.csv CHANNEL CHANNEL...\n";

static uint64_t bits_of(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static void print_doubles(const char* tag, const double* values, int count) {
    printf("%s", tag);
    for (int i = 0; i < count; ++i) printf(" %016" PRIx64, bits_of(values[i]));
    printf("\n");
}

/* The named columns of a recording, sample by sample: values[n * channels + c]. */
typedef struct {
    double* values;
    size_t count;
} Recording;

/* Index (0 = first channel after time_s) of a channel named in the header, or -1. */
static int find_column(const char* header, const char* name) {
    char copy[MAX_LINE];
    snprintf(copy, sizeof copy, "%s", header);
    int column = -1;
    for (char* field = strtok(copy, ",\r\n"); field != NULL; field = strtok(NULL, ",\r\n")) {
        if (strcmp(field, name) == 0 && column >= 0) return column;
        ++column;
    }
    return -1;
}

static int read_recording(const char* path, char** names, int channels, Recording* recording) {
    char line[MAX_LINE];
    int columns[MAX_CHANNELS];
    memset(recording, 0, sizeof *recording);
    FILE* file = fopen(path, "r");
    if (file == NULL || fgets(line, sizeof line, file) == NULL || strncmp(line, "time_s,", 7) != 0) {
        fprintf(stderr, "quelvan_records: cannot read a recording from %s\n", path);
        if (file != NULL) fclose(file);
        return EXIT_RUN_FAILED;
    }
    for (int c = 0; c < channels; ++c) {
        columns[c] = find_column(line, names[c]);
        if (columns[c] < 0) {
            fprintf(stderr, "quelvan_records: %s has no channel %s\n", path, names[c]);
            fclose(file);
            return EXIT_USAGE;
        }
    }
    size_t capacity = 0;
    while (fgets(line, sizeof line, file) != NULL) {
        if (line[strspn(line, " \r\n")] == '\0') continue;
        if (recording->count == capacity) {
            capacity = capacity == 0 ? 4096 : 2 * capacity;
            double* grown = realloc(recording->values, capacity * (size_t)channels * sizeof *grown);
            if (grown == NULL) {
                fprintf(stderr, "quelvan_records: out of memory reading %s\n", path);
                free(recording->values);
                fclose(file);
                return EXIT_RUN_FAILED;
            }
            recording->values = grown;
        }
        double* sample = recording->values + recording->count * (size_t)channels;
        char* cursor = strchr(line, ',');
        for (int column = 0; cursor != NULL; ++column) {
            const double value = strtod(cursor + 1, NULL);
            for (int c = 0; c < channels; ++c)
                if (columns[c] == column) sample[c] = value;
            cursor = strchr(cursor + 1, ',');
        }
        ++recording->count;
    }
    fclose(file);
    return EXIT_DONE;
}

/* 25 windows per second, or the largest rate from 25 down to 5 that divides the sampling rate. */
static int windows_per_second(int samplingRate) {
    for (int windows = 25; windows >= 5; --windows)
        if (samplingRate % windows == 0) return windows;
    return 25;
}

static void drain(MathLib* engine) {
    static WindowInfo windows[DRAIN_CAPACITY];
    static SpectralDataPercents bands[DRAIN_CAPACITY];
    static MentalData levels[DRAIN_CAPACITY];
    int32_t windowCount = DRAIN_CAPACITY, bandCount = DRAIN_CAPACITY, levelCount = DRAIN_CAPACITY;
    OpStatus status;
    MathLibReadWindowInfoArr(engine, windows, &windowCount, &status);
    MathLibReadSpectralDataPercentsArr(engine, bands, &bandCount, &status);
    MathLibReadMentalDataArr(engine, levels, &levelCount, &status);
    for (int32_t i = 0; i < windowCount; ++i)
        printf("window %" PRId64 " %d %d %u\n", windows[i].endSample, windows[i].state, windows[i].source,
               windows[i].flags);
    for (int32_t i = 0; i < bandCount; ++i) {
        const double b[5] = {bands[i].delta, bands[i].theta, bands[i].alpha, bands[i].beta, bands[i].gamma};
        print_doubles("bands", b, 5);
    }
    for (int32_t i = 0; i < levelCount; ++i) {
        const double m[4] = {levels[i].relBetaLevel, levels[i].relAlphaLevel, levels[i].instBetaLevel,
                             levels[i].instAlphaLevel};
        print_doubles("levels", m, 4);
    }
}

static int failed(const OpStatus* status) {
    fprintf(stderr, "quelvan_records: the engine failed: %s (code %u)\n", status->message, status->errorCode);
    return EXIT_RUN_FAILED;
}

static int run(MathLib* engine, const Recording* recording, int rate, int channels, int multi) {
    OpStatus status;
    if (rate != 250 && !MathLibSetRateMatchedFilters(engine, true, &status)) return failed(&status);
    double* pointers[SAMPLES_PER_PUSH];
    BipolarSample pairs[SAMPLES_PER_PUSH];
    for (size_t n = 0; n + SAMPLES_PER_PUSH <= recording->count; n += SAMPLES_PER_PUSH) {
        if (n == (size_t)SKIP_SECONDS * (size_t)rate && !MathLibStartCalibration(engine, &status))
            return failed(&status);
        size_t taken = 0;
        int ok;
        if (multi) {
            for (int i = 0; i < SAMPLES_PER_PUSH; ++i) pointers[i] = recording->values + (n + i) * (size_t)channels;
            ok = MathLibPushDataArrAndProcess(engine, pointers, SAMPLES_PER_PUSH, 0, &taken, &status);
        } else {
            for (int i = 0; i < SAMPLES_PER_PUSH; ++i) {
                pairs[i].left = recording->values[2 * (n + i)];
                pairs[i].right = recording->values[2 * (n + i) + 1];
            }
            ok = MathLibPushDataAndProcess(engine, pairs, SAMPLES_PER_PUSH, 0, &taken, &status);
        }
        if (!ok) return failed(&status);
        drain(engine);
    }
    CalibrationVals calibration;
    RawSpectralVals raw;
    ChannelState states[MAX_CHANNELS];
    int32_t stateCount = MAX_CHANNELS;
    if (!MathLibReadCalibrationVals(engine, &calibration, &status) || !MathLibReadRawSpectralVals(engine, &raw, &status) ||
        !MathLibReadChannelStates(engine, states, &stateCount, &status))
        return failed(&status);
    const double c[2] = {calibration.alpha, calibration.beta};
    const double r[2] = {raw.alpha, raw.beta};
    print_doubles("calibration", c, 2);
    print_doubles("raw", r, 2);
    for (int32_t i = 0; i < stateCount; ++i)
        printf("state %d %d %d\n", states[i].quality, states[i].artifacted, states[i].artifactType);
    return EXIT_DONE;
}

int main(int argc, char** argv) {
    int rate = 0, multi = 0, i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "--multi") == 0) {
            multi = 1;
        } else if (strcmp(argv[i], "--fs") == 0 && i + 1 < argc) {
            rate = atoi(argv[++i]);
        } else {
            fprintf(stderr, "quelvan_records: unknown option %s\n%s", argv[i], usage);
            return EXIT_USAGE;
        }
    }
    const int channels = argc - i - 1;
    if (rate < 1 || channels < 2 || channels > MAX_CHANNELS || (!multi && channels != 2)) {
        fprintf(stderr, "%s", usage);
        return EXIT_USAGE;
    }
    Recording recording;
    int exitStatus = read_recording(argv[i], argv + i + 1, channels, &recording);
    if (exitStatus != EXIT_DONE) return exitStatus;
    uint64_t hash = 14695981039346656037u; /* FNV-1a, 64 bits */
    for (size_t k = 0; k < recording.count * (size_t)channels; ++k) {
        hash = (hash ^ bits_of(recording.values[k])) * 1099511628211u;
    }
    printf("input %" PRIu64 " %016" PRIx64 "\n", (uint64_t)recording.count, hash);

    MathLibSetting setting = {rate, windows_per_second(rate), 2 * rate, SKIP_SECONDS, !multi, channels, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting averaging = {1, 1};
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, averaging, &status);
    if (engine == NULL) {
        exitStatus = failed(&status);
    } else {
        exitStatus = run(engine, &recording, rate, channels, multi);
        freeMathLib(engine, &status);
    }
    free(recording.values);
    return exitStatus;
}
