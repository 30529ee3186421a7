/* A small host for the Quelvan engine.
 *
 * Streams an EEG recording (CSV in volts, header "time_s,<channels>", one
 * sample per line) through a bipolar engine, ten samples per push as a headset
 * would deliver them, processing after every push. Two channels of the
 * recording form the bipolar pair: by default EXG6 (left) and EXG7 (right),
 * the alpha channels of the bundled OpenBCI recording, at 250 Hz. After the
 * skip period the engine calibrates on the next eight seconds; from then on
 * the relative levels are meaningful.
 *
 * Once per second of signal it prints the alpha and beta fractions and the
 * four mental levels (means over that second), the artifact flags (left,
 * right, both sides, sequence) and the quality of both sides.
 *
 * Usage: quelvan_demo [--fs HZ] [--left NAME] [--right NAME] [RECORDING.csv]
 *   quelvan_demo                                        the OpenBCI recording, 250 Hz, EXG6 and EXG7
 *   quelvan_demo --fs 160 --left O1 --right O2 examples/data/S001R02_repaired60s.csv
 * The engine makes a new window every 1/25 s, or at the largest rate from 25
 * down to 5 windows per second that divides HZ (20 at 160 Hz, 16 at 256 Hz),
 * so that every window starts on a whole sample; each window is two seconds
 * long. At rates other than 250 Hz the engine's internal filter chains are
 * designed for the rate (MathLibSetRateMatchedFilters).
 *
 * Exit status: 0 done, 1 the recording could not be read or the engine
 * failed, 2 a usage error (unknown option, unknown channel, a rate the time
 * column contradicts or the engine refuses).
 */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvan.h"

#ifndef QUELVAN_EXAMPLE_DATA_DIR
#define QUELVAN_EXAMPLE_DATA_DIR "examples/data"
#endif

#define DEFAULT_RECORDING QUELVAN_EXAMPLE_DATA_DIR "/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"
#define DEFAULT_SAMPLING_RATE 250
#define DEFAULT_LEFT_CHANNEL "EXG6"
#define DEFAULT_RIGHT_CHANNEL "EXG7"
#define SKIP_SECONDS 4
#define SAMPLES_PER_PUSH 10
#define MAX_LINE 4096

enum { EXIT_DONE = 0, EXIT_RUN_FAILED = 1, EXIT_USAGE = 2, HELP_SHOWN = -1 };

static const char usage[] = "usage: quelvan_demo [--fs HZ] [--left NAME] [--right NAME] [RECORDING.csv]\n";

/* What the command line asks for. */
typedef struct {
    const char* path;
    int samplingRate;
    const char* left;
    const char* right;
} Options;

/* The two channels of a recording, in volts. */
typedef struct {
    BipolarSample* samples;
    size_t count;
    double firstStep; /* seconds between the first two time stamps; 0 with fewer than two samples */
} Recording;

static int usage_error(const char* what, const char* value) {
    fprintf(stderr, "quelvan_demo: %s%s\n%s", what, value, usage);
    return EXIT_USAGE;
}

/* The value of an option given as "--name VALUE" or "--name=VALUE"; NULL when the argument is another one. */
static const char* option_value(const char* name, int argc, char** argv, int* i) {
    const size_t length = strlen(name);
    if (strncmp(argv[*i], name, length) != 0) return NULL;
    if (argv[*i][length] == '=') return argv[*i] + length + 1;
    if (argv[*i][length] != '\0') return NULL;
    if (*i + 1 >= argc) return "";
    return argv[++*i];
}

