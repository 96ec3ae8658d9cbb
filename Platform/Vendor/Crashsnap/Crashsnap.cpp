#include "Crashsnap.h"

void Crashsnap(bool, bool) {}
