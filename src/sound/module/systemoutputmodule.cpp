// The module the program loads its sound output from (ModuleOutput): the
// system output, which links libpulse and libout123, so that the program
// itself does not.
#include "engine/moduleoutput.h"
#include "sound/systemoutput.h"

extern "C" __attribute__((visibility("default"))) AudioOutput *vexa_make_system_output()
{
    return new SystemOutput;
}