/* Fills options from argv; returns EXIT_DONE, HELP_SHOWN, or the exit status to end with. */
static int parse_options(int argc, char** argv, Options* options) {
    options->path = NULL;
    options->samplingRate = DEFAULT_SAMPLING_RATE;
    options->left = DEFAULT_LEFT_CHANNEL;
    options->right = DEFAULT_RIGHT_CHANNEL;
    for (int i = 1; i < argc; ++i) {
        const char* value;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("%s", usage);
            printf("Streams RECORDING (default: the bundled OpenBCI recording) through a bipolar engine.\n"
                   "  --fs HZ       sampling rate of the recording, a whole number (default %d)\n"
                   "  --left NAME   column of the left side (default %s)\n"
                   "  --right NAME  column of the right side (default %s)\n",
                   DEFAULT_SAMPLING_RATE, DEFAULT_LEFT_CHANNEL, DEFAULT_RIGHT_CHANNEL);
            return HELP_SHOWN;
        } else if ((value = option_value("--fs", argc, argv, &i)) != NULL) {
            if (*value == '\0') return usage_error("--fs takes the sampling rate in Hz, e.g. --fs 160", "");
            char* end = NULL;
            errno = 0;
            const long rate = strtol(value, &end, 10);
            if (*end != '\0' || errno != 0 || rate < 1 || rate > 100000) {
                return usage_error("--fs takes a whole number of Hz from 1 to 100000, not: ", value);
            }
            options->samplingRate = (int)rate;
        } else if ((value = option_value("--left", argc, argv, &i)) != NULL) {
            if (*value == '\0') return usage_error("--left takes a channel name", "");
            options->left = value;
        } else if ((value = option_value("--right", argc, argv, &i)) != NULL) {
            if (*value == '\0') return usage_error("--right takes a channel name", "");
            options->right = value;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error("unknown option ", argv[i]);
        } else if (options->path != NULL) {
            return usage_error("one recording at a time; also given: ", argv[i]);
        } else {
            options->path = argv[i];
        }
    }
    if (options->path == NULL) options->path = DEFAULT_RECORDING;
    return EXIT_DONE;
}

/* Index (0 = first channel after time_s) of a channel named in the header, or -1. */
static int find_column(const char* header, const char* name) {
    char copy[MAX_LINE];
    strcpy(copy, header);
    int column = -1;
    for (char* field = strtok(copy, ",\r\n"); field != NULL; field = strtok(NULL, ",\r\n")) {
        if (strcmp(field, name) == 0 && column >= 0) return column;
        ++column;
    }
    return -1;
}

/* The channel names of a header (after time_s), comma-separated, into out. */
static void channel_list(const char* header, char* out, size_t size) {
    const char* names = strchr(header, ',');
    snprintf(out, size, "%s", names != NULL ? names + 1 : "");
    out[strcspn(out, "\r\n")] = '\0';
}

/* One number of a CSV line at *cursor; false when there is none. */
static int read_number(char** cursor, double* value) {
    char* end = NULL;
    *value = strtod(*cursor, &end);
    if (end == *cursor) return 0;
    *cursor = end;
    return 1;
}

