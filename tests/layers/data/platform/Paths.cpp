#include "platform/Paths.h"

#include <QString>

#include "../Tessel/User.h"
#include "Missing.h"
