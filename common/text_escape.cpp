#include "common/text_escape.h"
