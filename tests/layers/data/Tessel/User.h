#pragma once
#include "Network/URL.h"
#include "TesselExport.h"
#include "platform/Paths.h"
