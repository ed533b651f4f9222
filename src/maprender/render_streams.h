#pragma once
// The streams and runs live with the renderer that consumes them.
#include "engine/softrender/render_streams.h"
