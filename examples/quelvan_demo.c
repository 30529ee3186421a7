/* A small host: creates a bipolar engine, pushes a synthetic 10 Hz signal in
 * pushes of ten samples as a headset host would, and prints what comes back. */
#include <math.h>
#include <stdio.h>

#include "quelvan.h"

int main(void) {
    OpStatus status;
    MathLibSetting setting = {250, 25, 500, 4, true, 1, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting mental = {2, 2};
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    if (engine == NULL) {
        fprintf(stderr, "createMathLib failed: %u %s\n", status.errorCode, status.message);
        return 1;
    }
    const double pi = 3.141592653589793;
    BipolarSample chunk[10];
    for (int n = 0; n < 250 * 10; n += 10) {
        for (int i = 0; i < 10; ++i) {
            double t = (n + i) / 250.0;
            chunk[i].left = 20e-6 * sin(2 * pi * 10 * t);
            chunk[i].right = 20e-6 * sin(2 * pi * 10 * t + 0.3);
        }
        MathLibPushData(engine, chunk, 10, &status);
        MathLibProcessDataArr(engine, &status);
    }
    SpectralDataPercents percents[200];
    int32_t count = 200;
    MathLibReadSpectralDataPercentsArr(engine, percents, &count, &status);
    printf("band records: %d\n", count);
    if (count > 0) {
        SpectralDataPercents last = percents[count - 1];
        printf("delta %.3f theta %.3f alpha %.3f beta %.3f gamma %.3f\n", last.delta, last.theta, last.alpha,
               last.beta, last.gamma);
    }
    freeMathLib(engine, &status);
    return 0;
}