/* Reads the two channels of a recording; returns EXIT_DONE, or the exit status to end with. */
static int read_recording(const char* path, const Options* options, Recording* recording) {
    char line[MAX_LINE];
    char header[MAX_LINE];
    memset(recording, 0, sizeof *recording);
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        fprintf(stderr, "quelvan_demo: cannot open %s: %s\n", path, strerror(errno));
        return EXIT_RUN_FAILED;
    }
    if (fgets(header, sizeof header, file) == NULL || strncmp(header, "time_s,", 7) != 0) {
        fprintf(stderr, "quelvan_demo: %s does not start with a header line \"time_s,<channel names>\"\n", path);
        fclose(file);
        return EXIT_RUN_FAILED;
    }
    const char* names[2] = {options->left, options->right};
    int columns[2];
    for (int side = 0; side < 2; ++side) {
        columns[side] = find_column(header, names[side]);
        if (columns[side] < 0) {
            char channels[MAX_LINE];
            channel_list(header, channels, sizeof channels);
            fprintf(stderr, "quelvan_demo: %s has no channel %s (its channels: %s); choose with --left and --right\n",
                    path, names[side], channels);
            fclose(file);
            return EXIT_USAGE;
        }
    }

    size_t capacity = 1024;
    size_t lineNumber = 1;
    double firstTime = 0.0;
    recording->samples = malloc(capacity * sizeof *recording->samples);
    while (recording->samples != NULL && fgets(line, sizeof line, file) != NULL) {
        ++lineNumber;
        if (line[strspn(line, " \r\n")] == '\0') continue; /* a blank line */
        BipolarSample sample = {0.0, 0.0};
        int found = 0;
        double time = 0.0;
        char* cursor = line;
        int ok = read_number(&cursor, &time);
        for (int column = 0; ok && *cursor == ','; ++column) {
            double value = 0.0;
            ++cursor;
            ok = read_number(&cursor, &value);
            if (column == columns[0]) {
                sample.left = value;
                ++found;
            }
            if (column == columns[1]) {
                sample.right = value;
                ++found;
            }
        }
        if (!ok || found < 2 || (*cursor != '\0' && *cursor != '\r' && *cursor != '\n')) {
            fprintf(stderr, "quelvan_demo: %s, line %zu: expected a number in every column\n", path, lineNumber);
            fclose(file);
            return EXIT_RUN_FAILED;
        }
        if (recording->count == 0) firstTime = time;
        if (recording->count == 1) recording->firstStep = time - firstTime;
        if (recording->count == capacity) {
            capacity *= 2;
            BipolarSample* grown = realloc(recording->samples, capacity * sizeof *grown);
            if (grown == NULL) break;
            recording->samples = grown;
        }
        recording->samples[recording->count++] = sample;
    }
    fclose(file);
    if (recording->samples == NULL) {
        fprintf(stderr, "quelvan_demo: out of memory reading %s\n", path);
        return EXIT_RUN_FAILED;
    }
    return EXIT_DONE;
}

/* The time column must agree with --fs (within 0.5 %): a wrong rate would shift every band. */
static int check_rate(const char* path, const Recording* recording, int samplingRate) {
    if (recording->firstStep <= 0.0) return EXIT_DONE;
    const double rate = 1.0 / recording->firstStep;
    if (fabs(rate - samplingRate) <= 0.005 * samplingRate) return EXIT_DONE;
    fprintf(stderr, "quelvan_demo: the time column of %s steps by %g s (%.6g Hz), not 1/%d s; pass --fs %.0f\n",
            path, recording->firstStep, rate, samplingRate, rate);
    return EXIT_USAGE;
}

/* 25 windows per second, or the largest rate from 25 down to 5 that divides the sampling rate. */
static int windows_per_second(int samplingRate) {
    for (int windows = 25; windows >= 5; --windows)
        if (samplingRate % windows == 0) return windows;
    return 25;
}

/* Means of the records the engine produced since the last call (the read-outs drain their stores). */
static int drain_means(MathLib* engine, SpectralDataPercents* percents, MentalData* mental) {
    SpectralDataPercents bands[200];
    MentalData levels[150];
    int32_t bandCount = 200, levelCount = 150;
    OpStatus status;
    MathLibReadSpectralDataPercentsArr(engine, bands, &bandCount, &status);
    MathLibReadMentalDataArr(engine, levels, &levelCount, &status);
    memset(percents, 0, sizeof *percents);
    memset(mental, 0, sizeof *mental);
    for (int32_t i = 0; i < bandCount; ++i) {
        percents->alpha += bands[i].alpha / bandCount;
        percents->beta += bands[i].beta / bandCount;
    }
    for (int32_t i = 0; i < levelCount; ++i) {
        mental->relAlphaLevel += levels[i].relAlphaLevel / levelCount;
        mental->relBetaLevel += levels[i].relBetaLevel / levelCount;
        mental->instAlphaLevel += levels[i].instAlphaLevel / levelCount;
        mental->instBetaLevel += levels[i].instBetaLevel / levelCount;
    }
    return bandCount > 0;
}

