#include "TForm2.h"
