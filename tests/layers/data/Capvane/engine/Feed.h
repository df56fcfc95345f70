#pragma once
#include "ui/UiDefs.h"
