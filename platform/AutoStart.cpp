#include "AutoStart.h"
