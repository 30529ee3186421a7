#include <stdio.h>
#include <string.h>

#include "quelvan.h"

/* Creates and frees an engine through the installed header and library, and checks that
 * the library found at run time is the version of the header. */
int main(void) {
    int32_t major = -1, minor = -1, patch = -1;
    QuelvanGetVersion(&major, &minor, &patch);
    if (major != QUELVAN_VERSION_MAJOR || minor != QUELVAN_VERSION_MINOR || patch != QUELVAN_VERSION_PATCH) {
        fprintf(stderr, "header %d.%d.%d, library %d.%d.%d\n", QUELVAN_VERSION_MAJOR, QUELVAN_VERSION_MINOR,
                QUELVAN_VERSION_PATCH, (int)major, (int)minor, (int)patch);
        return 1;
    }
    OpStatus status;
    MathLibSetting setting = {250, 25, 500, 5, true, 1, 0};
    ArtifactDetectSetting artifacts = {100, 50, 800000, 30000000, 5, false, false, true, 100};
    MentalAndSpectralSetting mental = {2, 2};
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    if (engine == NULL) {
        fprintf(stderr, "createMathLib: %s\n", status.message);
        return 1;
    }
    freeMathLib(engine, &status);
    printf("installed Quelvan %d.%d.%d: ok\n", (int)major, (int)minor, (int)patch);
    return status.success ? 0 : 1;
}
