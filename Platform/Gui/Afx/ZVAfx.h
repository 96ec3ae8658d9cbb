#pragma once
// The MFC-shaped classes: include this one header.
#include "ZVAfxCore.h"
#include "ZVAfxString.h"
#include "ZVAfxArchive.h"
#include "ZVAfxWnd.h"
#include "ZVAfxDialog.h"
#include "ZVAfxImage.h"
