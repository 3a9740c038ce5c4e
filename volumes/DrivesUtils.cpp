#include "DrivesUtils.h"