static void print_second(MathLib* engine, int second) {
    SpectralDataPercents percents;
    MentalData mental;
    bool left = false, right = false, both = false, sequence = false, calibrated = false;
    int32_t leftQuality = 0, rightQuality = 0, calibration = 0;
    OpStatus status;
    if (!drain_means(engine, &percents, &mental)) return;
    MathLibIsArtifactedLeft(engine, &left, &status);
    MathLibIsArtifactedRight(engine, &right, &status);
    MathLibIsBothSidesArtifacted(engine, &both, &status);
    MathLibIsArtifactedSequence(engine, &sequence, &status);
    MathLibGetEEGQuality(engine, &leftQuality, &rightQuality, &status);
    MathLibCalibrationFinished(engine, &calibrated, &status);
    MathLibGetCallibrationPercents(engine, &calibration, &status);
    printf("%3d s  alpha %.3f beta %.3f  rel a %6.1f b %6.1f  inst a %5.1f b %5.1f  "
           "artifacts L%d R%d both%d seq%d  quality %3d %3d  %s %3d%%\n",
           second, percents.alpha, percents.beta, mental.relAlphaLevel, mental.relBetaLevel, mental.instAlphaLevel,
           mental.instBetaLevel, left, right, both, sequence, leftQuality, rightQuality,
           calibrated ? "calibrated" : "calibration", calibration);
}

int main(int argc, char** argv) {
    Options options;
    int exitStatus = parse_options(argc, argv, &options);
    if (exitStatus == HELP_SHOWN) return EXIT_DONE;
    if (exitStatus != EXIT_DONE) return exitStatus;
    Recording recording;
    exitStatus = read_recording(options.path, &options, &recording);
    if (exitStatus == EXIT_DONE) exitStatus = check_rate(options.path, &recording, options.samplingRate);
    if (exitStatus != EXIT_DONE) {
        free(recording.samples);
        return exitStatus;
    }

    const int rate = options.samplingRate;
    MathLibSetting setting = {rate, windows_per_second(rate), 2 * rate, SKIP_SECONDS, true, 1, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting averaging = {1, 1};
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, averaging, &status);
    if (engine == NULL) {
        fprintf(stderr, "quelvan_demo: the engine refuses --fs %d: %s (code %u)\n", rate, status.message,
                status.errorCode);
        free(recording.samples);
        return status.errorCode == 1 ? EXIT_USAGE : EXIT_RUN_FAILED;
    }

    /* The internal filter chains are designed for 250 Hz; at other rates, have them designed for the rate. */
    if (rate != 250 && !MathLibSetRateMatchedFilters(engine, true, &status)) {
        fprintf(stderr, "quelvan_demo: the engine failed: %s (code %u)\n", status.message, status.errorCode);
        freeMathLib(engine, &status);
        free(recording.samples);
        return EXIT_RUN_FAILED;
    }

    printf("%s: %zu samples (%zu s), %s left, %s right\n", options.path, recording.count,
           recording.count / (size_t)rate, options.left, options.right);
    const size_t calibrationStart = (size_t)SKIP_SECONDS * (size_t)rate;
    int calibrationStarted = 0;
    for (size_t n = 0; n + SAMPLES_PER_PUSH <= recording.count; n += SAMPLES_PER_PUSH) {
        if (!calibrationStarted && n >= calibrationStart) {
            MathLibStartCalibration(engine, &status);
            calibrationStarted = 1;
        }
        if (!MathLibPushData(engine, recording.samples + n, SAMPLES_PER_PUSH, &status) ||
            !MathLibProcessDataArr(engine, &status)) {
            fprintf(stderr, "quelvan_demo: the engine failed: %s (code %u)\n", status.message, status.errorCode);
            exitStatus = EXIT_RUN_FAILED;
            break;
        }
        /* One line each time a whole second of signal has been pushed. */
        const size_t pushed = n + SAMPLES_PER_PUSH;
        if (pushed / (size_t)rate != n / (size_t)rate) print_second(engine, (int)(pushed / (size_t)rate));
    }

    if (exitStatus == EXIT_DONE) {
        CalibrationVals calibration;
        MathLibReadCalibrationVals(engine, &calibration, &status);
        printf("calibration: alpha share %.3f, beta share %.3f\n", calibration.alpha, calibration.beta);
    }
    freeMathLib(engine, &status);
    free(recording.samples);
    return exitStatus;
}
