/* The public header as a C11 host sees it: it compiles (with its layout
 * assertions), links, and answers through the C calling convention. */
#include <stdio.h>
#include <string.h>

#include "quelvan.h"

/* The records added after 1.1.0 as a C compiler lays them out. */
_Static_assert(sizeof(WindowInfo) == 24 && _Alignof(WindowInfo) == _Alignof(int64_t), "WindowInfo layout");
_Static_assert(offsetof(WindowInfo, endSample) == 0 && offsetof(WindowInfo, state) == 8 &&
                   offsetof(WindowInfo, source) == 12 && offsetof(WindowInfo, flags) == 16 &&
                   offsetof(WindowInfo, reserved) == 20,
               "WindowInfo layout");
_Static_assert(sizeof(ChannelState) == 16 && offsetof(ChannelState, quality) == 0 &&
                   offsetof(ChannelState, artifacted) == 4 && offsetof(ChannelState, artifactType) == 8 &&
                   offsetof(ChannelState, reserved) == 12,
               "ChannelState layout");

static int failures = 0;
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    OpStatus status;
    memset(&status, 0x5a, sizeof status);
    int32_t size = -7;
    CHECK(!MathLibReadMentalDataArrSize(NULL, &size, &status));
    CHECK(!status.success);
    CHECK(status.errorCode == 1);
    CHECK(strcmp(status.message, "MathLib pointer is null!") == 0);
    CHECK(size == -7);

    MathLibSetting setting = {250, 25, 500, 5, true, 1, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting mental = {2, 2};
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    CHECK(engine != NULL);
    CHECK(status.success && status.errorCode == 0);

    /* The window log is empty; the two side detectors have judged nothing yet. */
    size = -7;
    CHECK(MathLibReadWindowInfoArrSize(engine, &size, &status) && size == 0);
    WindowInfo windows[2];
    int32_t count = 2;
    CHECK(MathLibReadWindowInfoArr(engine, windows, &count, &status) && count == 0);
    ChannelState states[2];
    memset(states, 0x5a, sizeof states);
    count = 1;
    CHECK(!MathLibReadChannelStates(engine, states, &count, &status));
    CHECK(status.errorCode == 1 && strcmp(status.message, "Output array is too small!") == 0 && count == 1);
    count = 2;
    CHECK(MathLibReadChannelStates(engine, states, &count, &status) && count == 2);
    CHECK(states[1].quality == 0 && states[1].artifacted == 0 && states[1].artifactType == 0 && states[1].reserved == 0);

    /* The push that processes: 700 samples complete the windows ending at 500 .. 700. */
    BipolarSample samples[700];
    for (int n = 0; n < 700; ++n) samples[n] = (BipolarSample){1e-5, -1e-5};
    size_t taken = 0;
    CHECK(MathLibPushDataAndProcess(engine, samples, 700, 0, &taken, &status) && taken == 700);
    CHECK(MathLibReadWindowInfoArrSize(engine, &size, &status) && size == 21);
    CHECK(freeMathLib(engine, &status));

    /* The settings' rules: a record of the table, and the field a check names. */
    SettingBounds bounds;
    CHECK(QuelvanGetSettingBounds(0, &bounds, &status));
    CHECK(strcmp(bounds.record, "MathLibSetting") == 0 && strcmp(bounds.field, "samplingRate") == 0);
    CHECK(bounds.lowest == 0.0 && bounds.highest == 100000.0 && bounds.kind == 0 && bounds.reserved == 0);
    setting.fftWindow = 2001;
    CHECK(!QuelvanCheckMathLibSettings(setting, artifacts, mental, &bounds, &status));
    CHECK(strcmp(bounds.field, "fftWindow") == 0 && bounds.lowest == 250.0 && bounds.highest == 2000.0);
    int32_t fftLength = 0;
    CHECK(QuelvanGetFftLength(500, &fftLength, &status) && fftLength == 512);

    /* A designed filter through the C calling convention: a first-order low-pass passes
     * 0 Hz with gain 1, and a refused record sets the flag. */
    bool flag = true;
    ButterworthParam lowPass = {1, 1, 250.0, 10.0, 0.0};
    TFilter* filter = create_TFilter_butterworth(&lowPass, &flag);
    CHECK(filter != NULL && !flag);
    double out = 0.0;
    for (int n = 0; n < 2000; ++n) out = TFilter_Filter(filter, 1.0, &flag);
    CHECK(out > 0.999999 && out < 1.000001);
    delete_TFilter(filter, &flag);
    lowPass.lowHz = 125.0;
    CHECK(create_TFilter_butterworth(&lowPass, &flag) == NULL && flag);

    /* The detector's clearing export has a C name too: a detector loses its events, a null
     * handle is refused. */
    ArtifactSetting detectorSetting = {250, 25, 500};
    ArtifactsMath* detector = createArtifactsMath(0, detectorSetting, &status);
    CHECK(detector != NULL);
    CHECK(ArtifactsMathClearData(detector).success);
    OpStatus cleared = ArtifactsMathClearData(NULL);
    CHECK(!cleared.success && cleared.errorCode == 1);
    CHECK(freeArtifactsMath(detector).success);

    /* The loaded library's version is the header's; null pointers are skipped. */
    int32_t major = -1, minor = -1, patch = -1;
    QuelvanGetVersion(&major, &minor, &patch);
    CHECK(major == QUELVAN_VERSION_MAJOR && minor == QUELVAN_VERSION_MINOR && patch == QUELVAN_VERSION_PATCH);
    minor = -1;
    QuelvanGetVersion(NULL, &minor, NULL);
    CHECK(minor == QUELVAN_VERSION_MINOR);
    QuelvanGetVersion(NULL, NULL, NULL);

    if (failures == 0) puts("C host: ok");
    return failures == 0 ? 0 : 1;
}
