// Placeholder so the common library has a source; replaced by the real escaper.
#pragma once
