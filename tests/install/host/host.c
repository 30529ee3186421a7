#include <stdio.h>
#include <string.h>

#include "quelvan.h"

int main(void) {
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
    puts("installed Quelvan: ok");
    return status.success ? 0 : 1;
}
