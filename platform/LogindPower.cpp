#include "LogindPower.h"
