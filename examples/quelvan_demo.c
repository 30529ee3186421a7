/* A small host for the Quelvan engine.
 *
 * Streams a 250 Hz EEG recording (CSV in volts, header "time_s,<channels>")
 * through a bipolar engine, ten samples per push as a headset would deliver
 * them, processing after every push. The two alpha channels of the OpenBCI
 * sample recording (EXG6 left, EXG7 right) form the bipolar pair. After the
 * skip period the engine calibrates on the next eight seconds; from then on
 * the relative levels are meaningful.
 *
 * Once per second of signal it prints the alpha and beta fractions and the
 * four mental levels (means over that second), the artifact flags (left,
 * right, both sides, sequence) and the quality of both sides.
 *
 * Usage: quelvan_demo [recording.csv]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvan.h"

#ifndef QUELVAN_EXAMPLE_DATA_DIR
#define QUELVAN_EXAMPLE_DATA_DIR "examples/data"
#endif

#define SAMPLING_RATE 250
#define WINDOWS_PER_SECOND 25
#define SKIP_SECONDS 4
#define SAMPLES_PER_PUSH 10
#define LEFT_CHANNEL "EXG6"
#define RIGHT_CHANNEL "EXG7"

/* The two channels of a recording, in volts. */
typedef struct {
    BipolarSample* samples;
    size_t count;
} Recording;

/* Index (0 = first channel after time_s) of a channel named in the header, or -1. */
static int find_column(char* header, const char* name) {
    int column = -1;
    for (char* field = strtok(header, ",\r\n"); field != NULL; field = strtok(NULL, ",\r\n")) {
        if (strcmp(field, name) == 0) return column;
        ++column;
    }
    return -1;
}

static int read_recording(const char* path, Recording* recording) {
    char line[4096];
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        fprintf(stderr, "cannot open %s\n", path);
        return 0;
    }
    char header[sizeof line];
    if (fgets(line, sizeof line, file) == NULL) {
        fclose(file);
        return 0;
    }
    strcpy(header, line);
    const int left = find_column(header, LEFT_CHANNEL);
    strcpy(header, line);
    const int right = find_column(header, RIGHT_CHANNEL);
    if (left < 0 || right < 0) {
        fprintf(stderr, "%s has no %s and %s channels\n", path, LEFT_CHANNEL, RIGHT_CHANNEL);
        fclose(file);
        return 0;
    }

    size_t capacity = 1024;
    recording->count = 0;
    recording->samples = malloc(capacity * sizeof *recording->samples);
    while (recording->samples != NULL && fgets(line, sizeof line, file) != NULL) {
        BipolarSample sample = {0.0, 0.0};
        char* cursor = line;
        strtod(cursor, &cursor); /* time_s */
        for (int column = 0; *cursor == ','; ++column) {
            const double value = strtod(cursor + 1, &cursor);
            if (column == left) sample.left = value;
            if (column == right) sample.right = value;
        }
        if (recording->count == capacity) {
            capacity *= 2;
            BipolarSample* grown = realloc(recording->samples, capacity * sizeof *grown);
            if (grown == NULL) break;
            recording->samples = grown;
        }
        recording->samples[recording->count++] = sample;
    }
    fclose(file);
    return recording->samples != NULL;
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
    const char* path = argc > 1 ? argv[1] : QUELVAN_EXAMPLE_DATA_DIR "/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv";
    Recording recording;
    if (!read_recording(path, &recording)) return 1;

    MathLibSetting setting = {SAMPLING_RATE, WINDOWS_PER_SECOND, 2 * SAMPLING_RATE, SKIP_SECONDS, true, 1, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting averaging = {1, 1};
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, averaging, &status);
    if (engine == NULL) {
        fprintf(stderr, "createMathLib failed: %u %s\n", status.errorCode, status.message);
        free(recording.samples);
        return 1;
    }

    printf("%s: %zu samples (%zu s), %s left, %s right\n", path, recording.count, recording.count / SAMPLING_RATE,
           LEFT_CHANNEL, RIGHT_CHANNEL);
    for (size_t n = 0; n + SAMPLES_PER_PUSH <= recording.count; n += SAMPLES_PER_PUSH) {
        if (n == SKIP_SECONDS * SAMPLING_RATE) MathLibStartCalibration(engine, &status);
        if (!MathLibPushData(engine, recording.samples + n, SAMPLES_PER_PUSH, &status) ||
            !MathLibProcessDataArr(engine, &status)) {
            fprintf(stderr, "engine failed: %u %s\n", status.errorCode, status.message);
            break;
        }
        const size_t pushed = n + SAMPLES_PER_PUSH;
        if (pushed % SAMPLING_RATE == 0) print_second(engine, (int)(pushed / SAMPLING_RATE));
    }

    CalibrationVals calibration;
    MathLibReadCalibrationVals(engine, &calibration, &status);
    printf("calibration: alpha share %.3f, beta share %.3f\n", calibration.alpha, calibration.beta);
    freeMathLib(engine, &status);
    free(recording.samples);
    return 0;
}
