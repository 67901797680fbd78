// What the renderer's own files share.
#pragma once

#include "scene/core/sgr_object.h"
#include "scene/core/sgr_textlog.h"
